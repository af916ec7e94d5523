#pragma once
#include "backends/sdl/PictureLook.h"

#include <SDL.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kb {

// Decodes the content folder's sprites on threads of their own while the window is being
// opened (PNG decoding needs no display and no renderer; the display's own start takes the
// longest of the window's). The renderer takes a sprite's picture when it first draws it:
// decoded already, or being decoded (it waits), or not yet begun (it decodes it itself at once).
class SpriteDecoder {
  public:
    SpriteDecoder() = default;
    ~SpriteDecoder();
    SpriteDecoder(const SpriteDecoder&) = delete;
    SpriteDecoder& operator=(const SpriteDecoder&) = delete;

    // Starts on every sprites/NAME.png of the content folder, in name order, on up to `threads`
    // threads (0: as many as the machine has cores to spare, at most four); with `looks`, each
    // picture's look is found on the thread that decoded it.
    void Start(const std::string& contentDir, unsigned threads = 0, bool looks = false);
    // The decoded picture of a plain sprite name, for the caller to free; none when it cannot
    // be read. Decodes it here when no thread has come to it.
    SDL_Surface* Take(const std::string& name);
    // The same, and the picture's look where a thread found it (left empty otherwise).
    SDL_Surface* Take(const std::string& name, std::optional<PictureLook>& look);
    // Waits until the threads have decoded every picture nobody took before them (at once
    // where no thread was started).
    void Finish();

  private:
    enum class State { Waiting, Decoding, Decoded, Taken };
    struct Entry {
        State state = State::Waiting;
        SDL_Surface* surface = nullptr;
        std::optional<PictureLook> look;
    };
    SDL_Surface* Decode(const std::string& name) const;
    // The first thread: readies the decoder library, then starts the others and decodes too.
    void Lead(unsigned threads);
    void Run();

    std::string contentDir_;
    std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<std::string, Entry> entries_;
    // The next entry a thread looks at; every one before it is being decoded or done.
    std::map<std::string, Entry>::iterator next_;
    bool looks_ = false;
    bool stop_ = false;
    // Set once the decoder library is ready; nobody decodes before, so no two threads ready it.
    bool ready_ = false;
    std::thread lead_;
    std::vector<std::thread> helpers_; // started by the lead thread, under the mutex
};

} // namespace kb
