/*
 * Drives the remote configuration unit through whole fetches: a loopback HTTP server gives a
 * scripted answer, the local backend fetches it, and the tests look at the unit's values, its two
 * events and the log. Serve comes first, as StartAndFetch needs the server's address; then the
 * host is built, the counters are subscribed and frames run until an event arrives. Tests that go
 * through a table call Restart before each case, so that counts, log and data folder start afresh.
 */
#include "services/ServicesFixture.h"

#include <algorithm>
#include <atomic>

namespace kb::test {
namespace {

// Counts two things apart: hits_ for requests that reached the server, applied_ and failed_ for
// the unit's events. A fetch refused before it is sent raises failed_ and leaves hits_ alone.
class RemoteConfig : public ServicesFixture {
  protected:
    // A remote configuration served from 127.0.0.1 with the given status, body and headers.
    void Serve(int status, std::string body, httplib::Headers headers = {}) {
        server_ = std::make_unique<LoopbackServer>();
        // The answer is captured by copy because the handler runs for later requests, when Serve
        // has returned and its parameters are gone.
        server_->server().Get("/config", [this, status, body, headers](const httplib::Request&,
                                                                       httplib::Response& res) {
            ++hits_;
            res.status = status;
            // Assigned before the content is set: set_content adds the Content-Type to the same
            // headers, and a later assignment would wipe it out.
            res.headers = headers;
            res.set_content(body, "application/json");
        });
        ASSERT_TRUE(server_->Start());
    }
    // Back to a fresh process and data folder, for the next case of a table.
    void Restart() {
        // The handlers go while the unit they are attached to still exists, and the server goes
        // before hits_ is zeroed below.
        subs_.clear();
        server_.reset();
        TearDown();
        SetUp();
        applied_ = failed_ = 0;
        hits_ = 0;
    }
    // Starts the host on the served address and waits for the fetch to be answered.
    void StartAndFetch() {
        LocalBackendConfig c;
        c.remoteConfigUrl = server_->Url("/config");
        Make(c);
        Host();
        // Attached before the first frame: Init, and the fetch with it, waits for frames, so no
        // answer can slip by uncounted.
        subs_.push_back(remote_->onRemoteDataApplied.Subscribe([this] { ++applied_; }));
        subs_.push_back(remote_->onRemoteFetchFailed.Subscribe([this] { ++failed_; }));
        // Either event ends the wait, so a test has to check both counts afterwards. With neither,
        // FramesUntil gives up after about five seconds; the failed assertion then leaves only
        // this helper, and the calling test runs on.
        ASSERT_TRUE(FramesUntil([this] { return applied_ + failed_ > 0; }));
        HeadlessBackend::RunFrames(*world_, 5); // nothing more arrives
    }
    std::string Value(const std::string& key) { return remote_->ValuesAsText()[key]; }

