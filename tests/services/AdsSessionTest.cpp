// The ad policy and both network adapters, driven through scripted sessions on the local test
// networks, with the remote values served from a file.
#include "engine/Canvas.h"
#include "engine/Log.h"
#include "game/DataLoader.h"
#include "harness/SessionFixture.h"
#include "support/SavedGames.h"
#include "support/Sessions.h"
#include "ui/RatePopup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kb::test {
namespace {

using nlohmann::json;

// Plays scripted sessions of the whole game against local test networks and checks when ads load,
// show, close and count clicks. A test passes its remote values to Session, sends commands through
// Run and reads the JSON states they print; waits that run out are reported in err_. A test
// covering several cases drops the session and deletes its data folder before the next one, so
// saved values do not carry over. Session has to be called with the wanted values before anything
// else starts one with defaults.
class AdsSession : public SessionFixture {
  protected:
    // Starts a session whose remote configuration answers these values.
    ScriptSession& Session(const json& remote = json::object()) {
        // The values count just for the call that creates the session; while one exists the
        // argument is ignored, so a test resets session_ before passing new ones.
        if (!session_) {
            const std::string file = dir_ + "/remote.json";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the session is created and can read it.
            std::ofstream(file) << remote.dump();
            Options o = HeadlessOptions(dir_ + "/data", 3);
            o.remoteConfig = "file://" + file;
            session_ = std::make_unique<ScriptSession>(o, out_, err_);
        }
        return *session_;
    }
    // The game-over popup opened with its ad flag (home through the menu), then closed again.
    json Occasion() {
        // The 0.2 s after the popup opens leave the ad policy time to react, so the returned state
        // already tells whether an interstitial came up.
        Run("press pause\nwait 0.3\npress home\nuntil popups.gameover true 3\nwait 0.2");
        return State();
    }
    void BackToPlay() { Run("wait 2.2\npress play\nwait 0.5"); }
    // Hands the fixture the running session, or starts one with no remote values if the test has
    // not begun its own.
    ScriptSession& Current() override { return Session(); }
};

// Marks the tutorial as done before the gameplay scene arrives, so play begins directly. The
// closing newline lets a test append further commands to the string.
constexpr const char* kToGame = "kv set tutorial int 1\nuntil scene Gameplay\nwait 2.2\n";

TEST_F(AdsSession, InterstitialFromTheSecondOccasionAndTheNextLoadWhenItCloses) {
    // With a threshold of 2 the first occasion counts 1 and falls short, and the second reaches 2
    // and shows the ad.
    Session(json{{"show_fullscreen_after", "2"}});
    Run(kToGame);
    json s = Occasion();
    EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null()) << "the first: replayCount 1";
    EXPECT_TRUE(s["ads"]["interstitial"]["loaded"]);
    BackToPlay();
    s = Occasion();
    EXPECT_EQ(s["ads"]["interstitial"]["showing"], "primary");
    EXPECT_TRUE(s["ads"]["leaveAd"]) << "set before the ad opened";
    EXPECT_TRUE(Session().app().world().appPaused()) << "the ad takes the app to the background";
    EXPECT_EQ(Names(s["events"]).back(), "paid_ad_impression");
    // Read while the ad is still open, so the comparison after closing counts exactly the one load
    // that closing starts.
    const int loads = s["ads"]["loads"]["primary"];
    s = Run("press ad-close\nstate")[0];
    EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
    EXPECT_FALSE(Session().app().world().appPaused());
    EXPECT_FALSE(s["ads"]["leaveAd"]) << "the return clears it";
    EXPECT_TRUE(s["ads"]["interstitial"]["requesting"]) << "Admob preloads the next at once";
    EXPECT_EQ(s["ads"]["loads"]["primary"], loads + 1);
}

