// The cross-promotion as a scripted session plays it, against a storage server on 127.0.0.1 that
// holds its answers until the game's clock reaches the moment a case gives: remote values,
// address lookups, the three downloads, the popup and what a tap on it does.
#include "app/FirstScene.h"
#include "app/harness/ScriptSession.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/Canvas.h"
#include "engine/Log.h"
#include "services/KelvCrossPromotion.h"
#include "support/LoopbackServer.h"
#include "support/PictureFiles.h"
#include "support/Sessions.h"
#include "support/StateLines.h"
#include "support/TempDir.h"
#include <optional>

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace kb::test {
namespace {

using nlohmann::json;

// Answers held until the game's clock has reached their moment; the test publishes the clock
// before each frame.
class GameClockGate {
  public:
    // Called on the server's threads and blocks them there. The moment is entered under the same
    // lock that held() takes, so a waiting answer is counted from the time it starts to wait.
    void HoldUntil(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Several answers may wait for the same moment. Keeping the iterator lets each one remove
        // its own entry and not all equal ones.
        auto at = waiting_.insert(seconds);
        // The condition is tested before sleeping and after each wake, so a moment already reached
        // returns at once and no notification can be missed.
        wake_.wait(lock, [&] { return Due(seconds); });
        waiting_.erase(at);
    }
    void Publish(double now) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ = now;
        }
        // Notifies after the lock is released, so the woken threads do not run straight into a
        // mutex still held here.
        wake_.notify_all();
    }
    // Answers whose moment has not come (one whose moment has come counts as on its way, even
    // before its thread wakes).
    int held() {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (double at : waiting_) {
            n += !Due(at);
        }
        return n;
    }
    // Final: nothing closes the gate again, so later calls to HoldUntil return at once whatever
    // the clock says.
    void OpenAll() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }

  private:
    // Call with mutex_ held. The small allowance is for a clock summed from frames of 1/60 s,
    // which can end a hair below the moment it should have reached.
    bool Due(double at) const { return now_ + 1e-9 >= at || open_; }
    std::mutex mutex_;
    std::condition_variable wake_;
    double now_ = 0;
    std::multiset<double> waiting_;
    bool open_ = false;
};

// The three picture locations and the link behind each, with an interstitial threshold of 0, so
// that a missing interstitial in these tests is not due to the occasion count.
const json kRemote = {{"image_small1", "promo/one.png"},
                      {"image_big", "promo/two.png"},
                      {"image_small2", "promo/three.png"},
                      {"imgurl_small1", "https://games.example/one"},
                      {"imgurl_big", "https://games.example/two"},
                      {"imgurl_small2", "https://games.example/three"},
                      {"show_fullscreen_after", "0"}};

