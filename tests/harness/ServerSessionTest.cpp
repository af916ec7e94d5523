// Headless games pointed at the studio's real server with --server: remote values changed there
// reach the next start, every event lands once however often it is sent, and a push reaches a
// running game and a later start.
#include "StudioServer.h"
#include "engine/Log.h"
#include "harness/SessionFixture.h"
#include "local/LocalBackend.h"
#include "support/Sessions.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sstream>
#include <thread>

namespace kb::test {
namespace {

using nlohmann::json;

class ServerSession : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (!StudioServer::Built()) {
            GTEST_SKIP() << "kelvblocks-server is not part of this build";
        }
        serverDir_ = dir_ + "/server";
        gameDir_ = dir_ + "/game";
        std::filesystem::create_directories(serverDir_);
        std::filesystem::create_directories(gameDir_);
        server_ = std::make_unique<StudioServer>(serverDir_);
        ASSERT_TRUE(server_->running()) << "the server did not say where it listens";
        Log::Clear();
    }
    void TearDown() override {
        session_.reset();
        server_.reset();
        SessionFixture::TearDown();
    }
    ScriptSession& Current() override {
        if (!session_) {
            Options o = HeadlessOptions(gameDir_, 5);
            o.server = server_->Url();
            session_ = std::make_unique<ScriptSession>(o, out_, err_);
        }
        return *session_;
    }
    // Ends the running game; the next Run starts another on the same folder.
    void Close() { session_.reset(); }
    // Frames until `done`, bounded (ten seconds of a busy machine).
    bool FramesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) {
                return true; // asked once: what it reads may change between two asks
            }
            Run("frames 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The game's own record of its events: how many, and how many are still unsent.
    std::pair<int, int> Kept() {
        std::vector<LocalAnalytics::Row> rows;
        std::string error;
        EXPECT_TRUE(LocalAnalytics::ReadAll(AnalyticsDatabasePath(gameDir_), rows, error)) << error;
        int unsent = 0;
        for (const auto& r : rows) {
            unsent += !r.sent;
        }
        return {static_cast<int>(rows.size()), unsent};
    }
    std::vector<json> Exported() {
        auto r = server_->Admin("GET", "/export/events?since=0");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        std::vector<json> lines;
        std::istringstream in(r ? r->body : "");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                lines.push_back(json::parse(line));
            }
        }
        return lines;
    }

    std::string serverDir_, gameDir_;
    std::unique_ptr<StudioServer> server_;
};

TEST_F(ServerSession, AValueChangedOnTheServerReachesTheNextStart) {
    auto s = Run("until remote.replay_number 5 1\nstate");
    ASSERT_EQ(s.size(), 1u) << err_.str();
    Close();
    auto r = server_->Admin("POST", "/api/config", {{"values", {{"replay_number", 9}}}});
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    s = Run("until remote.replay_number 9 1\nstate");
    ASSERT_EQ(s.size(), 1u) << err_.str();
    EXPECT_EQ(s[0]["remote"]["replay_number"], "9");
}

TEST_F(ServerSession, EveryEventLandsOnceEvenWhenItsBatchIsSentAgain) {
    Run("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\npress pause\nwait 0.3\n"
        "press home\nwait 1");
    ASSERT_TRUE(FramesUntil([&] {
        const auto [all, unsent] = Kept();
        return all > 0 && unsent == 0;
    })) << "the events were not all taken";
    Close();
    const int first = Kept().first;

    // As if every answer had been lost on the way back: the next start sends it all again.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(AnalyticsDatabasePath(gameDir_).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE analytics_events SET sent = 0;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Run("until scene Gameplay\nwait 1");
    // The new start's own events written, and everything posted.
    ASSERT_TRUE(FramesUntil([&] {
        const auto [all, unsent] = Kept();
        return all > first && unsent == 0;
    })) << err_.str();
    Close();
    EXPECT_GT(Kept().first, first) << "the second start logged nothing";

    // Every event the game holds as sent is on the server, each once; nothing else is.
    std::vector<LocalAnalytics::Row> rows;
    std::string error;
    ASSERT_TRUE(LocalAnalytics::ReadAll(AnalyticsDatabasePath(gameDir_), rows, error)) << error;
    std::map<std::int64_t, int> stored;
    std::string id;
    ASSERT_TRUE(LoadOrMakeInstallId(gameDir_, id, error)) << error;
    for (const auto& l : Exported()) {
        EXPECT_EQ(l["install"], id) << l.dump();
        ++stored[l["id"].get<std::int64_t>()];
    }
    std::map<std::int64_t, const LocalAnalytics::Row*> kept;
    for (const auto& r : rows) {
        kept[r.id] = &r;
    }
    for (const auto& [eventId, times] : stored) {
        EXPECT_EQ(times, 1) << "event " << eventId << " was stored " << times << " times";
        EXPECT_TRUE(kept.count(eventId)) << "event " << eventId << " is no event of the game";
    }
    for (const auto& r : rows) {
        if (r.sent) {
            EXPECT_TRUE(stored.count(r.id)) << r.record.name << " was marked sent but not stored";
        }
    }
}

TEST_F(ServerSession, APushReachesARunningGameAndTheNextOneALaterStart) {
    const std::string line = "Received a new message from: ";
    std::vector<std::string> log;
    auto heard = [&](const std::string& from) {
        const auto states = Run("state"); // kept: a range over a temporary's element dangles
        for (const auto& l : states.at(0)["log"]) {
            log.push_back(l);
        }
        return std::find(log.begin(), log.end(), line + from) != log.end();
    };
    // The game is listening once it has asked the server (a new install asks "from now").
    Run("until scene Gameplay");
    ASSERT_TRUE(FramesUntil([&] { return std::filesystem::exists(PushLastPath(gameDir_)); }));
    auto r = server_->Admin("POST", "/api/push", {{"from", "Kelv Studio"}, {"text", "Hello"}});
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    ASSERT_TRUE(FramesUntil([&] { return heard("Kelv Studio"); }))
        << json(log).dump() << err_.str();
    Close();

    r = server_->Admin("POST", "/api/push", {{"from", "Night Shift"}, {"text", "While away"}});
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    log.clear();
    Run("until scene Gameplay");
    ASSERT_TRUE(FramesUntil([&] { return heard("Night Shift"); })) << json(log).dump();
    EXPECT_EQ(std::count(log.begin(), log.end(), line + "Kelv Studio"), 0)
        << "a message was handed over twice";
}

} // namespace
} // namespace kb::test
