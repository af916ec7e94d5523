// Answers placed in game time by the script command `net delay`, against a server on 127.0.0.1
// that answers at once: the loading screen's and the promotion's timing edges as a script plays
// them.
#include "harness/SessionFixture.h"
#include "support/LoopbackServer.h"
#include "support/PictureFiles.h"
#include "support/Sessions.h"
#include "support/StateLines.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace kb::test {
namespace {

using nlohmann::json;

class NetDelay : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        objects_["promo/one.png"] = PictureBytes(PictureKind::Png, 450, 188);
        objects_["promo/two.png"] = PictureBytes(PictureKind::Png, 450, 289);
        objects_["promo/three.png"] = PictureBytes(PictureKind::Png, 300, 125);
        server_.server().Get("/config", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(json{{"image_small1", "promo/one.png"},
                                 {"image_big", "promo/two.png"},
                                 {"image_small2", "promo/three.png"},
                                 {"imgurl_small1", "https://games.example/one"},
                                 {"imgurl_big", "https://games.example/two"},
                                 {"imgurl_small2", "https://games.example/three"},
                                 {"banner", "2"}}
                                .dump(),
                            "application/json");
        });
        server_.server().Get(R"(/storage/(.*))",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 auto it = objects_.find(req.matches[1]);
                                 if (it == objects_.end()) {
                                     res.status = 404;
                                     return;
                                 }
                                 res.set_content(it->second, "image/png");
                             });
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override {
        SessionFixture::TearDown();
        server_.Stop();
    }
    ScriptSession& Current() override {
        if (!session_) {
            Options o = HeadlessOptions(dir_, 5);
            o.remoteConfig = server_.Url("/config");
            o.storageBase = server_.Url("/storage/");
            session_ = std::make_unique<ScriptSession>(o, out_, err_);
        }
        return *session_;
    }
    // The states of every frame up to `seconds` of game time.
    std::vector<json> StatesTo(double seconds) {
        std::vector<json> states;
        while (states.empty() || states.back()["time"].get<double>() + 1e-6 < seconds) {
            states.push_back(Run("frames 1\nstate").back());
        }
        return states;
    }
    LoopbackServer server_;
    std::map<std::string, std::string> objects_;
};

// The second start of an install, inside the promotion's window.
constexpr const char* kSecondStart =
    "kv set tutorial int 1\nkv set data string {\"openGameCount\":1}\n";

TEST_F(NetDelay, ValuesAtThreeSecondsAndPicturesTwoSecondsLaterShowThePopup) {
    // The fetch goes out in the third frame. Lookups 0.6 s after the values, then the three
    // downloads one after another, 0.6 s each, each decoded on the picture worker and handed back
    // a few frames later: the last is placed at about 5.75 s, inside the six seconds.
    Run(std::string(kSecondStart) + "net delay /config 3\nnet delay /storage/promo/ 0.6");
    const auto states = StatesTo(6.5);
    EXPECT_NEAR(FirstTime(states, "/promo/isLoaded", true), 3.05, 2.5 / 60);
    const double shownAt = FirstTime(states, "/promo/shown", true);
    EXPECT_NEAR(shownAt, 5.75, 0.1);
    EXPECT_EQ(states.back()["promo"]["count"], 3);
    EXPECT_TRUE(states.back()["lockScreen"]);
    EXPECT_NEAR(FirstTime(states, "/scene", "Gameplay"), shownAt, 2.5 / 60);
    EXPECT_TRUE(err_.str().empty()) << err_.str();
}

TEST_F(NetDelay, ValuesAtFourSecondsAndTheLastPictureAtSixAndAHalfFillTheWidgetsWithoutAPopup) {
    // As above, a second later: the last picture is placed at about 6.75 s, past the six seconds.
    Run(std::string(kSecondStart) + "net delay /config 4\nnet delay /storage/promo/ 0.6");
    const auto states = StatesTo(7.5);
    EXPECT_NEAR(FirstTime(states, "/promo/isLoaded", true), 4.05, 2.5 / 60);
    EXPECT_EQ(FirstTime(states, "/promo/shown", true), -1);
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 6.05, 2.5 / 60);
    EXPECT_NEAR(FirstTime(states, "/promo/count", 3), 6.75, 0.1);
    EXPECT_EQ(states.back()["promo"]["pictures"],
              json::parse("[[450, 188], [450, 289], [300, 125]]"))
        << "placed all the same";
    EXPECT_FALSE(states.back()["lockScreen"]);
}

TEST_F(NetDelay, ValuesAfterTheTwoSecondsLetTheGameInAtTwoSecondsOnTheDefaults) {
    // A start past the promotion's window: only the two seconds hold the game.
    Run("kv set crosspromotion int 4\nkv set data string {\"openGameCount\":9}\n"
        "net delay /config 2.5");
    const auto states = StatesTo(3);
    const double switchAt = FirstTime(states, "/scene", "Gameplay");
    EXPECT_NEAR(switchAt, 2.0, 3.5 / 60);
    for (const json& s : states) {
        if (s["time"].get<double>() < 2.5) {
            EXPECT_FALSE(s["promo"]["isLoaded"]) << s["time"];
        }
    }
    // The banner was chosen at the switch, on the built-in "banner" 0.
    EXPECT_EQ(states.back()["ads"]["banner"]["network"], "primary");
    EXPECT_NEAR(FirstTime(states, "/promo/isLoaded", true), 2.55, 2.5 / 60);
    EXPECT_EQ(states.back()["remote"]["banner"], "2") << "the values came after all";
}

TEST_F(NetDelay, TheLatestMatchingLineWinsAndZeroClearsIt) {
    // Values at 1 s (the second line wins over the first for the same address), then cleared
    // for the next start, whose values come at once.
    Run("net delay 127.0.0.1 3\nnet delay /config 1");
    auto states = StatesTo(1.5);
    EXPECT_NEAR(FirstTime(states, "/promo/isLoaded", true), 1.05, 2.5 / 60);
    Run("net delay /config 0\nnet delay 127.0.0.1 0\nrelaunch");
    states = StatesTo(0.2);
    EXPECT_NEAR(FirstTime(states, "/promo/isLoaded", true), 0.0, 4.5 / 60);
    Run("net delay /config x\nnet delay /config -1\nnet delay /config");
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
}

} // namespace
} // namespace kb::test
