#include "backends/sdl/SpriteDecoder.h"

#include "backends/sdl/AssetName.h"

#include <SDL_image.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace kb {

SpriteDecoder::~SpriteDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    for (auto& [name, e] : entries_) {
        SDL_FreeSurface(e.surface);
    }
}

void SpriteDecoder::Start(const std::string& contentDir) {
    contentDir_ = contentDir;
#if defined(__EMSCRIPTEN__)
    return; // the page has no threads: each sprite is decoded when first drawn
#endif
    IMG_Init(IMG_INIT_PNG); // before the thread, so the two never start the loader together
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(contentDir + "/sprites", ec)) {
        const std::filesystem::path& p = f.path();
        if (p.extension() == ".png" && IsPlainAssetName(p.stem().string())) {
            entries_[p.stem().string()];
        }
    }
    if (!entries_.empty()) {
        worker_ = std::thread([this] { Run(); });
    }
}

SDL_Surface* SpriteDecoder::Decode(const std::string& name) const {
    return IMG_Load((contentDir_ + "/sprites/" + name + ".png").c_str());
}

void SpriteDecoder::Run() {
    for (auto& [name, e] : entries_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                return;
            }
            if (e.state != State::Waiting) {
                continue; // the renderer wanted it first and decoded it itself
            }
            e.state = State::Decoding;
        }
        SDL_Surface* surface = Decode(name);
        std::lock_guard<std::mutex> lock(mutex_);
        e.surface = surface;
        e.state = State::Decoded;
        decoded_.notify_all();
    }
}

SDL_Surface* SpriteDecoder::Take(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end() || it->second.state == State::Taken) {
        lock.unlock();
        return IsPlainAssetName(name) ? Decode(name) : nullptr;
    }
    Entry& e = it->second;
    if (e.state == State::Waiting) {
        e.state = State::Taken;
        lock.unlock();
        return Decode(name);
    }
    decoded_.wait(lock, [&e] { return e.state == State::Decoded; });
    e.state = State::Taken;
    return std::exchange(e.surface, nullptr);
}

} // namespace kb
