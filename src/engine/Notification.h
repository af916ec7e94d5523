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

// One handler held on a notification; the handler is removed when the subscription goes, so a
// handler never outlives the object it calls into. Leaving a notification that has itself gone
// already is harmless, so owners may be destroyed in any order.
class Subscription {
  public:
    Subscription() = default;
    Subscription(std::weak_ptr<void> target, std::function<void()> remove)
        : target_(std::move(target)), remove_(std::move(remove)) {}
    Subscription(Subscription&& other) noexcept
        : target_(std::move(other.target_)), remove_(std::exchange(other.remove_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            target_ = std::move(other.target_);
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    // Holds a handler on a notification that still exists.
    bool active() const { return remove_ && !target_.expired(); }

    void Reset() {
        auto remove = std::exchange(remove_, nullptr);
        if (remove && !target_.expired()) {
            remove();
        }
        target_.reset();
    }

  private:
    std::weak_ptr<void> target_;
    std::function<void()> remove_;
};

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

    // Adds a handler that stays until the returned subscription is destroyed or reset.
    [[nodiscard]] Subscription Subscribe(Handler handler) {
        const NotificationToken token = Add(std::move(handler));
        return Subscription(alive_, [this, token] { Remove(token); });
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
    // Expires with the notification, telling its subscriptions there is nothing left to leave.
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

} // namespace kb