class Promotion : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kbpromo");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        Log::SetEcho(false);
        objects_["promo/one.png"] = PictureBytes(PictureKind::Png, 450, 188);
        objects_["promo/two.png"] = PictureBytes(PictureKind::Jpeg, 450, 289);
        objects_["promo/three.png"] = PictureBytes(PictureKind::Png, 300, 125);
        server_.server().Get("/config", [this](const httplib::Request&, httplib::Response& res) {
            gate_.HoldUntil(configAt_);
            res.set_content(remote_.dump(), "application/json");
        });
        server_.server().Get(R"(/storage/(.*))", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
            const std::string object = req.matches[1];
            const bool head = req.method == "HEAD";
            std::string body;
            double at = 0;
            bool cut = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req.method + " " + object);
                auto it = objects_.find(object);
                if (it == objects_.end()) {
                    res.status = 404;
                    return;
                }
                body = it->second;
                at = pictureAt_.count(object) ? pictureAt_[object] : 0;
                cut = cutShort_.count(object) > 0;
            }
            if (!head) {
                gate_.HoldUntil(at);
            }
            if (!head && cut) {
                // Announces the whole length, sends half and hangs up.
                res.set_content_provider(body.size(), "image/png",
                                         [body](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset > 0) {
                                                 return false;
                                             }
                                             sink.write(body.data(), body.size() / 2);
                                             return true;
                                         });
                return;
            }
            res.set_content(body, "image/png");
        });
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override {
        gate_.OpenAll();
        session_.reset();
        server_.Stop();
        temp_.reset();
    }

    // A session at its n-th start of the install (0: the first; later starts find a saved
    // record whose count is one less).
    ScriptSession& Start(int n, bool adsFill = false) {
        Options o = HeadlessOptions(dir_, 5);
        o.remoteConfig = server_.Url("/config");
        o.storageBase = server_.Url("/storage/");
        session_ = std::make_unique<ScriptSession>(o, out_, err_);
        SetAdsFill(*session_, adsFill);
        Line("kv set tutorial int 1");
        if (n > 0) {
            Line("kv set data string {\"openGameCount\":" + std::to_string(n - 1) + "}");
        }
        Line("state"); // starts the app
        out_.str("");
        return *session_;
    }
    void Line(const std::string& line) { session_->RunLine(line, ++line_); }
    json State() {
        json s = json::parse(session_->StateLine());
        for (const auto& l : s["log"]) {
            log_.push_back(l);
        }
        return s;
    }
    World& world() { return session_->app().world(); }

    // One frame, after every request that is not held for a later moment has been answered and
    // every picture decoded, so an answer lands in the same frame on every run.
    void Frame() {
        gate_.Publish(world().time());
        LocalBackend* backend = session_->app().backend();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (backend->RequestsInFlight() != static_cast<std::size_t>(gate_.held())) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "an answer never came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        session_->app().WaitForPictures();
        HeadlessBackend::RunFrames(world(), 1);
    }
    // Frames until the game's clock reaches `seconds`, with the state after each.
    std::vector<json> RunTo(double seconds) {
        std::vector<json> states;
        while (world().time() + 1e-6 < seconds && !HasFatalFailure()) {
            Frame();
            states.push_back(State());
        }
        return states;
    }
    int LogLines(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : log_) {
            n += l.rfind(prefix, 0) == 0;
        }
        return n;
    }
    int Requests(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& r : requests_) {
            n += r.rfind(prefix, 0) == 0;
        }
        return n;
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    LoopbackServer server_;
    GameClockGate gate_;
    json remote_ = kRemote;
    double configAt_ = 0;
    std::map<std::string, double> pictureAt_;
    std::map<std::string, std::string> objects_;
    std::set<std::string> cutShort_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> log_;
    std::ostringstream out_, err_;
    std::unique_ptr<ScriptSession> session_;
    int line_ = 0;
};

// Width and height in the order of the three objects SetUp stores, as the state reports them once
// they are placed.
const json kPictures = json::parse("[[450, 188], [450, 289], [300, 125]]");

TEST_F(Promotion, ValuesAtThreeSecondsAndPicturesTwoSecondsLaterShowThePopup) {
    configAt_ = 3;
    // The last picture comes at 5.0 s, inside the six seconds the step allows, so all three are
    // there in time.
    pictureAt_ = {{"promo/one.png", 4.2}, {"promo/two.png", 4.6}, {"promo/three.png", 5.0}};
    Start(2);
    const auto states = RunTo(5.5);
    // The last answer, then a frame each for the download's routine and the picture wait.
    const double shownAt = FirstTime(states, "/promo/shown", true);
    // The tolerance of 3.5 frames is about 0.058 s, so the popup may appear between roughly 4.99
    // and 5.11 s.
    EXPECT_NEAR(shownAt, 5.05, 3.5 / 60);
    const json& s = states.back();
    EXPECT_EQ(s["promo"]["pictures"], kPictures);
    EXPECT_EQ(s["promo"]["count"], 3);
    EXPECT_EQ(s["promo"]["taskCount"], 3);
    EXPECT_TRUE(s["lockScreen"]);
    EXPECT_EQ(s["kv"]["crosspromotion"], 2);
    // The loading screen held the game until the promotion was done.
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), shownAt, 1e-6);
    EXPECT_NEAR(FirstTime(states, "/scene", "Gameplay"), shownAt, 2.5 / 60);
    EXPECT_EQ(LogLines("Download URL: " + server_.Url("/storage/promo/")), 3);
    EXPECT_EQ(Requests("GET "), 3);
}

