// The push-message unit on the local messaging service: what it attaches and when, what it
// logs, and that nothing reaches it once it is gone.
#include "local/LocalMessaging.h"
#include "services/KelvMessage.h"
#include "services/ServicesFixture.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace kb::test {
namespace {

// Records what is attached and detached, in order; hands out nothing.
class RecordingMessaging : public sdk::Messaging {
  public:
    std::vector<std::string> calls;
    TokenHandler token;
    MessageHandler message;

    Subscription OnTokenReceived(TokenHandler handler) override {
        calls.push_back("attach token");
        token = std::move(handler);
        return Subscription(alive_, [this] { calls.push_back("detach token"); });
    }
    Subscription OnMessageReceived(MessageHandler handler) override {
        calls.push_back("attach message");
        message = std::move(handler);
        return Subscription(alive_, [this] { calls.push_back("detach message"); });
    }

  private:
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

class PushUnit : public ServicesFixture {
  protected:
    // The world with the local backend on the data folder, a host holding the unit, and the
    // frames that bring the dependency answer (the units' start).
    // `log` in place of the world's own (Log::Write).
    KelvMessage* Started(std::function<void(const std::string&)> log = {}) {
        LocalBackendConfig config;
        config.messagingFolder = dir_;
        Make(config);
        if (log) {
            EngineServices s = world_->services();
            s.log = std::move(log);
            world_ = std::make_unique<World>(s);
        }
        KelvGame* host = Host();
        auto* unit = host->node()->AddComponent<KelvMessage>();
        host->units.push_back(unit);
        HeadlessBackend::RunFrames(*world_, LocalDependencies::kAnswerFrames + 2);
        EXPECT_EQ(host->started().back(), "KelvMessage");
        backend_->messaging()->WaitIdle();
        return unit;
    }
    void Push(const std::string& from) {
        std::string error;
        ASSERT_TRUE(PushMessageTo(dir_, from, "text", error)) << error;
    }
    static int Lines(const std::string& line) {
        int n = 0;
        for (const auto& l : Log::Lines()) {
            n += l == line;
        }
        return n;
    }
};

TEST_F(PushUnit, AttachesTokenThenMessageWhateverTheDependencyAnswerAndDetachesInThatOrder) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "available" : "unavailable");
        RecordingMessaging messaging;
        {
            EngineServices s;
            LocalDependencies deps(!available, true);
            s.backend.dependencies = &deps;
            s.backend.messaging = &messaging;
            World world(s);
            Node* n = world.CreateRoot("KelvGame");
            auto* host = n->AddComponent<KelvGame>();
            auto* unit = n->AddComponent<KelvMessage>();
            host->units = {unit};
            HeadlessBackend::RunFrames(world, LocalDependencies::kAnswerFrames + 2);
            EXPECT_EQ(host->haveDependency(), available);
            EXPECT_EQ(messaging.calls,
                      (std::vector<std::string>{"attach token", "attach message"}));
            // A message handed over on this thread is one line naming its sender.
            Log::Clear();
            messaging.message(&messaging, {{"Ops team", "hello"}});
            EXPECT_EQ(Log::Lines(),
                      std::vector<std::string>{"Received a new message from: Ops team"});
        }
        EXPECT_EQ(messaging.calls, (std::vector<std::string>{"attach token", "attach message",
                                                             "detach token", "detach message"}));
    }
}

