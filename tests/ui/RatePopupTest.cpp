// The rating popup: when a game over brings it instead of the game-over popup, what stars, OK
// and close do, the opening second, and its texts per language.
#include "support/OpenerDouble.h"
#include "support/SceneFixture.h"

#include "engine/Device.h"
#include "ui/GameoverPopup.h"
#include "ui/Hud.h"
#include "ui/RatePopup.h"
#include "ui/TopBar.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace kb::test {
namespace {

// Drives the whole game through script lines given to Run and reads the outcome from the live
// scene, the save record and the script's error text. The helpers build on each other:
// OpenRatingPopup sets up the record, EndGame fills the board, and UntilAPopup steps frames until
// the decision between the two popups is visible.
class RatingPopup : public SceneFixture {
  protected:
    RatePopup& rate() { return *scene().ratePopup; }
    GameoverPopup& popup() { return *scene().gameoverPopup; }

    // Ends the game now.
    void EndGame() {
        // Callers set replayNumber and isRated before this, so that the values are in place when
        // the game over chooses its popup.
        FillForGameOver();
        ASSERT_TRUE(tray().IsGameOver());
    }

    // Runs frames until one of the two popups is shown (the game-over sequence takes ~4 s).
    void UntilAPopup() {
        // The limit of 600 frames keeps a game over that opens nothing from hanging the test. The
        // loop then ends without a failure of its own, and the caller's checks on shown() report
        // it.
        for (int i = 0; i < 600 && !rate().shown() && !popup().shown(); ++i) {
            Run("frames 1");
        }
    }
    // Needs a started game whose record is not yet rated, since a rated one gets the game-over
    // popup at any count. It returns as soon as the popup is shown, with the opening second still
    // running, so tests that want a press to count wait 1.1 seconds first.
    void OpenRatingPopup() {
        records().dataSave->replayNumber = 5;
        EndGame();
        UntilAPopup();
        ASSERT_TRUE(rate().shown());
    }
    // One flag per star, in the order of the popup's list: three stars chosen give true, true,
    // true, false, false.
    std::vector<bool> Marks() {
        std::vector<bool> m;
        for (const Node* s : rate().stars) {
            m.push_back(s->activeSelf());
        }
        return m;
    }
    bool ExplainShown() { return rate().explain->node()->activeSelf(); }
    bool OkShown() { return rate().okButton->activeSelf(); }
};

TEST_F(RatingPopup, AGameOverOpensItWhenTheReplaysReachTheThresholdAndTheGameIsNotRated) {
    struct Case {
        bool isRated;
        int replayNumber;
        bool rating;
    };
    // The cases lie on both sides of the threshold: 5 and 7 bring the rating and 4 does not, while
    // a rated game gets none at 5 or even at 40.
    for (const Case c : {Case{false, 5, true}, Case{false, 7, true}, Case{false, 4, false},
                         Case{true, 5, false}, Case{true, 40, false}}) {
        // Each case starts from an empty directory, so no record saved by the case before can
        // change the count or the rated flag. The old session is ended before its directory is
        // removed.
        session_.reset();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        StartGame();
        records().dataSave->isRated = c.isRated;
        records().dataSave->replayNumber = c.replayNumber;
        EndGame();
        UntilAPopup();
        EXPECT_EQ(rate().shown(), c.rating) << c.replayNumber;
        // Exactly one of the two popups may be up, so this also fails when neither has opened.
        EXPECT_EQ(popup().shown(), !c.rating) << c.replayNumber;
        // The rating resets the count; the game-over popup counts its own opening.
        EXPECT_EQ(records().dataSave->replayNumber, c.rating ? 0 : c.replayNumber + 1);
    }
}

// The decision never waits on a popup that nothing would open.
TEST_F(RatingPopup, NothingReportsItOpenBeforeItOpens) {
    // From the scene switch on, every frame of a fresh start and the next seconds.
    Session();
    // Both waits are meant to run out. A condition that never comes true leaves a "not so" message
    // in the error text, and the checks below look for these messages.
    Run("until popups.rate true 3\nuntil rate.open true 0");
    EXPECT_NE(err_.str().find("until popups.rate true: not so"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("until rate.open true: not so"), std::string::npos) << err_.str();
}

TEST_F(RatingPopup, WithNothingToOpenTheRatingTheGameOverPopupOpens) {
    StartGame();
    // With the hook empty, a count of 5 would still choose the rating, but nobody could open it.
    // The game must then fall back to the game-over popup, which counts its opening as usual, from
    // 5 to 6, and the count is not reset.
    game().hooks.openRatePopup.Clear();
    records().dataSave->replayNumber = 5;
    EndGame();
    UntilAPopup();
    EXPECT_FALSE(rate().shown());
    EXPECT_TRUE(popup().shown());
    EXPECT_EQ(records().dataSave->replayNumber, 6);
}

// The choice is made on the count before the popup adds its own opening. The fifth game over still
// sees 4 and raises it to 5, and the sixth sees 5 and brings the rating.
TEST_F(RatingPopup, TheSixthGameOverOfAFreshPlayerBringsIt) {
    StartGame();
    for (int game = 1; game <= 5; ++game) {
        EndGame();
        UntilAPopup();
        ASSERT_TRUE(popup().shown()) << "game " << game;
        EXPECT_EQ(records().dataSave->replayNumber, game);
        // Play starts the next game in the same session, so the count carries over from one round
        // to the next.
        Run("wait 2.5\npress play\nwait 1.2");
    }
    EndGame();
    UntilAPopup();
    EXPECT_TRUE(rate().shown());
    EXPECT_FALSE(popup().shown());
    EXPECT_EQ(records().dataSave->replayNumber, 0);
}

TEST_F(RatingPopup, StarsShowTheirMarksHideTheInstructionAndShowOk) {
    StartGame();
    OpenRatingPopup();
    EXPECT_EQ(Marks(), std::vector<bool>(5, false));
    EXPECT_TRUE(ExplainShown());
    EXPECT_FALSE(OkShown());
    Run("wait 1.1\npress star3");
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_FALSE(ExplainShown());
    EXPECT_TRUE(OkShown());
    EXPECT_EQ(scene().ratePopup->starNumb, 3);
    // A later star replaces the earlier choice in both directions: five stars add marks to the
    // three, and one star then takes four away.
    Run("press star5");
    EXPECT_EQ(Marks(), std::vector<bool>(5, true));
    Run("press star1");
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(RatingPopup, OkSendsFourAndFiveStarsToTheStoreAndAlwaysLeadsToTheGameOverPopup) {
    for (int stars = 1; stars <= 5; ++stars) {
        session_.reset();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        OpenerDouble opener;
        // The double takes the place of the device before the game starts, so the store request
        // lands in its list and can be compared.
        Session().app().services().device = &opener;
        StartGame();
        int leaving = 0, interstitials = 0;
        auto leave = scene().ratePopup->onLeaveForStore.Subscribe([&] { ++leaving; });
        auto ad = scene().gameoverPopup->onShowIad.Subscribe([&] { ++interstitials; });
        OpenRatingPopup();
        Run("wait 1.1\npress star" + std::to_string(stars) + "\npress ok");
        // The store gets four and five stars only. One to three leave isRated false, so the rating
        // can come again once the count is back at the threshold.
        const bool out = stars >= 4;
        EXPECT_EQ(opener.asked,
                  out ? std::vector<std::string>{"https://kelvgames.example/blocks/store"}
                      : std::vector<std::string>{})
            << stars;
        EXPECT_EQ(records().dataSave->isRated, out) << stars;
        EXPECT_EQ(leaving, out ? 1 : 0) << stars;
        EXPECT_FALSE(rate().shown());
        EXPECT_TRUE(popup().shown());
        EXPECT_EQ(interstitials, 0) << "the game-over popup after the rating offers no ad";
        // The game-over popup saves the record with the rating in it.
        auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
        // Read back from the store and not from memory, which shows that the rating was really
        // saved. The count is 1 because the rating reset it to 0 and the game-over popup then
        // added its own opening.
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->isRated, out);
        EXPECT_EQ(saved->replayNumber, 1);
        session_.reset(); // before the opener goes
    }
}

TEST_F(RatingPopup, PressesInTheOpeningSecondAreIgnored) {
    StartGame();
    OpenRatingPopup();
    Run("wait 0.5\npress close");
    EXPECT_TRUE(rate().shown());
    EXPECT_FALSE(scene().ratePopup->canOpen);
    // Five stars and OK would rate the game and close the popup if both were taken, so the popup
    // staying up and isRated staying false show that the pair had no effect.
    Run("press star5\npress ok");
    EXPECT_TRUE(rate().shown()) << "OK is ignored as well";
    EXPECT_FALSE(records().dataSave->isRated);
    EXPECT_EQ(rate().canvasGr->alpha, 1.0f) << "opaque long before the second is over";
    // Together with the first half second this makes 1.1 seconds, just past the opening second.
    Run("wait 0.6");
    EXPECT_TRUE(scene().ratePopup->canOpen);
    Run("press close");
    EXPECT_FALSE(rate().shown());
    EXPECT_TRUE(popup().shown());
    EXPECT_FALSE(records().dataSave->isRated) << "close never rates";
}

// The popup takes every press while it is up: the menu under it stays shut.
TEST_F(RatingPopup, NothingUnderThePopupTakesAPress) {
    StartGame();
    OpenRatingPopup();
    // The opening second is over, so it is the popup on top that keeps the press from the pause
    // button, not the early lock.
    Run("wait 1.1\npress pause\nwait 0.3");
    EXPECT_FALSE(scene().topBar->isShow);
    Run("press star2");
    EXPECT_EQ(scene().ratePopup->starNumb, 2) << "its own buttons still take theirs";
}

// The back key on the popup does what its close button does, in its opening second too (nothing
// then); it never reaches the menu under it.
TEST_F(RatingPopup, TheBackKeyDoesWhatTheCloseButtonDoes) {
    StartGame();
    OpenRatingPopup();
    Run("wait 0.5\nback\nwait 0.3");
    EXPECT_TRUE(rate().shown()) << "the opening second takes no close";
    EXPECT_FALSE(scene().topBar->isShow);
    // By now 0.5, 0.3 and 0.6 seconds have passed, 1.4 in all, so this back key counts as a close.
    Run("wait 0.6\nback\nwait 0.3");
    EXPECT_FALSE(rate().shown());
    EXPECT_TRUE(popup().shown());
    EXPECT_FALSE(scene().topBar->isShow) << "the menu stays in";
    EXPECT_FALSE(records().dataSave->isRated);
}

TEST_F(RatingPopup, ItReopensClean) {
    StartGame();
    OpenRatingPopup();
    // Three stars are chosen because they do not mark the game as rated. With four or five the
    // popup could not be opened a second time.
    Run("wait 1.1\npress star3\npress ok\nwait 2.5\npress play\nwait 1.2");
    EXPECT_FALSE(records().dataSave->isRated);
    OpenRatingPopup();
    EXPECT_EQ(Marks(), std::vector<bool>(5, false));
    EXPECT_TRUE(ExplainShown());
    EXPECT_FALSE(OkShown());
    EXPECT_FALSE(scene().ratePopup->canOpen) << "the opening second starts over";
    EXPECT_EQ(scene().ratePopup->starNumb, 3) << "kept, but OK stays hidden until a new star";
    Run("wait 1.1\npress ok");
    // The old choice of 3 must not be sendable without a new star: the hidden button cannot be
    // pressed, and the script says so.
    EXPECT_NE(err_.str().find("'ok' is not on screen"), std::string::npos) << err_.str();
    EXPECT_TRUE(rate().shown());
}

TEST_F(RatingPopup, TextsAndSizeFollowTheSystemLanguage) {
    struct Case {
        const char* lang;
        const char* des;
        const char* exp;
        int size;
    };
    using R = RatePopup;
    // Japanese is the only row with the smaller size, 15. French stands for a language that gets
    // the English texts.
    const Case cases[] = {
        {"Japanese", R::japaneseDes, R::japaneseExplain, 15},
        {"Chinese", R::chineseDes, R::chineseExplain, 19},
        {"ChineseSimplified", R::chineseDes, R::chineseExplain, 19},
        {"ChineseTraditional", "你喜欢这个游戏吗？", "点击星级评分！", 19},
        {"Indonesian", R::indoDes, R::indoExp, 19},
        {"Korean", R::koreanDes, R::koreanExplain, 19},
        {"Portuguese", R::portugeseDes, R::portugeseExp, 19},
        {"Russian", R::russianDes, R::russianExp, 19},
        {"Spanish", R::spanishDes, R::spanishExp, 19},
        {"Thai", R::thaiDes, R::thaiExp, 19},
        {"Turkish", R::turkishDes, R::turkishExp, 19},
        {"Ukrainian", R::ukraineDes, R::ukraineExp, 19},
        {"Vietnamese", R::vietnameseDes, R::vietnameseExplain, 19},
        {"English", "Do you like this game?", "Click stars to rate!", 19},
        {"French", "Do you like this game?", "Click stars to rate!", 19},
    };
    for (const Case& c : cases) {
        session_.reset();
        // The language is set while no session exists, and the Run after it brings up a new one
        // that takes it. One frame is enough: the texts are in place without the popup ever
        // opening.
        lang_ = c.lang;
        Run("frames 1");
        EXPECT_EQ(rate().Description->text, c.des) << c.lang;
        EXPECT_EQ(rate().explain->text, c.exp) << c.lang;
        EXPECT_EQ(rate().fontSize(), c.size) << c.lang;
        EXPECT_EQ(rate().Description->fontSize, c.size * RatePopup::kFontScale) << c.lang;
        EXPECT_EQ(rate().Description->language, c.lang) << "the language's font chain";
    }
    // The Japanese question is the whole of its text, quotes and full-width parenthesis too.
    EXPECT_EQ(std::string(R::japaneseDes),
              "It would have been better to use \u201CShare your thoughts, will ya?\u201D "
              "(\u611F\u60F3\u3092\u805E\u304B\u305B\u3066\u304F\u308C\u3093\u304B\uFF1F\uFF09");
}

// The content file is what the popup shows and what the fonts are cut for; each entry's named
// constants must hold its texts.
TEST(RateTexts, TheContentFileHoldsThePopupsNamedTexts) {
    std::ifstream in(KB_SOURCE_DIR "/content/texts/rate_texts.json");
    const auto file = nlohmann::json::parse(in);
    using R = RatePopup;
    // Ties each name used in the content file to its constant. A constant newly named in the file
    // needs a row here, or the lookup below stops the test.
    const std::map<std::string, const char*> named = {{"japaneseDes", R::japaneseDes},
                                                      {"japaneseExplain", R::japaneseExplain},
                                                      {"chineseDes", R::chineseDes},
                                                      {"chineseExplain", R::chineseExplain},
                                                      {"indoDes", R::indoDes},
                                                      {"indoExp", R::indoExp},
                                                      {"koreanDes", R::koreanDes},
                                                      {"koreanExplain", R::koreanExplain},
                                                      {"portugeseDes", R::portugeseDes},
                                                      {"portugeseExp", R::portugeseExp},
                                                      {"russianDes", R::russianDes},
                                                      {"russianExp", R::russianExp},
                                                      {"spanishDes", R::spanishDes},
                                                      {"spanishExp", R::spanishExp},
                                                      {"thaiDes", R::thaiDes},
                                                      {"thaiExp", R::thaiExp},
                                                      {"turkishDes", R::turkishDes},
                                                      {"turkishExp", R::turkishExp},
                                                      {"ukraineDes", R::ukraineDes},
                                                      {"ukraineExp", R::ukraineExp},
                                                      {"vietnameseDes", R::vietnameseDes},
                                                      {"vietnameseExplain", R::vietnameseExplain}};
    // Being a set, it counts a constant once even if several languages share it. It takes names
    // only from the table above, so equal sizes at the end mean that no row was left out.
    std::set<std::string> used;
    for (const auto& [entry, e] : file["languages"].items()) {
        if (!e.contains("constants")) {
            continue;
        }
        // Constants and texts are matched by key, so each key listed under "constants" must also
        // stand under "texts" in the same entry.
        for (const auto& [key, constant] : e["constants"].items()) {
            const auto it = named.find(constant.get<std::string>());
            // This must end the test on an unknown name, because the next lines read through the
            // iterator.
            ASSERT_NE(it, named.end()) << entry << ": " << constant;
            EXPECT_EQ(e["texts"][key].get<std::string>(), it->second) << entry << "." << key;
            used.insert(it->first);
        }
    }
    EXPECT_EQ(used.size(), named.size()) << "every named text is in the file";
}

} // namespace
} // namespace kb::test