TEST_F(Promotion, ValuesAtFourSecondsAndTheLastPictureAtSixAndAHalfFillTheWidgetsWithoutAPopup) {
    configAt_ = 4;
    // The third picture comes half a second after the step has ended. It must still be placed, but
    // it can no longer bring up the popup.
    pictureAt_ = {{"promo/one.png", 4.5}, {"promo/two.png", 5}, {"promo/three.png", 6.5}};
    Start(1);
    const auto states = RunTo(7.5);
    EXPECT_EQ(FirstTime(states, "/promo/shown", true), -1);
    EXPECT_FALSE(states.back()["lockScreen"]);
    // The six seconds ran out (counted from the unit's start, a few frames in).
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 6.05, 2.5 / 60);
    EXPECT_NEAR(FirstTime(states, "/promo/count", 3), 6.55, 3.5 / 60);
    EXPECT_EQ(states.back()["promo"]["pictures"], kPictures) << "placed all the same";
    EXPECT_EQ(states.back()["scene"], "Gameplay");
}

TEST_F(Promotion, RemoteValuesThatNeverComeEndTheStepAtFiveSecondsOnTheDefaults) {
    // Far beyond the 6.5 s played here, so the answer stays held until TearDown opens the gate.
    configAt_ = 1000;
    Start(1);
    const auto states = RunTo(6.5);
    // The loading screen waited for the promotion (a start in the window) until then.
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 5.05, 2.5 / 60);
    EXPECT_NEAR(FirstTime(states, "/scene", "Gameplay"), 5.05, 3.5 / 60);
    // Tells this ending from the one at six seconds: here the remote values never became active.
    EXPECT_FALSE(states.back()["promo"]["isLoaded"]);
    EXPECT_EQ(states.back()["kv"]["crosspromotion"], 1);
    EXPECT_EQ(Requests(""), 0) << "the default locations are empty: nothing is looked up";
    EXPECT_EQ(FirstTime(states, "/promo/shown", true), -1);
}

TEST_F(Promotion, ValuesThatNameNoPicturesLookNothingUpAndTheStepEndsAtSixSeconds) {
    remote_ = json::object(); // as the build's own: the locations stay at their empty defaults
    Start(1);
    const auto states = RunTo(6.5);
    // The remote values did arrive, so the five-second limit for them does not apply and the step
    // runs on to the six-second one.
    EXPECT_TRUE(states.back()["promo"]["isLoaded"]);
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 6.05, 2.5 / 60);
    EXPECT_NEAR(FirstTime(states, "/scene", "Gameplay"), 6.05, 3.5 / 60);
    EXPECT_EQ(Requests(""), 0);
    EXPECT_EQ(states.back()["kv"]["crosspromotion"], 1);
}

TEST_F(Promotion, TheWindowOfStartsDecidesAndEveryStartThatReachesItIsCounted) {
    struct Case {
        int n;
        bool popup;
    };
    // The rows sit on both edges of the window: starts 1 and 4 show the popup, 0 and 5 do not. The
    // stored count equals n in all four, so it rises outside the window too.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        session_.reset();
        // The old session is gone by now. Its data must go too, or Start(0) and the saved counts
        // would meet an earlier row's record.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Start(c.n);
        const auto states = RunTo(6.5);
        EXPECT_EQ(FirstTime(states, "/promo/shown", true) >= 0, c.popup);
        EXPECT_EQ(states.back()["kv"]["crosspromotion"], c.n);
        EXPECT_EQ(Requests("GET ") > 0, c.popup);
        if (!c.popup) {
            // Outside the window the step is over as soon as the remote values are active.
            EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 4.0 / 60, 1.5 / 60);
            EXPECT_EQ(states.back()["promo"]["taskCount"], 0);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The server outlives each session, so its list would otherwise carry one row's downloads
        // into the next.
        requests_.clear();
    }
}

