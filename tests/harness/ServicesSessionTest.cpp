// The services as a scripted session sees them: what starts when, what reaches a server, which
// events are logged, kept and posted.
#include "engine/Log.h"
#include "engine/Settings.h"
#include "game/DataLoader.h"
#include "harness/SessionFixture.h"
#include "support/LoopbackServer.h"
#include "support/SavedGames.h"
#include "support/Sessions.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kb::test {
namespace {

using nlohmann::json;

// The options and settings are fields so that a test can change them before its first Run, which
// is when the session is built from them. The session is handed a pointer to settings_, so it must
// be gone before this fixture's fields are destroyed. SessionFixture::TearDown sees to that by
// resetting session_.
class ServicesSession : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Read anew for every test, because googletest builds a fixture object for each one. A
        // time-out or address set in one test therefore doesn't reach the next.
        settings_ = Settings::Load(ContentDir() + "/settings.json");
    }
    ScriptSession& Current() override { return Session(); }
    ScriptSession& Session() {
        // Built once and then reused, so several Run calls in a test drive the same session. After
        // session_.reset() the next line builds another from the same options.
        if (!session_) {
            options_.headless = true;
            options_.dataDir = dir_;
            options_.seed = 7;
            session_ = std::make_unique<ScriptSession>(options_, out_, err_);
            // Set before the first script line runs, so that a test's own time-outs and collector
            // address are in place when that line is carried out.
            session_->app().services().settings = &settings_;
            // No ad fills: these tests follow the services' events, not the ads'.
            SetAdsFill(*session_, false);
        }
        return *session_;
    }
    // Counts the log lines that begin with the prefix: rfind with position 0 can only match at the
    // start, and each match adds one. Lines with a varying tail can be counted this way, such as
    // "Fetch throttled until" followed by a time.
    static int Count(const json& log, const std::string& prefix) {
        int n = 0;
        for (const auto& l : log) {
            n += l.get<std::string>().rfind(prefix, 0) == 0;
        }
        return n;
    }

    Options options_;
    Settings settings_;
};

// The server takes the connection and stays silent, so the start has to go on with the values it
// already has while the fetch runs into its own time-out.
TEST_F(ServicesSession, AServerThatNeverAnswersCostsOnlyTheTwoSeconds) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    options_.remoteConfig = silent.Url();
    // Shorter than the two seconds the start takes, as the failed fetch is expected in the log of
    // the state printed right after the scene is reached.
    settings_.httpTotalTimeoutSeconds = 0.5;
    // No promotion is due (its own wait for the values is a test of its own).
    const auto s = Run("kv set crosspromotion int 4\nuntil scene Gameplay\nstate\n");
    ASSERT_EQ(s.size(), 1u);
    // The tolerance is three and a half sixtieths of a second, about 0.058, so a start between
    // roughly 1.94 and 2.06 seconds passes. Waiting out even the shortened time-out on top would
    // give about 2.5 and fail.
    EXPECT_NEAR(s[0]["time"].get<double>(), 2.0, 3.5 / 60);
    EXPECT_EQ(s[0]["remote"]["replay_number"], "5");
    EXPECT_EQ(s[0]["services"]["haveDependency"], true);
    EXPECT_EQ(Count(s[0]["log"], "Fetching data..."), 1);
    // The time-out ends the fetch as an error; the loading screen waited for nothing.
    EXPECT_EQ(Count(s[0]["log"], "Fetch failed for unknown reason"), 1) << s[0]["log"].dump();
    EXPECT_EQ(s[0]["loading"]["isLoad"], true);
    // Shows that a connection was really made. Without this check a fetch that never left the game
    // could pass for one that timed out.
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_TRUE(err_.str().empty()) << err_.str();
}