// The back key over a full-screen ad closes the ad, as the networks' own ads do, and never
// reaches the game: the game-over panel under it stays and the game goes on.
TEST_F(AdsSession, TheBackKeyOverAnInterstitialClosesItAndNothingElse) {
    for (const char* network : {"admob", "nimbus"}) {
        SCOPED_TRACE(network);
        session_.reset();
        line_ = 0;
        // Removed after the old session is gone, so the next one starts as a fresh install and its
        // occasions count from the beginning.
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"show_fullscreen_after", "2"}, {"ads_network", network}});
        Run(kToGame);
        Occasion();
        BackToPlay();
        Occasion();
        ASSERT_NE(Session().app().ads().interstitialShown(), nullptr) << "an interstitial is up";
        const auto after = Run("back\nstate\nwait 1\nstate");
        // Both states must have been printed: had the key ended the game, the script would have
        // stopped before the second.
        ASSERT_EQ(after.size(), 2u) << "the session went on";
        EXPECT_EQ(Session().app().ads().interstitialShown(), nullptr);
        EXPECT_FALSE(Session().app().world().appPaused());
        // The second state is taken a second after the key, which also catches a delayed reaction
        // by the popup or the menu.
        EXPECT_EQ(after[1]["popups"]["gameover"], true) << "the panel under the ad stays";
        EXPECT_EQ(after[1]["menuOut"], false);
        EXPECT_FALSE(Session().app().world().quitRequested());
    }
}

TEST_F(AdsSession, RemoteSwitchOffHoldsForThisBuildOnly) {
    // The switch applies when version_code equals this build's own code. Here 28 matches and turns
    // the ads off, while 27 leaves banner and interstitial working.
    for (const auto& [version, adsOn] :
         std::vector<std::pair<const char*, bool>>{{"28", false}, {"27", true}}) {
        SCOPED_TRACE(version);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        line_ = 0;
        Session(json{
            {"turn_off_ad", "true"}, {"version_code", version}, {"show_fullscreen_after", "1"}});
        Run(kToGame);
        json s = Occasion();
        EXPECT_EQ(s["ads"]["banner"]["shown"], adsOn);
        EXPECT_EQ(s["ads"]["interstitial"]["showing"].is_null(), !adsOn);
    }
}

TEST_F(AdsSession, NetworkChoiceFollowsTheExactRemoteText) {
    struct Case {
        const char* value;
        const char* adType;
        bool preloads;
    };
    // The match is exact and case matters: "nimbus" selects Nimbus, but "Nimbus", "Both" and an
    // empty value all fall back to Admob. Of the three networks, Admob is the one with an
    // interstitial loaded by the time the gameplay scene is up.
    for (const Case& c : std::vector<Case>{{"admob", "Admob", true},
                                           {"nimbus", "Nimbus", false},
                                           {"Nimbus", "Admob", true},
                                           {"Both", "Admob", true},
                                           {"", "Admob", true},
                                           {"facebook", "Facebook", false}}) {
        SCOPED_TRACE(c.value);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"ads_network", c.value}});
        // The remote answer arrives before the gameplay scene; no banner is asked for yet.
        const json s = Run("until scene Gameplay\nstate")[0];
        EXPECT_EQ(s["ads"]["adType"], c.adType);
        EXPECT_EQ(s["ads"]["interstitial"]["loaded"], c.preloads);
    }
}

TEST_F(AdsSession, WithoutPreloadingOccasionsAlternateBetweenALoadAndAShow) {
    // A threshold of 0 makes the first occasion eligible already, so whether an ad appears depends
    // on nothing but whether one is loaded.
    Session(json{{"ads_network", "facebook"}, {"show_fullscreen_after", "0"}});
    Run(kToGame);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const json s = Occasion();
        // Occasions 0 and 2 find nothing loaded and start a load; 1 and 3 show what the one before
        // fetched. Closing the ad starts no new load, or occasion 2 would show one too.
        const bool shows = i % 2 == 1;
        EXPECT_EQ(s["ads"]["interstitial"]["showing"].is_null(), !shows);
        EXPECT_EQ(s["ads"]["interstitial"]["requesting"], !shows) << "a load starts instead";
        if (shows) {
            Run("press ad-close");
        }
        BackToPlay();
    }
}