    std::unique_ptr<LoopbackServer> server_;
    std::atomic<int> hits_{0};
    int applied_ = 0, failed_ = 0;
    std::vector<Subscription> subs_;
};

TEST_F(RemoteConfig, FetchedValuesLandAsTextAndAppliedIsRaisedOnce) {
    Serve(200, R"({"replay_number": 7, "ads_network": "nimbus", "turn_off_ad": true,
                   "version_code": 28, "move_level2": 30, "new_key": "x", "ratio": 1.5})");
    StartAndFetch();
    EXPECT_EQ(applied_, 1);
    EXPECT_EQ(failed_, 0);
    EXPECT_EQ(hits_, 1);
    // Numbers and booleans are kept as their text; keys without a default are added.
    EXPECT_EQ(Value("replay_number"), "7");
    EXPECT_EQ(Value("turn_off_ad"), "true");
    EXPECT_EQ(Value("ratio"), "1.5");
    EXPECT_EQ(Value("new_key"), "x");
    EXPECT_EQ(Value("end_daycheo_popup"), "4"); // not fetched: the default stays
    EXPECT_EQ(remote_->values().replayNumber, 7);
    EXPECT_EQ(remote_->values().adsNetwork, "nimbus");
    EXPECT_TRUE(remote_->values().AdsSwitchedOff());
    // Drops what was logged so far, so that the TakeNew below returns the lines of the two
    // MoveLevel calls alone. Log::Lines still holds the earlier ones, which the counts at the end
    // rely on.
    Log::TakeNew();
    // Level 2 finds move_level2 in the fetched values, answers 30 and logs it; level 5 has no key,
    // answers -1 and logs nothing.
    EXPECT_EQ(remote_->MoveLevel(2), 30);
    EXPECT_EQ(remote_->MoveLevel(5), -1);
    EXPECT_EQ(Log::TakeNew(), std::vector<std::string>{"lay move tu server 30"});
    EXPECT_EQ(CountLines("Fetch completed successfully!"), 1);
    EXPECT_EQ(CountLines("Remote data loaded and ready (last fetch time " +
                         LocalDateTimeText(clock_.now) + ")."),
              1);
}

TEST_F(RemoteConfig, AdsAreOffOnlyForThisBuildAndOnlyForLowerCaseTrue) {
    struct Case {
        const char* body;
        bool off;
    };
    // Only the first case switches ads off. The second changes just the version and the third just
    // the letter case, so each condition is seen to fail alone.
    for (const Case c : {Case{R"({"turn_off_ad": "true", "version_code": 28})", true},
                         Case{R"({"turn_off_ad": "true", "version_code": 29})", false},
                         Case{R"({"turn_off_ad": "TRUE", "version_code": 28})", false},
                         Case{R"({"turn_off_ad": "True", "version_code": "28"})", false}}) {
        Restart();
        Serve(200, c.body);
        StartAndFetch();
        EXPECT_EQ(remote_->values().AdsSwitchedOff(), c.off) << c.body;
    }
}

TEST_F(RemoteConfig, FailedFetchesKeepTheDefaultsAndSayWhy) {
    struct Case {
        int status;
        const char* body;
        httplib::Headers headers;
        std::string line; // the reason's line; empty: none
    };
    // The moment the fixture's clock starts at, so Retry-After 120 must name exactly now + 120 as
    // the end of the throttle.
    const std::int64_t now = 1'780'000'000;
    for (const Case& c : {Case{429,
                               "",
                               {{"Retry-After", "120"}},
                               "Fetch throttled until " + LocalDateTimeText(now + 120)},
                          Case{500, "{}", {}, "Fetch failed for unknown reason"},
                          Case{200, "[1, 2]", {}, ""}, Case{200, "not json", {}, ""}}) {
        Restart();
        Serve(c.status, c.body, c.headers);
        StartAndFetch();
        const std::string what = std::to_string(c.status) + " " + c.body;
        EXPECT_EQ(failed_, 1) << what;
        EXPECT_EQ(applied_, 0) << what;
        EXPECT_EQ(Value("replay_number"), "5") << what;
        EXPECT_EQ(CountLines("Fetch encountered an error."), 1) << what;
        // Counts both kinds of reason by prefix, so a wrong or second reason shows up even when
        // the expected line is there too.
        const int reasons = CountLines("Fetch throttled until ") + CountLines("Fetch failed for");
        if (c.line.empty()) {
            EXPECT_EQ(reasons, 0) << what;
        } else {
            EXPECT_EQ(reasons, 1) << what;
            EXPECT_EQ(CountLines(c.line), 1) << what << ": " << Log::Lines().back();
        }
    }
}

TEST_F(RemoteConfig, AnUnreadableBodyIsRefusedWithItsAddressAndReason) {
    struct Case {
        std::string body;
        std::string reason; // in the line after the refusal
    };
    // 400,000 nested arrays: a reader that recursed into each level without a limit could run out
    // of stack. The refusal has to come from the depth limit of 64.
    const std::string deep =
        R"({"replay_number":)" + std::string(400'000, '[') + std::string(400'000, ']') + "}";
    // Positions count from 0. In the body with \xff the value's opening quote is byte 18, so the
    // bad byte is 19; in the one with a trailing x the object closes at byte 19 and the x stands
    // at 21. The five-byte case passes its length because a plain literal would end at its first
    // zero.
    for (const Case& c : {Case{deep, "nested deeper than 64 levels"},
                          Case{std::string("\x1f\x8b\x08\x00\x00", 5), "(at byte 0)"},
                          Case{"{\"replay_number\": \"\xff\"}", "(at byte 19)"},
                          Case{R"({"replay_number": 7} x)", "(at byte 21)"},
                          Case{"[1, 2]", "the answer is not a JSON object"}}) {
        Restart();
        Serve(200, c.body);
        StartAndFetch();
        const std::string what = c.body.substr(0, 30);
        EXPECT_EQ(failed_, 1) << what;
        EXPECT_EQ(Value("replay_number"), "5") << what;
        const auto lines = Log::Lines();
        const auto refused = std::find(lines.begin(), lines.end(), "Fetch encountered an error.");
        ASSERT_NE(refused, lines.end()) << what;
        ASSERT_NE(refused + 1, lines.end()) << what;
        const std::string& line = refused[1];
        EXPECT_EQ(line.rfind("remote configuration: " + server_->Url("/config") + ": ", 0), 0u)
            << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_LT(line.size(), 400u) << "the body is not echoed";
    }
}

TEST_F(RemoteConfig, ANumberOutOfRangeKeepsOnlyItsKeyAtTheDefault) {
    // 1e999 and -1e400 are well-formed JSON but beyond a double. The body is still taken: applied_
    // rises, the two other keys land, and only these two numbers stay at their defaults, 5 and 4.
    Serve(200, R"({"replay_number": 1e999, "ads_network": "nimbus", "end_daycheo_popup": -1e400,
                   "start_day_cheo": 3})");
    StartAndFetch();
    EXPECT_EQ(applied_, 1);
    EXPECT_EQ(Value("replay_number"), "5");
    EXPECT_EQ(Value("end_daycheo_popup"), "4");
    EXPECT_EQ(remote_->values().adsNetwork, "nimbus");
    EXPECT_EQ(remote_->values().crossAdStartDay, 3);
    EXPECT_EQ(CountLines("remote configuration: " + server_->Url("/config") +
                         ": the number 1e999 is out of range; its key keeps its default"),
              1);
    EXPECT_EQ(CountLines("remote configuration: " + server_->Url("/config") +
                         ": the number -1e400 is out of range; its key keeps its default"),
              1);
}

TEST_F(RemoteConfig, NoRequestBeforeTheThrottleEnds) {
    Serve(429, "", {{"Retry-After", "60"}});
    StartAndFetch();
    ASSERT_EQ(failed_, 1);
    // Asked again at the same clock time, the fetch fails without a request: failed_ goes to 2
    // while hits_ stays at 1.
    remote_->FetchDataAsync();
    ASSERT_TRUE(FramesUntil([this] { return failed_ == 2; }));
    EXPECT_EQ(hits_, 1) << "a request went out while throttled";
    EXPECT_EQ(CountLines("Fetch throttled until " + LocalDateTimeText(clock_.now + 60)), 2);
    // One second past the end, so a request goes out again; the server still answers 429, and the
    // third fetch fails too.
    clock_.now += 61;
    remote_->FetchDataAsync();
    ASSERT_TRUE(FramesUntil([this] { return failed_ == 3; }));
    EXPECT_EQ(hits_, 2);
}

TEST_F(RemoteConfig, AWholeNumberThatIsNotOneAnswersTheFallbackAndSaysSo) {
    Serve(200, R"({"replay_number": "five", "rating_level": "x", "banner": "2.5",
                   "end_daycheo_popup": "99999999999"})");
    StartAndFetch();
    EXPECT_EQ(remote_->values().replayNumber, 5);
    EXPECT_EQ(remote_->values().ratingLevel, 10); // no fallback of its own: the default
    EXPECT_EQ(remote_->values().bannerNetwork, 0);
    EXPECT_EQ(remote_->values().crossPromotionEnd, 4); // beyond an int
    // Said once each, when the values were read on their arrival.
    std::vector<std::string> lines;
    for (const auto& l : Log::Lines()) {
        if (l.find("is not a whole number") != std::string::npos) {
            lines.push_back(l);
        }
    }
    // Four lines for four keys, though values() was called several times above: reading a field
    // does not log again.
    ASSERT_EQ(lines.size(), 4u);
    for (const char* key : {"replay_number", "rating_level", "banner", "end_daycheo_popup"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [key](const std::string& l) {
                                    return l.find(std::string("\"") + key + "\"") !=
                                           std::string::npos;
                                }),
                  1)
            << key;
    }
    const auto replay = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("replay_number") != std::string::npos;
    });
    ASSERT_NE(replay, lines.end());
    EXPECT_NE(replay->find("five"), std::string::npos) << *replay;
}

