#pragma once
#include <SDL.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kb {

// Decodes the content folder's sprites on threads of their own while the window's renderer is
// still being made (PNG decoding needs no renderer; making the renderer's GL context takes the
// longest of the start). The renderer takes a sprite's picture when it first draws it: decoded
// already, or being decoded (it waits), or not yet begun (it decodes it itself at once).
class SpriteDecoder {
  public:
    SpriteDecoder() = default;
    ~SpriteDecoder();
    SpriteDecoder(const SpriteDecoder&) = delete;
    SpriteDecoder& operator=(const SpriteDecoder&) = delete;

    // Starts on every sprites/NAME.png of the content folder, the largest file first (the
    // longest to decode, begun before anything waits for it). With a format, each picture is
    // handed over in it, converted on the thread too.
    void Start(const std::string& contentDir, Uint32 format = SDL_PIXELFORMAT_UNKNOWN);
    // The decoded picture of a plain sprite name, for the caller to free; none when it cannot
    // be read. Decodes it here when the thread has not come to it.
    SDL_Surface* Take(const std::string& name);
    // Whether Take would hand over the picture at once, neither waiting for it nor decoding it.
    bool Decoded(const std::string& name);

  private:
    enum class State { Waiting, Decoding, Decoded, Taken };
    struct Entry {
        State state = State::Waiting;
        SDL_Surface* surface = nullptr;
    };
    SDL_Surface* Decode(const std::string& name) const;
    void Run();

    std::string contentDir_;
    Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
    std::vector<std::string> order_; // the names as the threads take them
    std::size_t next_ = 0;           // the next of them to take
    std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<std::string, Entry> entries_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace kb