TEST_F(Promotion, ASecondLookupThatFailsLogsNothingDownloadsNothingAndShowsNoPopup) {
    objects_.erase("promo/two.png");
    Start(1);
    const auto states = RunTo(6.5);
    // All three lookups count as finished, the failed one included, yet no download follows,
    // because one address is missing.
    EXPECT_EQ(states.back()["promo"]["taskCount"], 3);
    EXPECT_EQ(Requests("HEAD "), 3);
    EXPECT_EQ(Requests("GET "), 0);
    EXPECT_EQ(LogLines("Download URL: "), 2);
    EXPECT_EQ(LogLines("Could not get the download address"), 0) << "only the first one says so";
    EXPECT_EQ(FirstTime(states, "/promo/shown", true), -1);
    EXPECT_NEAR(FirstTime(states, "/promo/isPromotionLoaded", true), 6.05, 2.5 / 60);
    // The first one does say so.
    session_.reset();
    log_.clear();
    // Gives the second object an answer again, so that the first is now the only one missing.
    objects_["promo/two.png"] = "x";
    objects_.erase("promo/one.png");
    Start(1);
    RunTo(1);
    EXPECT_EQ(LogLines("Could not get the download address of the first picture: promo/one.png: "
                       "HTTP 404"),
              1);
}

