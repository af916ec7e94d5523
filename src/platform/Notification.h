#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kb {

namespace detail {
// std::atomic<std::shared_ptr> is missing from libc++ 13; the free functions do the same job.
template <class T> class AtomicSharedPtr {
  public:
    std::shared_ptr<T> load() const {
#if defined(__cpp_lib_atomic_shared_ptr)
        return p_.load();
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::atomic_load(&p_);
#pragma GCC diagnostic pop
#endif
    }
    bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
#if defined(__cpp_lib_atomic_shared_ptr)
        return p_.compare_exchange_weak(expected, std::move(desired));
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::atomic_compare_exchange_weak(&p_, &expected, std::move(desired));
#pragma GCC diagnostic pop
#endif
    }

  private:
#if defined(__cpp_lib_atomic_shared_ptr)
    std::atomic<std::shared_ptr<T>> p_;
#else
    std::shared_ptr<T> p_;
#endif
};
} // namespace detail

using NotificationToken = std::uint64_t;

// A multicast notification. Handlers run synchronously, in the order added. The handler list is
// immutable once published: add and remove publish a new copy with a compare-and-swap loop, so
// a subscription made from another thread is never lost and raising never sees a half-built list.
template <class... Args> class Notification {
  public:
    using Handler = std::function<void(Args...)>;

    NotificationToken Add(Handler handler) {
        const NotificationToken token = next_.fetch_add(1) + 1;
        Update([&](List& list) { list.push_back({token, handler}); });
        return token;
    }

    void Remove(NotificationToken token) {
        Update([&](List& list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->token == token) {
                    list.erase(it);
                    return;
                }
            }
        });
    }

    void Raise(Args... args) const {
        const auto list = handlers_.load();
        if (!list) {
            return;
        }
        for (const auto& entry : *list) {
            entry.fn(args...);
        }
    }

    bool HasHandlers() const {
        const auto list = handlers_.load();
        return list && !list->empty();
    }

    void Clear() {
        Update([](List& list) { list.clear(); });
    }

  private:
    struct Entry {
        NotificationToken token;
        Handler fn;
    };
    using List = std::vector<Entry>;

    template <class F> void Update(F&& change) {
        auto current = handlers_.load();
        for (;;) {
            auto next = current ? std::make_shared<List>(*current) : std::make_shared<List>();
            change(*next);
            if (handlers_.compare_exchange(current, std::shared_ptr<const List>(std::move(next)))) {
                return;
            }
        }
    }

    detail::AtomicSharedPtr<const List> handlers_;
    std::atomic<NotificationToken> next_{0};
};

} // namespace kb