TEST_F(RemoteConfig, AMalformedShowFullScreenAfterKeepsTheBuiltInTwo) {
    Serve(200, R"({"show_fullscreen_after": "abc"})");
    StartAndFetch();
    EXPECT_EQ(remote_->values().showFullscreenAfter, 2)
        << "not 0: no interstitial at the first end";
    std::vector<std::string> lines;
    for (const auto& l : Log::Lines()) {
        if (l.find("show_fullscreen_after") != std::string::npos) {
            lines.push_back(l);
        }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("using 2"), std::string::npos) << lines[0];
}

TEST_F(RemoteConfig, BeforeInitTheGettersAnswerTheirFallbacks) {
    Make({});
    Host(); // no frame has run: no Init
    EXPECT_FALSE(remote_->initRan());
    EXPECT_EQ(remote_->values().showFullscreenAfter, 2);
    EXPECT_EQ(remote_->values().replayNumber, 5);
    EXPECT_EQ(remote_->values().crossPromotionEnd, 4);
    EXPECT_EQ(remote_->values().adsNetwork, "admob");
    EXPECT_EQ(remote_->values().switchAppSeconds, 5);
    EXPECT_FALSE(remote_->values().AdsSwitchedOff());
    EXPECT_EQ(remote_->BackNumber(), 0);
    // 1 when nothing was read; a malformed text gives 0 instead, as the tests of RemoteValues
    // show.
    EXPECT_EQ(remote_->values().showingFullscreenEachLevel, 1);
}