TEST_F(AdsSession, BannerNetworkFromTheRemoteValueSitsAtTheBottomWithTrAboveIt) {
    // Just "2" picks the second network; "0", "1" and the out-of-range "3" all give the primary.
    for (const auto& [value, network] : std::vector<std::pair<const char*, const char*>>{
             {"2", "second"}, {"0", "primary"}, {"1", "primary"}, {"3", "primary"}}) {
        SCOPED_TRACE(value);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"banner", value}});
        const json s = Run(std::string(kToGame) + "state")[0];
        EXPECT_EQ(s["ads"]["banner"]["network"], network);
        EXPECT_TRUE(s["ads"]["banner"]["shown"]);
        // The local banners are 168 pixels of 1920; either network puts tr on its edge.
        EXPECT_EQ(s["ads"]["banner"]["trY"], -4.075);
    }
}

TEST_F(AdsSession, BannerThatFailsToFillTakesTrOffScreenWithoutRetrying) {
    Session();
    // Filling is switched off before the scene is reached, so the first banner load already fails.
    // The extra three seconds would let a retry show up as a third load.
    const json s = Run(std::string("ads fill primary banner off\n") + kToGame + "wait 3\nstate")[0];
    EXPECT_FALSE(s["ads"]["banner"]["shown"]);
    EXPECT_TRUE(s["ads"]["banner"]["failed"]);
    EXPECT_EQ(s["ads"]["banner"]["trY"], -10.0);
    EXPECT_EQ(s["ads"]["loads"]["primary"], 2) << "one banner load and one interstitial preload";
}

TEST_F(AdsSession, ReturnToTheAppAfterBeingAway) {
    struct Case {
        const char* switchApp;
        int away;
        bool interstitial;
    };
    // The limit is inclusive: with 5 configured, 4 seconds away shows nothing and exactly 5 shows
    // the ad. With the switch at "0" even 600 seconds do not.
    for (const Case& c : std::vector<Case>{{"1", 4, false}, {"1", 5, true}, {"0", 600, false}}) {
        SCOPED_TRACE(std::to_string(c.away) + " s, switch " + c.switchApp);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"show_fullscreen_after", "0"},
                     {"switchapp_fullscreen", c.switchApp},
                     {"switchapp_fullscreen_after", "5"}});
        Run(kToGame);
        const json s = Run("app pause\nclock advance " + std::to_string(c.away) +
                           "\napp resume\nwait 0.1\nstate")[0];
        EXPECT_EQ(s["ads"]["interstitial"]["showing"].is_null(), !c.interstitial);
        EXPECT_FALSE(session_->app().records()->dataSave->lastLogin.empty())
            << "the pause stamped the record";
    }
}

TEST_F(AdsSession, ReturnWhileTheLoadingScreenIsUpShowsNoInterstitial) {
    Session(json{{"show_fullscreen_after", "0"}});
    // The record is loaded and an interstitial preloaded by then; only the scene is missing.
    const json s = Run("until ads.interstitial.loaded true 2\napp pause\nclock advance 60\n"
                       "app resume\nframes 1\nstate")[0];
    EXPECT_EQ(s["scene"], "Loading");
    EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
}

TEST_F(AdsSession, ReturnsFromWhatTheGameOpenedShowNoInterstitialAndStampNothing) {
    struct Case {
        const char* name;
        const char* leave; // sends the player out; the app then pauses
    };
    // The interstitial case first returns after 10 seconds to bring the ad up, then taps it. It
    // needs no further pause, because an ad on screen already holds the app in the background.
    for (const Case& c :
         std::vector<Case>{{"banner tap", "press ad-banner\napp pause\n"},
                           {"interstitial", "app pause\nclock advance 10\napp resume\nwait 0.1\n"
                                            "press ad-interstitial\n"}}) {
        SCOPED_TRACE(c.name);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"show_fullscreen_after", "0"}});
        Run(kToGame);
        // An earlier pause leaves a stamp the return would find long past.
        Run("app pause\napp resume");
        Run(c.leave);
        // Stamp and saved data are read after the player has left and before the clock moves, so
        // anything the return writes shows up as a difference.
        const std::string stamp = session_->app().records()->dataSave->lastLogin;
        const std::string saved = State()["kv"]["data"];
        // Without the flag set, the checks below would not be testing a return from something the
        // game opened.
        ASSERT_TRUE(State()["ads"]["leaveAd"]);
        json s = Run("clock advance 60\napp resume\nstate")[0];
        EXPECT_FALSE(s["ads"]["leaveAd"]);
        // In the interstitial case the tapped ad may still be up after the resume. It is closed
        // first, so that an ad seen half a second later would have to be a new one.
        if (!s["ads"]["interstitial"]["showing"].is_null()) {
            s = Run("press ad-close\nstate")[0];
        }
        s = Run("wait 0.5\nstate")[0];
        EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
        EXPECT_EQ(session_->app().records()->dataSave->lastLogin, stamp) << "no stamp";
        EXPECT_EQ(s["kv"]["data"], saved) << "no save";
    }
}

