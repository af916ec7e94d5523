/*
 * Loads the content folder's sprite PNGs on background threads and hands each picture over once
 * from the shared store. Start fills entries_ and launches the lead thread, which readies the
 * image library, spawns the helpers and then works through the entries alongside them in Run. Take
 * either collects a finished picture, waits for one in progress, or claims a waiting one and
 * decodes it on the caller's thread. The entry states, guarded by mutex_, decide who decodes what,
 * and decoded_ wakes waiters when they change. Start must come before any Take that is meant to
 * find prepared pictures.
 */
#include "backends/sdl/SpriteDecoder.h"

#include "backends/sdl/AssetName.h"

#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kb {

SpriteDecoder::~SpriteDecoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The lead goes first because it appends to helpers_; once it has ended, the vector can be
    // walked without the lock.
    if (lead_.joinable()) {
        lead_.join();
    }
    for (std::thread& helper : helpers_) {
        helper.join();
    }
    for (auto& [name, e] : entries_) {
        SDL_FreeSurface(e.surface);
    }
}

void SpriteDecoder::Start(const std::string& contentDir, unsigned threads, bool looks) {
    contentDir_ = contentDir;
    looks_ = looks;
#if defined(__EMSCRIPTEN__)
    (void)threads;
    return; // the page has no threads: each sprite is decoded when first drawn
#endif
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(contentDir + "/sprites", ec)) {
        const std::filesystem::path& p = f.path();
        if (p.extension() == ".png" && IsPlainAssetName(p.stem().string())) {
            entries_[p.stem().string()];
        }
    }
    // The map gains no entries after this point, so next_ and the entry pointers that Run keeps
    // outside the lock stay valid.
    next_ = entries_.begin();
    if (entries_.empty()) {
        return;
    }
    if (threads == 0) {
        // The caller's thread goes on with the window meanwhile: one core is left to it.
        const unsigned cores = std::thread::hardware_concurrency();
        // Eight cores give 7, capped to 4; two cores, or an unknown count of 0, give 1.
        threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
    }
    threads = std::min<unsigned>(threads, static_cast<unsigned>(entries_.size()));
    lead_ = std::thread([this, threads] { Lead(threads); });
}

SDL_Surface* SpriteDecoder::Decode(const std::string& name) const {
    return IMG_Load((contentDir_ + "/sprites/" + name + ".png").c_str());
}

void SpriteDecoder::Lead(unsigned threads) {
    // Opening the decoder library (and the libraries it brings) is this thread's first work.
    IMG_Init(IMG_INIT_PNG);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
        decoded_.notify_all();
        // Counting starts at 1 because the lead is itself one of the threads.
        for (unsigned i = 1; i < threads && !stop_; ++i) {
            helpers_.emplace_back([this] { Run(); });
        }
    }
    Run();
}

void SpriteDecoder::Run() {
    for (;;) {
        Entry* e = nullptr;
        const std::string* name = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!stop_ && next_ != entries_.end() && next_->second.state != State::Waiting) {
                ++next_; // the renderer wanted it first and decoded it itself
            }
            if (stop_ || next_ == entries_.end()) {
                return;
            }
            name = &next_->first;
            e = &next_->second;
            e->state = State::Decoding;
            ++next_;
        }
        // Decoding runs unlocked, so other threads can claim entries meanwhile; the Decoding state
        // keeps them off this one.
        SDL_Surface* surface = Decode(*name);
        std::optional<PictureLook> look;
        if (surface && looks_) {
            look = LookOfPicture(surface);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        e->surface = surface;
        e->look = look;
        // Set even when the surface is null, or a Take waiting on an unreadable file would never
        // wake.
        e->state = State::Decoded;
        decoded_.notify_all();
    }
}

void SpriteDecoder::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    decoded_.wait(lock, [this] {
        return !lead_.joinable() || std::all_of(entries_.begin(), entries_.end(), [](auto& e) {
            return e.second.state == State::Decoded || e.second.state == State::Taken;
        });
    });
}

SDL_Surface* SpriteDecoder::Take(const std::string& name) {
    std::optional<PictureLook> unused;
    return Take(name, unused);
}

SDL_Surface* SpriteDecoder::Take(const std::string& name, std::optional<PictureLook>& look) {
    look.reset();
    std::unique_lock<std::mutex> lock(mutex_);
    decoded_.wait(lock, [this] { return ready_ || !lead_.joinable(); });
    auto it = entries_.find(name);
    // A second Take of the same name decodes the file afresh, since the first caller owns the
    // earlier surface.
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
    look = e.look;
    // Leaves null behind, so the destructor does not free a surface the caller now owns.
    return std::exchange(e.surface, nullptr);
}

} // namespace kb
