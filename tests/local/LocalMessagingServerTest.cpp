// The messaging service's long poll to a push server: what it asks, what it hands over, what it
// keeps in the data folder for the next start.
#include "local/CurlHttp.h"
#include "local/LocalMessaging.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include <optional>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kb::test {
namespace {

using nlohmann::json;

// A push server of the protocol's shape: registrations, and a long poll that answers at once
// when something newer than `after` is there (after=-1: "from now").
class PushServer {
  public:
    // Both routes are set before the server starts. Their handlers run on the server's threads and
    // share the lists with the test, so each takes m_ first.
    PushServer() {
        http_.server().Post("/push/register",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                std::lock_guard<std::mutex> lock(m_);
                                // With exceptions turned off, a body that is not JSON is stored as
                                // a discarded value, and the test sees it as a wrong registration
                                // instead of a throw inside the handler.
                                registrations.push_back(json::parse(req.body, nullptr, false));
                                res.set_content("{}", "application/json");
                            });
        http_.server().Get("/push", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(m_);
            // Recorded before the answer is chosen, so asks that end in a failure or a redirect
            // count as well.
            asks.push_back(
                {std::stoll(req.get_param_value("after")), req.get_header_value("X-Install-Id")});
            changed_.notify_all();
            // Failures come before the redirect and count down: with 2, the first two asks get a
            // 500 and the third is answered normally.
            if (failuresLeft > 0) {
                --failuresLeft;
                res.status = 500;
                return;
            }
            if (!redirectTo.empty()) {
                res.status = 302;
                res.set_header("Location", redirectTo);
                return;
            }
            // Copied now, while the last entry is surely this request's. The wait below releases
            // the lock, and another ask may be added meanwhile.
            const std::int64_t after = asks.back().after;
            const std::int64_t newest = messages.empty() ? 0 : messages.back()["id"].get<int64_t>();
            // An ask from now gets an empty list and the newest id, or 0 if there are no messages.
            // Other asks start from their own position, which stays if nothing newer turns up.
            json out{{"messages", json::array()}, {"last", after < 0 ? newest : after}};
            if (after >= 0) {
                // Bounded, so the server stops soon when the test ends.
                changed_.wait_for(lock, std::chrono::milliseconds(500), [&] {
                    return stopping_ ||
                           newest < (messages.empty() ? 0 : messages.back()["id"].get<int64_t>());
                });
                // Runs after the wait, whether it was woken or timed out, and hands over
                // everything past the client's position. With messages 1 to 3 and after = 1 it
                // sends 2 and 3, and last becomes 3.
                for (const auto& msg : messages) {
                    if (msg["id"].get<std::int64_t>() > after) {
                        out["messages"].push_back(msg);
                        out["last"] = msg["id"];
                    }
                }
            }
            res.set_content(out.dump(), "application/json");
        });
        started = http_.Start();
    }
    // Polls still waiting are woken and return at once, so stopping the server need not sit out
    // their half second.
    ~PushServer() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        changed_.notify_all();
    }
    // Ids count up from 1 in the order sent. The poll relies on this when it takes the last
    // message as the newest.
    void Send(const std::string& from) {
        std::lock_guard<std::mutex> lock(m_);
        messages.push_back({{"id", static_cast<int>(messages.size()) + 1},
                            {"from", from},
                            {"text", "hello"},
                            {"time", 0}});
        changed_.notify_all();
    }
    // Waits (bounded) until `done` holds under the server's lock.
    template <class F> bool WaitFor(F done) {
        // The condition runs with m_ held, so it may read the lists but must not call Send, which
        // would lock m_ again. It is checked at the start, at each ask or Send, and once more at
        // the time limit.
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(); });
    }
    std::string Url() const { return http_.Url("/push"); }

    struct Ask {
        std::int64_t after;
        std::string install;
    };
    std::vector<json> registrations, messages;
    // In order of arrival: front() is the first ask of the whole test, across several starts of
    // the game, and back() the latest.
    std::vector<Ask> asks;
    // Tests set this and redirectTo without the lock, so they do it before a client starts.
    int failuresLeft = 0;
    std::string redirectTo; // set: every poll is sent there
    bool started = false;

  private:
    std::mutex m_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // Declared last and so destroyed first: the mutex, the condition and the lists that its
    // handlers use are still there while it stops.
    LoopbackServer http_;
};