// The rating popup's store link (its OK after four or five stars) leaves through the same door.
TEST_F(AdsSession, ReturnFromTheStoreLinkShowsNoInterstitialAndStampsNothing) {
    Session(json{{"show_fullscreen_after", "0"}});
    Run(kToGame);
    Run("app pause\napp resume");
    // Raises the popup's event directly, without going through the stars, so the test covers just
    // the link between scene and ad policy.
    session_->app().scene().ratePopup->onLeaveForStore.Raise();
    ASSERT_TRUE(State()["ads"]["leaveAd"]) << "the scene joins the store link to the ad policy";
    Run("app pause");
    // Taken after the pause, so the comparison at the end covers what the return itself does.
    const std::string stamp = session_->app().records()->dataSave->lastLogin;
    const std::string saved = State()["kv"]["data"];
    json s = Run("clock advance 60\napp resume\nwait 0.5\nstate")[0];
    EXPECT_FALSE(s["ads"]["leaveAd"]);
    EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
    EXPECT_EQ(session_->app().records()->dataSave->lastLogin, stamp) << "no stamp";
    EXPECT_EQ(s["kv"]["data"], saved) << "no save";
}

TEST_F(AdsSession, AdClicksAreCountedFlushedAndReportedOnTheirCounts) {
    Session();
    // A state lists the events since the one before it, so this one has to take the impression out
    // of the way or it would appear beside the first click.
    Run(std::string(kToGame) + "state"); // the banner's impression is reported here
    // Clicks 1, 3, 5 and 10 send an event; an empty entry means the click is stored in ad_click
    // and nothing is reported.
    const std::vector<const char*> expected = {"Ad_Click_1", "", "Ad_Click_3", "", "Ad_Click_5",
                                               "",           "", "",           "", "Ad_Click_10"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const json s = Run("press ad-banner\nstate")[0];
        EXPECT_EQ(s["kv"]["ad_click"], static_cast<int>(i + 1));
        EXPECT_EQ(Names(s["events"]), *expected[i] ? std::vector<std::string>{expected[i]}
                                                   : std::vector<std::string>{});
        EXPECT_EQ(s["opened"], json::array({"https://kelvgames.example/ads/test-advertiser"}));
        EXPECT_TRUE(s["ads"]["leaveAd"]);
        // Completes the trip out of the app. The return clears leaveAd, so the next pass proves
        // that its own tap set the flag again.
        Run("app pause\napp resume");
    }
}

TEST_F(AdsSession, InterstitialClickCountsAndLeavesLeaveAdAsTheShowSetIt) {
    Session(json{{"show_fullscreen_after", "0"}});
    Run(kToGame);
    // With the threshold at 0 this first occasion already opens the preloaded ad.
    Occasion();
    const json s = Run("press ad-interstitial\nstate")[0];
    EXPECT_EQ(s["kv"]["ad_click"], 1);
    EXPECT_EQ(Names(s["events"]), std::vector<std::string>{"Ad_Click_1"});
    EXPECT_TRUE(s["ads"]["leaveAd"]);
    EXPECT_EQ(s["ads"]["interstitial"]["showing"], "primary") << "the ad stays until closed";
}

