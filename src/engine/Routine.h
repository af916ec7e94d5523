#pragma once
#include "engine/Coroutine.h"

#include <cstddef>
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
        enum class Wait { None, Frame, Time, Child };
        Wait wait = Wait::None;
        double resumeAt = 0;
        // A routine awaited by this one runs as part of it: stepped in its place, ended with it.
        coro::coroutine_handle<promise_type> child;
        coro::coroutine_handle<promise_type> parent;

        // Frames come from freed frames of the same size class where there are any, so the
        // effects a drop starts do not each go to the heap.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;

        promise_type() = default;
        promise_type(const promise_type&) = delete;
        promise_type& operator=(const promise_type&) = delete;
        ~promise_type() {
            if (child) {
                child.destroy();
            }
        }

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

        struct ChildAwaiter {
            promise_type* self;
            coro::coroutine_handle<promise_type> routine;
            // The child's first step runs at once, in the parent's frame; a child that ends
            // there lets the parent go straight on.
            bool await_ready() {
                if (!routine) {
                    return true;
                }
                routine.resume();
                if (routine.done()) {
                    routine.destroy();
                    return true;
                }
                self->child = routine;
                self->wait = Wait::Child;
                routine.promise().parent =
                    coro::coroutine_handle<promise_type>::from_promise(*self);
                return false;
            }
            void await_suspend(coro::coroutine_handle<>) {}
            void await_resume() {}
        };
        ChildAwaiter await_transform(Routine&& r) { return ChildAwaiter{this, r.Release()}; }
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