// One folder and one server last for the whole test. Starting a second service on them therefore
// acts as the game's next start.
class MessagingServer : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kbmsg");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        ASSERT_TRUE(server_.started);
    }
    // The services are locals of the test body and are gone by now, so the folder is deleted after
    // its last user.
    void TearDown() override { temp_.reset(); }

    // A running service with a message handler, as the game's unit attaches it.
    struct Running {
        std::unique_ptr<LocalMessaging> messaging;
        Subscription sub;
        std::mutex m;
        std::condition_variable got;
        std::vector<std::string> from;
        std::vector<std::string> reports;
        // Returns once at least n messages are there. It does not rule out more, so the tests
        // compare the whole list afterwards.
        bool WaitFor(std::size_t n) {
            std::unique_lock<std::mutex> lock(m);
            return got.wait_for(lock, std::chrono::seconds(10), [&] { return from.size() >= n; });
        }
    };
    // The result lives on the heap because the callbacks keep its address, which must stay the
    // same when it is returned to the test.
    std::unique_ptr<Running> Start() {
        auto r = std::make_unique<Running>();
        LocalMessaging::Config c;
        c.folder = dir_;
        c.pushUrl = server_.Url();
        c.installId = "0123456789abcdef0123456789abcdef";
        // Keeps the pause between retries short, so that a test with several failed asks fits into
        // the bounded waits.
        c.pushRetryMaxSeconds = 1;
        Running* raw = r.get();
        // Lines and messages can come from the service's own thread while the test reads the
        // lists, so both callbacks lock.
        c.log = [raw](const std::string& line) {
            std::lock_guard<std::mutex> lock(raw->m);
            raw->reports.push_back(line);
        };
        r->messaging = std::make_unique<LocalMessaging>(c);
        r->sub = r->messaging->OnMessageReceived(
            [raw](sdk::Messaging*, const sdk::MessageReceivedEventArgs& e) {
                std::lock_guard<std::mutex> lock(raw->m);
                raw->from.push_back(e.Message.From);
                raw->got.notify_all();
            });
        return r;
    }
    // Gives the first line without its newline, or an empty string when the file is missing.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::string s;
        std::getline(in, s);
        return s;
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    PushServer server_;
};

// Follows two starts on one folder. Alice arrives live as message 1, Bob is sent between the
// starts as message 2, and the second start must get Bob alone, without registering again.
TEST_F(MessagingServer, AMessageReachesARunningGameAndTheOneSentMeanwhileTheNextStartOnce) {
    {
        auto game = Start();
        // A new install asks from now: what the server sent before it is not its news.
        ASSERT_TRUE(server_.WaitFor([&] { return !server_.asks.empty(); }));
        // The server holds its lock from recording the first ask until its answer is built. Once
        // the wait above has seen that ask, "now" is fixed at 0, and Alice with id 1 counts as
        // new.
        server_.Send("Alice");
        ASSERT_TRUE(game->WaitFor(1));
        EXPECT_EQ(game->from, std::vector<std::string>{"Alice"});
        EXPECT_TRUE(server_.WaitFor([&] {
            return server_.asks.front().after == -1 &&
                   server_.asks.front().install == "0123456789abcdef0123456789abcdef";
        }));
    }
    // The block's end has stopped the service. The file holds Alice's id, from which the next
    // start goes on.
    EXPECT_EQ(Read(PushLastPath(dir_)), "1");
    server_.Send("Bob");
    auto later = Start();
    ASSERT_TRUE(later->WaitFor(1));
    // Given a moment to hand over Alice again, were it going to.
    ASSERT_TRUE(server_.WaitFor([&] { return server_.asks.back().after == 2; }));
    // The ask with after = 2 shows that the answer holding Bob has been dealt with, so a repeated
    // Alice would be in the list by now.
    EXPECT_EQ(later->from, std::vector<std::string>{"Bob"});
    // Stopped first, because the registrations are read below without the server's lock.
    later.reset();

    ASSERT_EQ(server_.registrations.size(), 1u) << "the token registers once";
    const json& reg = server_.registrations[0];
    EXPECT_EQ(reg["install"], "0123456789abcdef0123456789abcdef");
    std::string token, error;
    // The folder already holds a token, so this call loads that one and it must equal the
    // registered one.
    ASSERT_TRUE(LoadOrMakePushToken(dir_, token, error)) << error;
    EXPECT_EQ(reg["token"], token);
}