TEST_F(AdsSession, NoStartOfTheGameShowsAnInterstitial) {
    struct Case {
        json remote;
        bool banner;
    };
    // The first case leaves ads on and eligible from the start; the second turns them off for
    // build 28, so no banner network is chosen either.
    for (const Case& c :
         std::vector<Case>{{json::parse(R"({"show_fullscreen_after": "0"})"), true},
                           {json::parse(R"({"turn_off_ad": "true", "version_code": "28",
                              "ads_network": "nimbus", "show_fullscreen_after": "0"})"),
                            false}}) {
        SCOPED_TRACE(c.remote.dump());
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(c.remote);
        // A later start of the install: the first one has passed.
        Run("kv set showad int 1");
        // The empty entry watches the start of the session just created, the other a relaunch that
        // keeps the install's data.
        for (const char* start : {"", "relaunch\n"}) {
            // Looked for at every frame of the start and the six seconds after it.
            err_.str("");
            // This wait is meant to run out: eight seconds without an interstitial put the "not
            // so" line into err_, and that line is what passes the test. Clearing err_ beforehand
            // keeps the first pass's line from satisfying the second.
            const json s =
                Run(std::string(start) + "until ads.interstitial.showing primary 8\nstate")[0];
            EXPECT_NE(err_.str().find("until ads.interstitial.showing primary: not so"),
                      std::string::npos)
                << err_.str();
            EXPECT_EQ(s["scene"], "Gameplay");
            EXPECT_EQ(s["ads"]["banner"]["network"].is_null(), !c.banner);
            EXPECT_FALSE(Session().app().world().appPaused());
        }
        if (!c.banner) {
            // Switched off for this build: nothing at the home panel or a game over either.
            json s =
                Run("kv set tutorial int 1\nrelaunch\nuntil scene Gameplay\nwait 2.2\nstate")[0];
            for (int i = 0; i < 3; ++i) {
                // The threshold is 0, so each of these three occasions would be eligible for an ad
                // were the switch not holding them back.
                s = Occasion();
                EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
                EXPECT_FALSE(s["ads"]["banner"]["shown"]);
                BackToPlay();
            }
        }
    }
}

TEST_F(AdsSession, SecondNetworkServesWhenItsPlacementIsReadyWithinAQuarterSecond) {
    struct Case {
        float readyAfter; // seconds from the occasion
        const char* shows;
    };
    // The policy waits 0.25 s for the placement: one ready after 0.15 s is shown, one needing 0.4
    // s comes too late and the primary network is asked instead.
    for (const Case& c : std::vector<Case>{{0.15f, "second"}, {0.4f, nullptr}}) {
        SCOPED_TRACE(c.readyAfter);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json{{"ads_network", "nimbus"}, {"show_fullscreen_after", "0"}});
        Run(kToGame);
        // A return that finds the placement ready.
        json s = Run("app pause\nclock advance 10\napp resume\nframes 1\nstate")[0];
        ASSERT_EQ(s["ads"]["interstitial"]["showing"], "second");
        EXPECT_TRUE(s["ads"]["leaveAd"]);
        // Closing reloads the placement; the next return comes at once.
        s = Run("ads delay second " + std::to_string(c.readyAfter) +
                "\npress ad-close\napp pause\nclock advance 10\napp resume\nwait 0.5\nstate")[0];
        const int primaryLoads = s["ads"]["loads"]["primary"];
        if (c.shows) {
            EXPECT_EQ(s["ads"]["interstitial"]["showing"], c.shows);
        } else {
            // The primary network is asked, has nothing loaded and starts a load.
            EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
            EXPECT_TRUE(s["ads"]["interstitial"]["requesting"]);
            EXPECT_GE(primaryLoads, 1);
        }
    }
}

