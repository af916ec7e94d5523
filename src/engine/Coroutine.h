#pragma once
// The browser toolchain (clang 14 + libc++ 13) only ships the coroutine TS header,
// so every routine goes through these names instead of naming std directly.
#if __has_include(<coroutine>)
#include <coroutine>
namespace kb::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
} // namespace kb::coro
#elif __has_include(<experimental/coroutine>)
#include <experimental/coroutine>
namespace kb::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace kb::coro
#else
#error "No coroutine support in this toolchain"
#endif
