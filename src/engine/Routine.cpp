#include "engine/Routine.h"

#include <array>
#include <new>

namespace kb {
namespace {

// Freed frames are kept per thread in size classes of 64 bytes up to 2 KiB, a bounded number of
// each; larger frames, and every frame under the address sanitizer (so it still sees each
// frame's life), come from the heap.
#if defined(__SANITIZE_ADDRESS__)
#define KB_FRAME_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KB_FRAME_POOL 0
#endif
#endif
#ifndef KB_FRAME_POOL
#define KB_FRAME_POOL 1
#endif

constexpr std::size_t kStep = 64;
constexpr std::size_t kClasses = 32;
constexpr std::size_t kKeptPerClass = 256;

struct FreeFrame {
    FreeFrame* next;
};

struct FramePool {
    std::array<FreeFrame*, kClasses> heads{};
    std::array<std::size_t, kClasses> counts{};
    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool() {
        for (FreeFrame* f : heads) {
            while (f) {
                FreeFrame* next = f->next;
                ::operator delete(f);
                f = next;
            }
        }
    }
};

[[maybe_unused]] FramePool& Pool() {
    thread_local FramePool pool;
    return pool;
}

std::size_t ClassOf(std::size_t size) {
    return (size + kStep - 1) / kStep;
}

} // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    const std::size_t c = ClassOf(size);
    if (KB_FRAME_POOL && c < kClasses) {
        FramePool& pool = Pool();
        if (FreeFrame* f = pool.heads[c]) {
            pool.heads[c] = f->next;
            --pool.counts[c];
            return f;
        }
        return ::operator new(c* kStep);
    }
    return ::operator new(size);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const std::size_t c = ClassOf(size);
    if (KB_FRAME_POOL && c < kClasses) {
        FramePool& pool = Pool();
        if (pool.counts[c] < kKeptPerClass) {
            auto* f = static_cast<FreeFrame*>(frame);
            f->next = pool.heads[c];
            pool.heads[c] = f;
            ++pool.counts[c];
            return;
        }
    }
    ::operator delete(frame);
}

} // namespace kb