// The server here is up and would answer with 9, so zero hits and a value still at 5 come from the
// backend being unavailable and not from a dead address.
TEST_F(ServicesSession, UnavailableBackendReachesNoServerAndLogsNoEvent) {
    LoopbackServer server;
    // Atomic because the handler runs on the server's thread while the test reads the count on its
    // own.
    std::atomic<int> hits{0};
    server.server().Get("/config", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(R"({"replay_number": 9})", "application/json");
    });
    ASSERT_TRUE(server.Start());
    options_.remoteConfig = server.Url("/config");
    options_.backendAvailable = false;
    const auto s = Run("until scene Gameplay\nframes 1\npress skip\nwait 1.5\npress pause\n"
                       "wait 0.3\npress home\nwait 1\nstate\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(s[0]["services"]["haveDependency"], false);
    // All five services still start without the backend, and the comparison holds them to this
    // order as well.
    EXPECT_EQ(
        s[0]["services"]["started"],
        json::parse(
            R"(["KelvRemoteConfig","KelvAnalytics","KelvAdsManager","KelvCrossPromotion","KelvMessage"])"));
    EXPECT_EQ(s[0]["events"], json::array());
    // Neither key may exist at all: a start without the backend doesn't count as a login day, so
    // it leaves nothing for a later start to compare with.
    EXPECT_FALSE(s[0]["kv"].contains("lastLogin"));
    EXPECT_FALSE(s[0]["kv"].contains("logCount"));
    EXPECT_EQ(s[0]["remote"]["replay_number"], "5");
    // The first count says that the failure is logged exactly once, the second that this one line
    // also gives the status. Together they rule out a second line with another status.
    EXPECT_EQ(Count(s[0]["log"], "Could not resolve all Varlo dependencies: "), 1);
    EXPECT_EQ(Count(s[0]["log"], "Could not resolve all Varlo dependencies: UnavailableDisabled"),
              1);
}

// The script waits for the fetched 9 before it goes on to the scene. Since 9 differs from the 5 a
// game has without an answer, the wait can't be met by the old value.
TEST_F(ServicesSession, LoopbackValuesArriveAndEventsFollowWhatThePlayerDoes) {
    LoopbackServer server;
    server.server().Get("/config", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"replay_number": 9, "ads_network": "nimbus"})", "application/json");
    });
    ASSERT_TRUE(server.Start());
    options_.remoteConfig = server.Url("/config");
    const auto s = Run("clock set 2026-06-01T12:00:00\nuntil remote.replay_number 9 1\n"
                       "until scene Gameplay\nframes 1\npress skip\nwait 1.5\npress pause\n"
                       "wait 0.3\npress replay\nwait 1.5\npress pause\nwait 0.3\npress home\n"
                       "wait 1\nstate\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(err_.str().empty()) << err_.str();
    EXPECT_EQ(s[0]["remote"]["ads_network"], "nimbus");
    // The replay button and the home button each close the menu they sit in: a second "Pause".
    EXPECT_EQ(Names(s[0]["events"]), (std::vector<std::string>{"Skip_Tutorial", "Pause", "Replay",
                                                               "Pause", "Pause", "Home"}));
    for (const auto& e : s[0]["events"]) {
        EXPECT_EQ(e["params"], json::array()) << e.dump();
    }
}

// Each case restores a game at 5000 that one drop ends at 5001. Against a stored best of 4000 that
// is a new best and "HighScore" is due; against 6000 it isn't.
TEST_F(ServicesSession, AGameOverWithANewBestReportsInItsOrder) {
    // The top bar raises the best while it counts the restored 5000 up: "HighScore" goes by the
    // best as it stood when the game started, whether or not the count-up overtook it first.
    struct Case {
        const char* what;
        int storedBest;
        // Script line run between reaching the scene and the drop. It decides how far the count-up
        // has come: two frames leave it below the old best, three seconds take it past.
        const char* beforeDrop;
        bool highScore;
    };
    const Case cases[] = {
        {"drop before the count-up passes the old best", 4000, "frames 2", true},
        {"drop after the count-up passed the old best", 4000, "wait 3", true},
        {"a best the game does not reach", 6000, "wait 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session is closed before its folder is deleted, and both are new for each case.
        // "First_GameOver" is expected in every case, which only holds if nothing remains of the
        // game over before it.
        session_.reset();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto s = Run("kv set tutorial int 1\nkv set bestscore int " +
                           std::to_string(c.storedBest) + "\nkv set data string " +
                           OneDropFromGameOver(5000, 4000) + "\nuntil scene Gameplay\n" +
                           c.beforeDrop + "\ndrag 0 0 0\nuntil gameState GAMEOVER 1\nstate\n");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_TRUE(err_.str().empty()) << err_.str();
        ASSERT_EQ(s[0]["gameState"], "GAMEOVER");
        if (c.highScore) {
            EXPECT_EQ(s[0]["best"], 5001);
        }
        const json over = json::parse(R"([{"name":"Game_Over","params":[["Score",5001]]},
                                  {"name":"First_GameOver","params":[]}])");
        json expected = json::array();
        if (c.highScore) {
            expected.push_back(json::parse(R"({"name":"HighScore","params":[["Point",5001]]})"));
        }
        for (const auto& e : over) {
            expected.push_back(e);
        }
        // Only the three events under test are kept, in the order they were logged, so that other
        // events of the session can't upset the comparison.
        json events = json::array();
        for (const auto& e : s[0]["events"]) {
            if (e["name"] == "HighScore" || e["name"] == "Game_Over" ||
                e["name"] == "First_GameOver") {
                events.push_back(e);
            }
        }
        EXPECT_EQ(events, expected);
    }
}