TEST_F(RemoteConfig, UnavailableBackendAsksNothingAndKeepsTheDefaults) {
    Serve(200, R"({"replay_number": 7})");
    LocalBackendConfig c;
    c.remoteConfigUrl = server_->Url("/config");
    c.switchedOff = true;
    Make(c);
    Host();
    // Subscribed by hand: StartAndFetch would wait for an event, and here none may come.
    subs_.push_back(remote_->onRemoteDataApplied.Subscribe([this] { ++applied_; }));
    subs_.push_back(remote_->onRemoteFetchFailed.Subscribe([this] { ++failed_; }));
    HeadlessBackend::RunFrames(*world_, 60);
    // A fetch is handed to the HTTP client in the frame that asks for it: none was.
    EXPECT_EQ(backend_->remoteConfig().requestsSent(), 0);
    EXPECT_EQ(hits_, 0);
    EXPECT_EQ(applied_ + failed_, 0);
    // Shows that the unit did start; otherwise the zero counts above would prove nothing, as a
    // unit that never ran asks for nothing either.
    ASSERT_TRUE(remote_->initRan());
    EXPECT_EQ(remote_->values().replayNumber, 5);
    EXPECT_EQ(remote_->values().crossPromotionEnd, 4);
    EXPECT_EQ(remote_->values().adsNetwork, "admob");
    EXPECT_FALSE(remote_->values().AdsSwitchedOff());
    EXPECT_EQ(CountLines("Could not resolve all Varlo dependencies: UnavailableDisabled"), 1);
    EXPECT_EQ(CountLines("Fetching data..."), 0);
}

} // namespace
} // namespace kb::test