// Zed is message 1 and the folder says 1 was the last seen. After two failed asks come message 2,
// which has a line break and must be dropped, and Carol as 3.
TEST_F(MessagingServer, FailedAsksAreRetriedAndAMessageUnfitForTheLogIsDropped) {
    server_.Send("Zed"); // before the install: never handed over
    // A game that ran before, so it asks for what came after its last.
    { std::ofstream(PushLastPath(dir_)) << "1\n"; }
    server_.failuresLeft = 2;
    auto game = Start();
    // The third ask is the first to get a normal answer, so both failures are over by now.
    ASSERT_TRUE(server_.WaitFor([&] { return server_.asks.size() >= 3; }));
    server_.Send("two\nlines");
    server_.Send("Carol");
    // Carol has the higher id and comes later in the list, so once she arrives message 2 has
    // already been judged.
    ASSERT_TRUE(game->WaitFor(1));
    EXPECT_EQ(game->from, std::vector<std::string>{"Carol"});
    // The service is still running and may add reports, so the list is read under its lock.
    std::lock_guard<std::mutex> lock(game->m);
    int dropped = 0, failed = 0;
    for (const auto& line : game->reports) {
        dropped += line.find("dropped message 2") != std::string::npos;
        failed += line.find("HTTP 500") != std::string::npos;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(failed, 1) << "a trouble is said once, not at every retry";
}

// A refused ask names the address it went to, and the poll's address carries the token: what is
// said of it names the server, never the token.
TEST_F(MessagingServer, WhatIsSaidOfAFailedAskNeverHoldsTheToken) {
    { std::ofstream(PushLastPath(dir_)) << "1\n"; }
    server_.redirectTo = "http://127.0.0.1:1/elsewhere";
    auto game = Start();
    ASSERT_TRUE(server_.WaitFor([&] { return server_.asks.size() >= 1; }));
    const std::string token = Read(PushTokenPath(dir_));
    // An empty or cut token would make the search below meaningless, so the full length is checked
    // first.
    ASSERT_EQ(token.size(), 64u);
    bool said = false;
    // Looks up to 500 times, 10 ms apart, about five seconds. The log callback does not signal the
    // condition, so there is nothing to wait on.
    for (int i = 0; i < 500 && !said; ++i) {
        {
            // Held only for the search and released before the sleep, so that the log callback can
            // add lines meanwhile.
            std::lock_guard<std::mutex> lock(game->m);
            for (const auto& line : game->reports) {
                said = said || line.find("refused") != std::string::npos;
            }
        }
        if (!said) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(said) << "the refused redirect is said";
    std::lock_guard<std::mutex> lock(game->m);
    for (const auto& line : game->reports) {
        // Goes through every report so far, not just the one about the redirect.
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

// The page's kind, driven here by a client on libcurl: answers wait in a queue that the "frames"
// of the test run, as a page's frames run them.
class MainThreadRun {
  public:
    // Sets the callbacks before any frame runs. Only the job queue is locked, since answers may be
    // queued from the client's thread; the lists and counters rely on being changed from the
    // test's own thread.
    MainThreadRun(const std::string& folder, const std::string& url)
        : http_(HttpLimits{5000, 40000, 1 << 20}) {
        MainThreadMessaging::Config c;
        c.folder = folder;
        c.pushUrl = url;
        c.installId = "0123456789abcdef0123456789abcdef";
        c.log = [this](const std::string& line) { reports.push_back(line); };
        c.kept = [this] { ++kept; };
        messaging =
            std::make_unique<MainThreadMessaging>(c, http_, [this](std::function<void()> job) {
                std::lock_guard<std::mutex> lock(m_);
                jobs_.push_back(std::move(job));
            });
        token = messaging->OnTokenReceived(
            [this](sdk::Messaging*, const sdk::TokenReceivedEventArgs&) { ++tokens; });
        message = messaging->OnMessageReceived(
            [this](sdk::Messaging*, const sdk::MessageReceivedEventArgs& e) {
                from.push_back(e.Message.From);
            });
    }
    // Frames until `done`, bounded.
    template <class F> bool FramesUntil(F done) {
        // At most 2,000 frames with 5 ms of sleep each, so a test gives up after little more than
        // ten seconds.
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::vector<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> lock(m_);
                // The jobs are taken out under the lock and run without it. A job may so queue
                // another without blocking itself; that one runs in the next frame.
                jobs.swap(jobs_);
            }
            for (auto& j : jobs) {
                j();
            }
            // Comes after the jobs, so the step already sees the answers delivered in this frame.
            messaging->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more, because the last frame may have been the one that fulfilled it.
        return done();
    }
    std::vector<std::string> from, reports;
    int tokens = 0, kept = 0;
    std::unique_ptr<MainThreadMessaging> messaging;
    Subscription token, message;

  private:
    std::mutex m_;
    std::vector<std::function<void()>> jobs_;
    // Destroyed before the queue and its lock, which are thus still there if an answer comes in
    // while the client stops.
    CurlHttpClient http_;
};

// The same course as with the threaded service: Dana arrives live as message 1, Eve is sent
// between the starts as 2, and the second start gets only Eve.
TEST_F(MessagingServer, OnTheMainThreadTooAMessageArrivesAndTheNextStartAsksAfterIt) {
    {
        MainThreadRun page(dir_, server_.Url());
        ASSERT_TRUE(page.FramesUntil([&] { return page.tokens == 1 && page.kept >= 2; }))
            << "registered and asked from now";
        server_.Send("Dana");
        ASSERT_TRUE(page.FramesUntil([&] { return !page.from.empty(); }));
        EXPECT_EQ(page.from, std::vector<std::string>{"Dana"});
        page.messaging.reset(); // with a poll out: its answer must find nothing
    }
    // The position was saved before the first run ended, so the next one asks for what came after
    // Dana.
    EXPECT_EQ(Read(PushLastPath(dir_)), "1");
    server_.Send("Eve");
    MainThreadRun later(dir_, server_.Url());
    ASSERT_TRUE(later.FramesUntil([&] { return !later.from.empty(); }));
    EXPECT_EQ(later.from, std::vector<std::string>{"Eve"});
    EXPECT_TRUE(server_.WaitFor([&] {
        return server_.registrations.size() == 1 && server_.asks.front().after == -1;
    })) << "one registration, and a new install asks from now";
}

// Two calls on one folder must give the same id. Then the file is overwritten with text that is no
// id, and the next call must make a new one.
TEST(InstallId, MadeOnceKeptForThisUserAloneAndAForeignFileReplaced) {
    const TempDir temp("kbinst");
    ASSERT_TRUE(temp.ok());
    const std::string dir = temp.str();
    std::string first, again, error;
    ASSERT_TRUE(LoadOrMakeInstallId(dir, first, error)) << error;
    ASSERT_TRUE(LoadOrMakeInstallId(dir, again, error)) << error;
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(InstallIdPath(dir).c_str(), &st), 0);
    // The mask drops the file type bits. What remains is read and write for the owner and nothing
    // for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The id is sent in the X-Install-Id header, where a line break could start a second header.
    // Such content must be replaced, not used.
    std::ofstream(InstallIdPath(dir)) << "x\r\nX-Other: 1\n";
    ASSERT_TRUE(LoadOrMakeInstallId(dir, again, error)) << error;
    EXPECT_NE(again, first);
    EXPECT_EQ(again.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
} // namespace kb::test