// The end of the throttling has to outlive a relaunch. After the 429 one restart comes at once and
// another after the clock moves on 100 seconds, both inside the 120, so the server still counts
// one request.
TEST_F(ServicesSession, AThrottledFetchAsksNothingAgainUntilItsEndAcrossStarts) {
    LoopbackServer server;
    std::atomic<int> hits{0};
    server.server().Get("/config", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.status = 429;
        res.set_header("Retry-After", "120");
    });
    ASSERT_TRUE(server.Start());
    options_.remoteConfig = server.Url("/config");
    auto s = Run("kv set crosspromotion int 4\nuntil scene Gameplay\nstate\nrelaunch\n"
                 "until scene Gameplay\nclock advance 100\nrelaunch\nuntil scene Gameplay\nstate");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(hits.load(), 1) << "the two restarts within the 120 s asked nothing";
    EXPECT_EQ(Count(s[1]["log"], "Fetch throttled until"), 2);
    // Another 30 seconds make 130 since the throttled answer, past its 120, so this start is the
    // first one allowed to ask again.
    Run("clock advance 30\nrelaunch\nuntil scene Gameplay");
    EXPECT_EQ(hits.load(), 2) << "past the end the next start asks again";
    server.Stop();
}

TEST_F(ServicesSession, TheBuildsOwnConfigurationKeepsNoStartWaitingForAPromotion) {
    // The build's own remote configuration names no pictures: no start of the promotion's
    // window (the second to the fifth) may wait out the promotion's six seconds for them.
    for (int start = 1; start <= 6; ++start) {
        // Each start is saved (the app goes to the background) before the next one.
        const auto s = Run(std::string(start == 1 ? "kv set tutorial int 1\n" : "relaunch\n") +
                           "until scene Gameplay 10\nstate\nwait 0.5\napp pause\napp resume\n");
        ASSERT_EQ(s.size(), 1u) << "start " << start;
        EXPECT_NEAR(s[0]["time"].get<double>(), 2.0, 3.5 / 60) << "start " << start;
        EXPECT_EQ(s[0]["promo"]["shown"], false) << "start " << start;
        EXPECT_EQ(s[0]["remote"]["image_big"], "") << "start " << start;
        // The stored count trails the start by one: the first start shows 0, the sixth 5. Seeing
        // it rise also proves that each relaunch picked up what the one before had saved.
        EXPECT_EQ(s[0]["kv"]["crosspromotion"], start - 1) << "start " << start;
    }
    EXPECT_TRUE(err_.str().empty()) << err_.str();
}

// Walks one install through six starts by moving the device's clock. The events compared are those
// of the current start alone: the fourth step expects just "Login_Two_Days", although
// "Login_One_Day" was logged a step earlier.
TEST_F(ServicesSession, ReturnDaysCountAcrossRelaunches) {
    struct Step {
        const char* clock; // where the device's clock is put before the relaunch
        std::vector<std::string> events;
        int count;
    };
    // The count goes up on a start whose date differs from the last one, by however many days, and
    // only counts 1 and 2 have an event. The fifth step shows that the same month and day a year
    // later doesn't count, so it stays at 2 until April makes it 3.
    const std::vector<Step> steps = {
        {"2026-03-10T09:00:00", {}, 0},                 // the very first start
        {"2026-03-10T21:30:00", {}, 0},                 // same day
        {"2026-03-11T08:00:00", {"Login_One_Day"}, 1},  // next day
        {"2026-03-15T08:00:00", {"Login_Two_Days"}, 2}, // a third day, not the next
        {"2027-03-15T10:00:00", {}, 2},                 // a year later on the same date
        {"2027-04-01T10:00:00", {}, 3},                 // later days only count
    };
    bool first = true;
    for (const Step& step : steps) {
        // The clock is moved before the relaunch so that the new start already sees the new date.
        // The state is printed once KelvAnalytics stands at index 1 of the started list, which is
        // when the login has been recorded.
        const std::string script = std::string("clock set ") + step.clock + "\n" +
                                   (first ? "" : "relaunch\n") +
                                   "until services.started.1 KelvAnalytics 1\nstate\n";
        first = false;
        const auto s = Run(script);
        ASSERT_EQ(s.size(), 1u) << step.clock;
        EXPECT_EQ(Names(s[0]["events"]), step.events) << step.clock;
        EXPECT_EQ(s[0]["kv"]["logCount"], step.count) << step.clock;
        const std::string last = s[0]["kv"]["lastLogin"];
        // Thirteen characters reach to the hour, as in "2026-03-10T09", which leaves room for the
        // clock to run on a little after it is set.
        EXPECT_EQ(last.substr(0, 13), std::string(step.clock).substr(0, 13)) << step.clock;
        EXPECT_EQ(last, s[0]["clock"]) << "lastLogin is the start's moment";
    }
}

