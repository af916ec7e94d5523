/*
 * Checks the list of handlers behind Notification: Add returns a token, Raise calls the handlers
 * in the order added, and Remove takes a token back. Subscribe wraps the same pair in an object
 * that removes its handler when it is destroyed, reset or assigned over. A raise works on the list
 * as it stood when the raise began, which is what lets handlers and other threads change the list
 * meanwhile.
 */
#include "engine/Notification.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kb {
namespace {

TEST(Notification, HandlersRunInTheOrderAddedWithTheArguments) {
    Notification<int, const std::string&> n;
    std::vector<std::string> calls;
    for (const char* tag : {"a", "b", "c"}) {
        n.Add([&calls, tag](int v, const std::string& s) {
            calls.push_back(tag + std::to_string(v) + s);
        });
    }
    n.Raise(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "b7x", "c7x"}));
}

TEST(Notification, RemoveTakesOutExactlyTheHandlerOfItsToken) {
    Notification<> n;
    std::string calls;
    // The same callable is added twice to show that a handler is known by its token and not by its
    // value: removing one token leaves the other copy in its place between a and z.
    auto same = [&calls] { calls += 's'; };
    n.Add([&calls] { calls += 'a'; });
    const NotificationToken first = n.Add(same);
    const NotificationToken second = n.Add(same);
    n.Add([&calls] { calls += 'z'; });
    EXPECT_NE(first, second);

    n.Remove(first);
    n.Raise();
    EXPECT_EQ(calls, "asz");

    calls.clear();
    n.Remove(first);       // already gone
    n.Remove(second + 99); // never issued
    n.Raise();
    EXPECT_EQ(calls, "asz");

    calls.clear();
    n.Remove(second);
    n.Raise();
    EXPECT_EQ(calls, "az");
}

TEST(Notification, RaisingWithNothingAttachedDoesNothing) {
    Notification<int> n;
    EXPECT_FALSE(n.HasHandlers());
    n.Raise(1);
    int calls = 0;
    const NotificationToken t = n.Add([&calls](int) { ++calls; });
    EXPECT_TRUE(n.HasHandlers());
    n.Remove(t);
    EXPECT_FALSE(n.HasHandlers());
    n.Raise(2);
    n.Add([&calls](int) { ++calls; });
    n.Clear();
    n.Raise(3);
    EXPECT_EQ(calls, 0);
}

TEST(Notification, ChangesMadeWhileRaisingApplyFromTheNextRaise) {
    Notification<> n;
    std::string calls;
    // Declared before Add so that the handler can capture it by reference; by the time of the
    // raise it holds the handler's own token.
    NotificationToken self = 0;
    self = n.Add([&] {
        calls += 'r';
        // The handler goes on using its captures after removing itself, so the raise under way has
        // to keep it alive until it returns. The first raise still runs r and b; the second runs b
        // and then the new n.
        n.Remove(self);
        n.Add([&calls] { calls += 'n'; });
    });
    n.Add([&calls] { calls += 'b'; });
    n.Raise();
    EXPECT_EQ(calls, "rb");
    calls.clear();
    n.Raise();
    EXPECT_EQ(calls, "bn");
}

TEST(Notification, ASubscriptionHoldsItsHandlerUntilItGoes) {
    Notification<int> n;
    std::string calls;
    Subscription kept = n.Subscribe([&calls](int v) { calls += test::Numbered("k", v); });
    {
        Subscription scoped = n.Subscribe([&calls](int v) { calls += test::Numbered("s", v); });
        n.Raise(1);
    }
    n.Raise(2);
    EXPECT_EQ(calls, "k1s1k2");

    // Moving keeps the one handler; assigning over a subscription leaves the old handler.
    calls.clear();
    Subscription moved = std::move(kept);
    // Resetting an emptied subscription must not remove the handler that now belongs to the other
    // one, which the k3 below confirms.
    kept.Reset(); // moved from: nothing left to remove
    n.Raise(3);
    moved = n.Subscribe([&calls](int v) { calls += test::Numbered("r", v); });
    n.Raise(4);
    EXPECT_EQ(calls, "k3r4");

    calls.clear();
    EXPECT_FALSE(kept.active());
    EXPECT_TRUE(moved.active());
    moved.Reset();
    n.Raise(5);
    EXPECT_EQ(calls, "");
    EXPECT_FALSE(n.HasHandlers());
}

TEST(Notification, ASubscriptionOutlivingItsNotificationLeavesNothing) {
    Subscription outlives;
    {
        // Held by pointer in an inner scope so that the notification is destroyed before the
        // subscription, the reverse of the usual order.
        auto n = std::make_unique<Notification<>>();
        outlives = n->Subscribe([] {});
        EXPECT_TRUE(outlives.active());
    }
    // The notification is gone: leaving it must not touch freed memory (the sanitizer build
    // would report it here).
    EXPECT_FALSE(outlives.active());
    outlives.Reset();
    EXPECT_FALSE(outlives.active());
}

TEST(Notification, ConcurrentAddsLoseNoHandler) {
    constexpr int kThreads = 8, kAdds = 1000;
    Notification<> n;
    std::atomic<int> calls{0};
    // One list per thread, sized before the threads start, so they can record their tokens without
    // a lock.
    std::vector<std::vector<NotificationToken>> tokens(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The threads spin here until all have been created, so that their adds overlap as
            // much as possible.
            while (!go) {
            }
            for (int i = 0; i < kAdds; ++i) {
                tokens[t].push_back(n.Add([&calls] { ++calls; }));
            }
        });
    }
    go = true;
    for (auto& th : threads) {
        th.join();
    }
    n.Raise();
    EXPECT_EQ(calls, kThreads * kAdds);
    std::set<NotificationToken> unique;
    for (const auto& list : tokens) {
        unique.insert(list.begin(), list.end());
    }
    // Two adds that were given the same token would leave the set smaller than 8000, even if both
    // handlers had been kept.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kAdds));
}

TEST(Notification, ConcurrentAddsAndRemovesWhileRaisingKeepEveryOtherHandler) {
    constexpr int kThreads = 8, kAdds = 1000;
    Notification<> n;
    std::vector<std::atomic<int>> perThread(kThreads);
    std::atomic<bool> go{false}, done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) {
            }
            for (int i = 0; i < kAdds; ++i) {
                const NotificationToken token = n.Add([&perThread, t] { ++perThread[t]; });
                // Even-numbered handlers are removed again, which leaves 500 of each thread's
                // 1000.
                if (i % 2 == 0) {
                    n.Remove(token);
                }
            }
        });
    }
    // A raise in the middle sees some whole list: a torn list would crash or miscount here.
    std::thread raiser([&] {
        while (!go) {
        }
        while (!done) {
            n.Raise();
        }
    });
    go = true;
    for (auto& th : threads) {
        th.join();
    }
    // Set only after the adding threads have joined. The raiser must be joined too before the
    // counters are cleared, or a late raise would add to them and spoil the single counted raise
    // below.
    done = true;
    raiser.join();
    for (auto& c : perThread) {
        c = 0;
    }
    n.Raise();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(perThread[t], kAdds / 2) << "thread " << t;
    }
}

} // namespace
} // namespace kb
