#pragma once
#include <SDL.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kb {

// Decodes the content folder's sprites on a thread of its own while the window's renderer is
// still being made (PNG decoding needs no renderer; making the renderer's GL context takes the
// longest of the start). The renderer takes a sprite's picture when it first draws it: decoded
// already, or being decoded (it waits), or not yet begun (it decodes it itself at once).
class SpriteDecoder {
  public:
    SpriteDecoder() = default;
    ~SpriteDecoder();
    SpriteDecoder(const SpriteDecoder&) = delete;
    SpriteDecoder& operator=(const SpriteDecoder&) = delete;

    // Starts on every sprites/NAME.png of the content folder, in name order.
    void Start(const std::string& contentDir);
    // The decoded picture of a plain sprite name, for the caller to free; none when it cannot
    // be read. Decodes it here when the thread has not come to it.
    SDL_Surface* Take(const std::string& name);

  private:
    enum class State { Waiting, Decoding, Decoded, Taken };
    struct Entry {
        State state = State::Waiting;
        SDL_Surface* surface = nullptr;
    };
    SDL_Surface* Decode(const std::string& name) const;
    void Run();

    std::string contentDir_;
    std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<std::string, Entry> entries_;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace kb