TEST_F(AdsSession, ScriptCommandsAreCheckedAndPressesNeedTheAdOnScreen) {
    Session();
    Run("ads fill third banner on\nads delay primary -1\nads start second x\nads fill primary "
        "banner maybe\nuntil scene Gameplay\npress ad-close\npress ad-banner");
    const std::string err = err_.str();
    // One line for each refused command: the unknown network, the negative delay, the bad start
    // value and the bad fill value, then the two presses with no ad on screen. That makes 4 + 2 =
    // 6; the wait for the scene succeeds and adds none.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
    EXPECT_NE(err.find("'ad-close' is not on screen"), std::string::npos) << err;
}

} // namespace
} // namespace kb::test

namespace kb::test {
namespace {

// Skip keeps one place for the whole tutorial: above the banner's slot from the first frame, so
// the banner arriving a second later does not move it from under a finger; with the ads switched
// off for this build there is no slot to keep above.
TEST_F(AdsSession, TutorialSkipKeepsAboveTheBannersSlotFromTheStart) {
    for (const bool adsOff : {false, true}) {
        SCOPED_TRACE(adsOff ? "ads switched off" : "ads on");
        session_.reset();
        line_ = 0;
        std::filesystem::remove_all(dir_ + "/data");
        Session(adsOff ? json{{"turn_off_ad", "true"}, {"version_code", "28"}} : json::object());
        // The tutorial is not marked as done here, so it runs and Skip is active. Two frames in is
        // early enough to record the position before the banner arrives.
        Run("until scene Gameplay\nframes 2");
        const Node* skip = Session().app().scene().skipButton;
        ASSERT_TRUE(skip->activeInHierarchy());
        const float first = skip->localPosition.y;
        const json s = Run("wait 3\nstate")[0];
        EXPECT_EQ(s["ads"]["banner"]["shown"], !adsOff);
        EXPECT_EQ(skip->localPosition.y, first) << "Skip moved";
        // Its lower edge clears the banner's top edge (the banner lies along the bottom edge).
        const float bannerTop = -Canvas::kReferenceHeight / 2 + (adsOff ? 0.0f : 168.0f);
        // Positions are measured from the screen's centre, so minus half the reference height is
        // the bottom edge and the banner's top lies 168 above it. Skip reaches 60 below its own
        // centre; with the ads off, staying above the bottom edge is enough.
        EXPECT_GE(first - 60, bannerTop);
    }
}

TEST_F(AdsSession, TutorialSkipStaysReachableAboveTheBanner) {
    for (const char* banner : {"0", "2"}) {
        SCOPED_TRACE(banner);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json::parse(std::string(R"({"banner": ")") + banner + "\"}"));
        // Skip is pressed once the banner is really up, for either network, because a banner
        // covering the button would take the press and open its link.
        const json s = Run("until scene Gameplay\nuntil ads.banner.shown true 5\nframes 1\n"
                           "press skip\nwait 0.5\nstate")[0];
        EXPECT_FALSE(s["tutorial"]["running"]);
        EXPECT_TRUE(s["opened"].empty()) << "the press did not land on the banner";
        // A banner that failed would leave tr at -10, so a value above -5 also confirms that it is
        // on screen.
        EXPECT_GT(s["ads"]["banner"]["trY"].get<double>(), -5) << "tr on the banner's edge";
    }
}

} // namespace
} // namespace kb::test