TEST_F(ServicesSession, EventsArePostedAndKeptWhileTheCollectorIsDown) {
    LoopbackServer collector;
    // Guards batches, which the handler fills on the server's thread and the test reads on its
    // own.
    std::mutex m;
    std::vector<json> batches;
    std::atomic<bool> down{false};
    collector.server().Post("/collect", [&](const httplib::Request& req, httplib::Response& res) {
        // A refused batch is answered before anything is recorded, so batches holds only what was
        // accepted with a 200.
        if (down) {
            res.status = 503;
            return;
        }
        std::lock_guard<std::mutex> lock(m);
        batches.push_back(json::parse(req.body));
        // The header is stored inside the batch's JSON so that body and header can later be
        // checked side by side.
        batches.back()["header"] = req.get_header_value("X-Install-Id");
        res.status = 200;
    });
    ASSERT_TRUE(collector.Start());
    settings_.analyticsCollectorUrl = collector.Url("/collect");
    settings_.analyticsRetrySeconds = 0.2;
    auto posted = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& b : batches) {
            for (const auto& e : b["events"]) {
                if (e["name"] == name) {
                    return true;
                }
            }
        }
        return false;
    };
    // Runs a frame and then sleeps, up to 500 times, because the game needs frames to handle
    // answers and the network needs real time. The caller must not hold m here: the handler and
    // posted() both lock it.
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            Run("frames 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // Reads the database on disk and gives one of three answers: no value when the event isn't
    // written yet, false when it is kept but unsent, true once it is marked sent.
    auto sent = [&](const std::string& name) {
        std::vector<LocalAnalytics::Row> rows;
        std::string error;
        EXPECT_TRUE(LocalAnalytics::ReadAll(AnalyticsDatabasePath(dir_), rows, error)) << error;
        for (const auto& r : rows) {
            if (r.record.name == name) {
                return std::optional<bool>(r.sent);
            }
        }
        return std::optional<bool>();
    };
    Run("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\npress pause\n");
    ASSERT_TRUE(waitFor([&] { return posted("Pause"); }))
        << "the event never reached the collector";
    {
        std::lock_guard<std::mutex> lock(m);
        const json& e = batches.back()["events"].back();
        EXPECT_EQ(e["kind"], "event");
        EXPECT_EQ(e["params"], json::array());
        // The install's id, kept in the data folder, names each batch in its body and header.
        std::string id, error;
        ASSERT_TRUE(LoadOrMakeInstallId(dir_, id, error)) << error;
        for (const json& b : batches) {
            EXPECT_EQ(b["install"], id);
            EXPECT_EQ(b["header"], id);
        }
    }
    // A separate wait, because the collector has the batch before the game has handled the answer
    // to it. An event not yet in the database compares unequal to true, so the wait simply goes
    // on.
    ASSERT_TRUE(waitFor([&] { return sent("Pause") == true; }));

    // Switched only after "Pause" is marked sent, so that its answer can't be caught by the
    // outage.
    down = true;
    Run("wait 0.3\npress home\n");
    ASSERT_TRUE(waitFor([&] { return sent("Home").has_value(); })) << "the event was not kept";
    // Longer than the retry wait of 0.2 seconds set above, so the event has to stay unsent through
    // the time in which it would be tried again.
    Run("wait 0.5");
    EXPECT_EQ(sent("Home"), false) << "marked sent without a 2xx answer";
    EXPECT_FALSE(posted("Home"));
    down = false;
    ASSERT_TRUE(waitFor([&] { return posted("Home"); })) << "the kept event was never sent";
    EXPECT_TRUE(waitFor([&] { return sent("Home") == true; }));
}

} // namespace
} // namespace kb::test
