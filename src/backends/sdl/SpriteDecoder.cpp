#include "backends/sdl/SpriteDecoder.h"

#include "backends/sdl/AssetName.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kb {

SpriteDecoder::~SpriteDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    for (std::thread& w : workers_) {
        w.join();
    }
    for (auto& [name, e] : entries_) {
        SDL_FreeSurface(e.surface);
    }
}

void SpriteDecoder::Start(const std::string& contentDir, Uint32 format) {
    contentDir_ = contentDir;
    format_ = format;
#if defined(__EMSCRIPTEN__)
    return; // the page has no threads: each sprite is decoded when first drawn
#endif
    IMG_Init(IMG_INIT_PNG); // before the thread, so the two never start the loader together
    std::error_code ec;
    std::vector<std::pair<std::uintmax_t, std::string>> files;
    for (const auto& f : std::filesystem::directory_iterator(contentDir + "/sprites", ec)) {
        const std::filesystem::path& p = f.path();
        if (p.extension() == ".png" && IsPlainAssetName(p.stem().string())) {
            entries_[p.stem().string()];
            std::error_code sizeError;
            const std::uintmax_t size = f.file_size(sizeError);
            files.emplace_back(sizeError ? 0 : size, p.stem().string());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (auto& f : files) {
        order_.push_back(std::move(f.second));
    }
    // Two threads where the machine has cores to spare: the largest picture takes as long as
    // all the others together.
    const int threads = entries_.empty() ? 0 : std::thread::hardware_concurrency() > 2 ? 2 : 1;
    for (int i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { Run(); });
    }
}

SDL_Surface* SpriteDecoder::Decode(const std::string& name) const {
    SDL_Surface* s = IMG_Load((contentDir_ + "/sprites/" + name + ".png").c_str());
    if (s && format_ != SDL_PIXELFORMAT_UNKNOWN && s->format->format != format_) {
        if (SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, format_, 0)) {
            SDL_FreeSurface(s);
            s = converted;
        }
    }
    return s;
}

void SpriteDecoder::Run() {
    for (;;) {
        Entry* picked = nullptr;
        const std::string* name = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Those the renderer wanted first and decoded itself, or another thread took, are
            // passed over.
            while (!stop_ && next_ < order_.size() && !picked) {
                name = &order_[next_++];
                Entry& candidate = entries_.at(*name);
                if (candidate.state == State::Waiting) {
                    picked = &candidate;
                }
            }
            if (!picked) {
                return;
            }
            picked->state = State::Decoding;
        }
        Entry& e = *picked;
        SDL_Surface* surface = Decode(*name);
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

bool SpriteDecoder::Decoded(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(name);
    return it != entries_.end() && it->second.state == State::Decoded;
}

} // namespace kb