namespace kb::test {
namespace {

TEST_F(AdsSession, NoInterstitialFollowsAClosedInterstitial) {
    for (const char* network : {"admob", "nimbus"}) {
        SCOPED_TRACE(network);
        session_.reset();
        std::filesystem::remove_all(dir_ + "/data");
        Session(json::parse(std::string(R"({"show_fullscreen_after": "0", "ads_network": ")") +
                            network + "\"}"));
        // A later start of the install, one drop from a game over.
        Run("kv set showad int 1\nkv set tutorial int 1\nkv set data string " +
            OneDropFromGameOver(10) +
            "\nuntil scene Gameplay\nwait 2.2\ndrag 0 0 0\nuntil popups.gameover true 8");
        // Emptied so that the check below hears from the next wait alone: no message means the
        // interstitial appeared within its four seconds.
        err_.str("");
        json s = Run("until ads.interstitial.showing " +
                     std::string(network == std::string("admob") ? "primary" : "second") +
                     " 4\nstate")[0];
        ASSERT_TRUE(err_.str().empty()) << err_.str();
        EXPECT_TRUE(s["popups"]["gameover"]);
        s = Run("press ad-close\nstate")[0];
        EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null()) << "none at once";
        // Nor later: every frame of the next six seconds is looked at.
        Run("until ads.interstitial.showing primary 6\nuntil ads.interstitial.showing second 0");
        // Both waits have to fail here, and the message each leaves in err_ is the evidence that
        // no further ad was showing.
        EXPECT_NE(err_.str().find("until ads.interstitial.showing primary: not so"),
                  std::string::npos);
        EXPECT_NE(err_.str().find("until ads.interstitial.showing second: not so"),
                  std::string::npos);
    }
}

TEST_F(AdsSession, AnInterstitialTakesEveryTouchAndOnlyATapIsAClick) {
    Session(json{{"show_fullscreen_after", "0"}});
    Run(kToGame);
    json s = Run("app pause\nclock advance 10\napp resume\nframes 1\nstate")[0];
    ASSERT_EQ(s["ads"]["interstitial"]["showing"], "primary");
    // Score and board are kept from before the drag, which would otherwise be able to place a
    // piece, so equality shows that the ad swallowed the touch.
    const auto score = s["score"];
    const auto board = s["board"];
    s = Run("drag 0 4 4\nstate")[0];
    EXPECT_EQ(s["score"], score) << "no piece placed under the ad";
    EXPECT_EQ(s["board"], board);
    EXPECT_FALSE(s["dragging"]);
    // The counter key does not exist until a first click, hence the test for its absence and not
    // for zero.
    EXPECT_FALSE(s["kv"].contains("ad_click")) << "a drag is no click";
    EXPECT_TRUE(s["events"].empty());
    EXPECT_TRUE(s["opened"].empty());
    EXPECT_EQ(s["ads"]["interstitial"]["showing"], "primary");
    // A tap on the body is a click, once.
    s = Run("press ad-interstitial\nstate")[0];
    EXPECT_EQ(s["kv"]["ad_click"], 1);
    EXPECT_EQ(s["opened"].size(), 1u);
}

} // namespace
} // namespace kb::test

namespace kb::test {
namespace {

// The banner's bottom edge is the screen's, whatever its shape: on a phone taller than 9:16 it
// sits below the picture, not above a band of backdrop.
TEST_F(AdsSession, TheBannerSitsOnTheScreensBottomEdgeOfAnyShape) {
    Session();
    Run(std::string(kToGame) + "until ads.banner.shown true 5");
    // The first shape is 9:16, the second and fourth are taller and the third is landscape, so the
    // viewport cannot fill all of them.
    for (const auto& [w, h] :
         std::vector<std::pair<float, float>>{{1080, 1920}, {390, 844}, {844, 390}, {1080, 2400}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Camera& cam = Current().app().world().camera;
        cam.FitPortrait(w, h);
        // The camera is changed behind the game's back, so a frame has to pass before the banner's
        // node can follow the new viewport.
        Run("frames 1");
        const Node* ad = Current().app().ads().bannerNode();
        ASSERT_NE(ad, nullptr);
        const auto* back = ad->FindChild("Back")->GetComponent<CanvasImage>();
        // k is screen pixels per reference unit. Node y grows upwards from the centre while screen
        // y grows downwards, hence the subtraction below. With a viewport filling 1080x1920 and k
        // = 1, a banner 168 high sits at y = -876: its centre is at 960 + 876 = 1836 and its lower
        // edge at 1836 + 84 = 1920.
        const float k = cam.viewport.h / Canvas::kReferenceHeight;
        const float centre = cam.viewport.y + cam.viewport.h / 2 - ad->localPosition.y * k;
        EXPECT_NEAR(centre + back->height / 2 * k, h, 0.5f);
        EXPECT_NEAR(centre - back->height / 2 * k, h - back->height * k, 0.5f);
    }
}

} // namespace
} // namespace kb::test