TEST_F(PushUnit, TokenIsLoggedAsReceivedNeverItsTextAndKeptForThisUserAlone) {
    KelvMessage* unit = Started();
    ASSERT_NE(unit, nullptr);
    // Handed over once the handler attached, made once and kept.
    EXPECT_EQ(Lines(KelvMessage::kTokenLine), 1);
    std::ifstream in(PushTokenPath(dir_));
    std::string token;
    std::getline(in, token);
    ASSERT_EQ(token.size(), 64u);
    struct stat st {};
    ASSERT_EQ(stat(PushTokenPath(dir_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    backend_->messaging()->RefreshToken();
    backend_->messaging()->WaitIdle();
    EXPECT_EQ(Lines(KelvMessage::kTokenLine), 2);
    for (const auto& l : Log::Lines()) {
        EXPECT_EQ(l.find(token), std::string::npos) << l;
        EXPECT_EQ(l.find(token.substr(0, 16)), std::string::npos) << l;
    }

    // The next run of the install has the same token; a kept file that is not a token is
    // replaced by a new one.
    backend_.reset();
    std::string again, error;
    ASSERT_TRUE(LoadOrMakePushToken(dir_, again, error)) << error;
    EXPECT_EQ(again, token);
    std::ofstream(PushTokenPath(dir_)) << "not a token\n";
    chmod(PushTokenPath(dir_).c_str(), 0644);
    ASSERT_TRUE(LoadOrMakePushToken(dir_, again, error)) << error;
    EXPECT_EQ(again.size(), 64u);
    EXPECT_NE(again, token);
    ASSERT_EQ(stat(PushTokenPath(dir_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PushUnit, NoLineAfterTheUnitIsDestroyedAndTheMessageWaitsForTheNextHandler) {
    // A slow log, so the unit goes while a line is being written.
    Started([](const std::string& line) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Log::Write(line);
    });
    Push("First");
    backend_->messaging()->PollNow();
    EXPECT_EQ(Lines("Received a new message from: First"), 1);

    // Many messages on their way while the unit goes: the destruction waits out the delivery
    // under way, and not one line follows it.
    for (int i = 0; i < 300; ++i) {
        Push("Sender" + std::to_string(i));
    }
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        backend_->messaging()->PollNow();
        polling = false;
    });
    while (Lines("Received a new message from: Sender0") == 0 && polling) {
        std::this_thread::yield();
    }
    world_.reset(); // the unit's object is destroyed
    const std::size_t linesAtDestruction = Log::Lines().size();
    poller.join();
    Push("Late");
    backend_->messaging()->PollNow();
    EXPECT_EQ(Log::Lines().size(), linesAtDestruction);
    EXPECT_EQ(Lines("Received a new message from: Late"), 0);

    // What no handler took waits for the next one: each message is either logged before the
    // unit went or handed to the new handler, once, in order.
    std::vector<std::string> got;
    std::mutex m;
    Subscription again = backend_->messaging()->OnMessageReceived(
        [&](sdk::Messaging*, const sdk::MessageReceivedEventArgs& e) {
            std::lock_guard<std::mutex> lock(m);
            got.push_back(e.Message.From);
        });
    for (int i = 0; i < 4; ++i) {
        backend_->messaging()->PollNow(); // a look takes 100 at most
    }
    again.Reset();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "Late");
    const std::set<std::string> handed(got.begin(), got.end());
    EXPECT_EQ(handed.size(), got.size()) << "a message handed over twice";
    for (int i = 0; i < 300; ++i) {
        const std::string from = "Sender" + std::to_string(i);
        EXPECT_EQ(
            Lines("Received a new message from: " + from) + static_cast<int>(handed.count(from)), 1)
            << from;
    }
}

TEST_F(PushUnit, WhatAPushTakesIsBoundedAndKeptAsWritten) {
    struct Case {
        std::string from;
        std::size_t textBytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"", 5, false},
        {std::string(kPushSenderMaxBytes + 1, 'a'), 5, false},
        {"two\nlines", 5, false},
        {"tab\there", 5, false},
        {"ok", kPushTextMaxBytes + 1, false},
        {std::string(kPushSenderMaxBytes, 'a'), kPushTextMaxBytes, true},
        {"Robert'); DROP TABLE push_messages;--", 0, true},
        {"Kelv Games \xe3\x83\x81\xe3\x83\xbc\xe3\x83\xa0", 3, true},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(PushMessageTo(dir_, c.from, std::string(c.textBytes, 'x'), error), c.taken)
            << c.from;
        EXPECT_EQ(error.empty(), c.taken) << error;
        if (c.taken) {
            expected.push_back("Received a new message from: " + c.from);
        }
    }
    std::string error;
    EXPECT_FALSE(PushMessageTo(dir_ + "/missing", "ok", "x", error));
    EXPECT_NE(error.find("no data folder"), std::string::npos) << error;

    Started();
    std::vector<std::string> lines;
    for (const auto& l : Log::Lines()) {
        if (l.rfind(KelvMessage::kMessageLine, 0) == 0) {
            lines.push_back(l);
        }
    }
    EXPECT_EQ(lines, expected);

    // A full queue refuses more until the game reads them.
    backend_.reset();
    world_.reset();
    // All but one of the places filled in one transaction (a push each would take a while).
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(PushMessagesPath(dir_).c_str(), &db), SQLITE_OK);
    const std::string fill =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kPushWaitingMax - 1) +
        ") INSERT INTO push_messages (sender, body, sent_at) SELECT 's', 't', 0 FROM n; COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_TRUE(PushMessageTo(dir_, "s", "t", error)) << error;
    EXPECT_FALSE(PushMessageTo(dir_, "s", "t", error));
    EXPECT_NE(error.find("wait unread"), std::string::npos) << error;
}

} // namespace
} // namespace kb::test
