#pragma once
#include "platform/Coroutine.h"

#include <exception>
#include <utility>

namespace kb {

// Waits a routine may take. NextFrame resumes in the following frame; Seconds counts game time.
struct NextFrame {};
struct Seconds {
    float value;
};

// A timed routine: a coroutine stepped once per frame by the world, after the frame's updates.
// It is created suspended and runs its first step when a behaviour starts it.
class Routine {
  public:
    struct promise_type {
        enum class Wait { None, Frame, Time };
        Wait wait = Wait::None;
        double resumeAt = 0;

        Routine get_return_object() {
            return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        coro::suspend_always await_transform(NextFrame) {
            wait = Wait::Frame;
            return {};
        }
        coro::suspend_always await_transform(Seconds s);
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    Handle Release() { return std::exchange(handle_, {}); }
    bool Valid() const { return static_cast<bool>(handle_); }

  private:
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

} // namespace kb