TEST_F(Promotion, TappingTheSecondPictureOpensItsGameAndTheReturnShowsNoInterstitial) {
    // The ads must fill here. With none loaded, a return without an interstitial would say nothing
    // about leaveAd.
    Start(1, true);
    RunTo(1);
    ASSERT_TRUE(State()["promo"]["shown"]);
    Line("until ads.interstitial.loaded true 5");
    Line("until scene Gameplay");
    // A tap on a picture closes the popup, releases the lock screen and opens that picture's link,
    // and it sets leaveAd for the coming return.
    Line("press promo2");
    json s = State();
    EXPECT_FALSE(s["promo"]["shown"]);
    EXPECT_FALSE(s["lockScreen"]);
    EXPECT_EQ(s["opened"], json::parse(R"(["https://games.example/two"])"));
    EXPECT_TRUE(s["ads"]["leaveAd"]);
    Line("app pause");
    Line("clock advance 60");
    Line("app resume");
    Line("wait 0.5");
    s = State();
    EXPECT_TRUE(s["ads"]["interstitial"]["showing"].is_null());
    EXPECT_FALSE(s["ads"]["leaveAd"]);
    // Closing the popup instead sends the player nowhere, so the same return brings one.
    session_.reset();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Start(1, true);
    RunTo(1);
    Line("until ads.interstitial.loaded true 5");
    Line("until scene Gameplay");
    Line("press promo-close");
    s = State();
    EXPECT_FALSE(s["promo"]["shown"]);
    EXPECT_FALSE(s["lockScreen"]);
    EXPECT_TRUE(s["opened"].empty());
    Line("app pause");
    Line("clock advance 60");
    Line("app resume");
    Line("wait 0.5");
    // The same minute away now brings an ad, which shows that the quiet return above was due to
    // the tap and not to the setup.
    EXPECT_FALSE(State()["ads"]["interstitial"]["showing"].is_null());
}

TEST_F(Promotion, WhileThePopupIsUpThePressesBelowItGoNowhere) {
    Start(1);
    RunTo(1);
    Line("until scene Gameplay");
    const json before = State();
    ASSERT_TRUE(before["promo"]["shown"]);
    // A drag from the tray onto the board, through the shade and across the pictures.
    Line("drag 0 4 4");
    json s = State();
    EXPECT_EQ(s["score"], before["score"]) << "no piece placed under the shade";
    EXPECT_EQ(s["board"], before["board"]);
    EXPECT_TRUE(s["opened"].empty()) << "a drag over a picture is no tap on it";
    EXPECT_TRUE(s["promo"]["shown"]);
    Line("press pause");
    EXPECT_FALSE(State()["menuOut"]) << "the lock screen took the press";
    Line("press promo-close");
    Line("press pause");
    Line("wait 0.5");
    EXPECT_TRUE(State()["menuOut"]);
}

// A touch that starts on the popup is the popup's until it ends: the lower picture lies over the
// tray's middle piece, and neither a tap on it (which opens its game and closes the popup) nor a
// touch from it across the board moves a piece.
TEST_F(Promotion, ATouchThatStartsOnThePopupPlaysNoMove) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"tap", {"press promo3"}, true},
        {"drag from the picture over the board",
         {"touch down 0 Y", "touch move 0 -1", "touch move 0 1", "touch up 0 1"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_.reset();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        Start(1);
        RunTo(1);
        Line("until scene Gameplay");
        Line("wait 1.2"); // the tray's pieces in their slots
        const json before = State();
        ASSERT_TRUE(before["promo"]["shown"]);
        // The picture's middle in world units (the canvas is the reference screen, 192 px a unit).
        const float y = session_->app().firstScene().promotion->thirdImg->node()->position().y /
                        (Canvas::kReferenceHeight / 10);
        for (std::string line : c.lines) {
            if (const auto at = line.find('Y'); at != std::string::npos) {
                line.replace(at, 1, std::to_string(y));
            }
            Line(line);
        }
        Line("wait 0.5");
        const json s = State();
        EXPECT_EQ(s["score"], before["score"]) << "no move was made";
        EXPECT_EQ(s["board"], before["board"]);
        EXPECT_EQ(s["dragging"], false);
        EXPECT_EQ(s["opened"].size(), c.opens ? 1u : 0u) << s["opened"].dump();
        EXPECT_EQ(s["promo"]["shown"], !c.opens);
    }
}

TEST_F(Promotion, PicturesThatAreTooLargeNotPicturesOrCutShortAreRefusedWithALine) {
    struct Case {
        const char* name;
        std::string bytes;
        bool cutShort;
        const char* line; // what the one line for picture 2 says
    };
    const std::string png = PictureBytes(PictureKind::Png, 450, 289);
    const Case cases[] = {
        {"5 MiB", png + std::string(5 << 20, '\0'), false,
         "picture 2: answer larger than 4194304 bytes"},
        {"5000 x 10 pixels", PictureBytes(PictureKind::Png, 5000, 10), false,
         "picture 2: 5000 x 10 pixels, more than 4096 x 4096"},
        {"a text file named .png", "<html><body>Not here</body></html>\n", false,
         "picture 2: not a PNG or JPEG picture"},
        {"a body cut short", png, true, "picture 2: "},
        {"a JPEG of endless scans", ProgressiveJpeg(450, 289, 5000), false,
         "picture 2: more than 100 scans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_.reset();
        log_.clear();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        objects_["promo/two.png"] = c.bytes;
        cutShort_.clear();
        if (c.cutShort) {
            cutShort_.insert("promo/two.png");
        }
        Start(1);
        const auto states = RunTo(6.5);
        EXPECT_EQ(FirstTime(states, "/promo/shown", true), -1);
        EXPECT_FALSE(states.back()["lockScreen"]);
        EXPECT_EQ(LogLines(c.line), 1);
        EXPECT_EQ(LogLines("picture "), 1) << "one line, for the one refused";
        const json& pictures = states.back()["promo"]["pictures"];
        EXPECT_EQ(pictures[0], kPictures[0]);
        EXPECT_TRUE(pictures[1].is_null());
        EXPECT_EQ(pictures[2], kPictures[2]) << "the next download goes on";
        EXPECT_EQ(states.back()["scene"], "Gameplay");
    }
}

} // namespace
} // namespace kb::test
