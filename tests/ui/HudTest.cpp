#include "support/OpenerDouble.h"
#include "support/SceneFixture.h"

#include "board/ScoreEffect.h"
#include "engine/Device.h"
#include "ui/GameoverPopup.h"
#include "ui/TopBar.h"

#include <climits>

namespace kb::test {
namespace {

class UiHud : public SceneFixture {
  protected:
    TopBar& top() { return *scene().topBar; }
    GameoverPopup& popup() { return *scene().gameoverPopup; }
    // The shown score after each frame until it reaches target (at most `frames`).
    std::vector<int> CountUp(int target, int frames) {
        std::vector<int> seen{top().shownScore()};
        for (int i = 0; i < frames && top().shownScore() < target; ++i) {
            Run("frames 1");
            if (top().shownScore() != seen.back()) {
                seen.push_back(top().shownScore());
            }
        }
        return seen;
    }
    // Frame by frame until the word has gone, the word's band and the floating number's band (in
    // canvas pixels, as drawn: the word's letters about 0.7 of its size, the digits' figures
    // about 0.6 of their sprite) do not meet while the number shows.
    void ExpectWordClearOfTheNumber(const Node* word) {
        const float px = Canvas::kReferenceHeight / 10;
        const ScoreEffect& fx = *grid().scoreEffect;
        int frames = 0;
        int seen = 0;
        for (; word->activeSelf() && frames < 120; ++frames) {
            const SpriteRenderer* units = fx.threeSprt;
            if (fx.node()->activeSelf() && units->color.a > 0) {
                ++seen;
                const float camY = word->world().camera.position.y;
                const float numberY = (units->node()->position().y - camY) * px;
                const float numberHalf =
                    0.3f * units->sprite->height * units->node()->lossyScale().y * px;
                const float wordHalf = 0.35f * scene().clearWord->fontSize * word->localScale.y;
                EXPECT_GE(std::abs(word->localPosition.y - numberY), numberHalf + wordHalf)
                    << "frame " << frames << ": word at " << word->localPosition.y << ", number at "
                    << numberY;
            }
            Run("frames 1");
        }
        EXPECT_GT(seen, 0) << "the number never showed beside the word";
        EXPECT_LT(frames, 120) << "the word is short";
    }
};

TEST_F(UiHud, CountUpStepsFollowTheGain) {
    StartGame();
    ASSERT_EQ(top().shownScore(), 0);
    game().SetScore(10);
    // Ten steps of 1, one every 0.07 s: the first at once.
    EXPECT_EQ(top().shownScore(), 1);
    std::vector<int> seen = CountUp(10, 60);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    game().SetScore(45); // a gain of 35: steps of 3, the last of 2
    seen = CountUp(45, 80);
    EXPECT_EQ(seen, (std::vector<int>{13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 45}));

    // A new game's 0 shows at once.
    game().SetScore(0);
    EXPECT_EQ(top().shownScore(), 0);
    EXPECT_EQ(top().ScoreText->text, "0");
}

// The labels are written digit by digit into their strings: they must read as std::to_string
// writes the numbers, whatever their length or sign.
TEST_F(UiHud, ScoreAndBestLabelsReadAsTheNumbers) {
    StartGame();
    game().SetScore(INT_MAX);
    CountUp(INT_MAX, 200);
    ASSERT_EQ(top().shownScore(), INT_MAX);
    EXPECT_EQ(top().ScoreText->text, "2147483647");
    EXPECT_EQ(top().BestText->text, "2147483647");
    // Falling scores show at once.
    for (const int v : {2147483646, 1000000, 65536, 100, 99, 10, 9, 1, 0, -1, -42, INT_MIN}) {
        game().SetScore(v);
        ASSERT_EQ(top().shownScore(), v);
        EXPECT_EQ(top().ScoreText->text, std::to_string(v));
    }
    EXPECT_EQ(top().BestText->text, "2147483647");
}

TEST_F(UiHud, CountUpPastTheBestCarriesTheBest) {
    StartGame();
    game().best = 5;
    game().SetScore(8);
    CountUp(8, 60);
    EXPECT_EQ(top().shownBest(), 8);
    EXPECT_EQ(game().best, 8);
    EXPECT_EQ(top().BestText->text, "8");
    // The best shown is stored when the app goes to the background.
    Run("app pause");
    EXPECT_EQ(session_->app().store()->GetInt("bestscore"), 8);
}

TEST_F(UiHud, StoredBestBehindTheSavedGameDoesNotLowerIt) {
    DataSaveModule d;
    d.bestScore = 300;
    d.score = 40;
    d.blockInfo[0] = {1, 10, 1, 0, 0};
    Session();
    Run("kv set tutorial int 1\nkv set bestscore int 12\nkv set data string " + d.ToJson() +
        "\nwait 1");
    EXPECT_EQ(top().shownScore(), 40);
    EXPECT_EQ(game().best, 300);
    EXPECT_EQ(top().shownBest(), 300);
}

TEST_F(UiHud, PauseAndBackKeyToggleTheMenu) {
    StartGame();
    Run("press pause\nwait 0.3");
    EXPECT_TRUE(scene().topBar->isShow);
    EXPECT_TRUE(scene().pressables["sound"]->activeInHierarchy());
    Run("press pause\nwait 0.3");
    EXPECT_FALSE(scene().topBar->isShow);
    Run("press sound");
    EXPECT_NE(err_.str().find("'sound' is not on screen"), std::string::npos) << "the menu is in";
    Run("back\nwait 0.3");
    EXPECT_TRUE(scene().topBar->isShow);
    // Picking up a piece closes it.
    Run("touch down -1.515 -2.85");
    EXPECT_FALSE(scene().topBar->isShow);
    Run("touch up -1.515 -2.85\nback\nwait 0.3\nback\nwait 0.3");
    EXPECT_FALSE(scene().topBar->isShow);
}

TEST_F(UiHud, SoundSwitchMutesAndTheIconFollows) {
    StartGame();
    Run("press pause\nwait 0.3\npress sound");
    EXPECT_TRUE(scene().sound->isMute());
    EXPECT_EQ(session_->app().store()->GetString("mute"), "True");
    EXPECT_EQ(top().soundRender->sprite, top().soundSprites[1]);
    EXPECT_EQ(scene().topBar->soundCount, 1);
    Run("press sound");
    EXPECT_FALSE(scene().sound->isMute());
    EXPECT_EQ(top().soundRender->sprite, top().soundSprites[0]);
}

TEST_F(UiHud, GameOverOpensThePopupAfterTheFades) {
    StartGame();
    FillForGameOver();
    int filled = 0;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            filled += grid().At(x, y)->filled();
        }
    }
    ASSERT_TRUE(tray().IsGameOver());
    const double start = world().time();
    while (!popup().shown() && world().time() - start < 10) {
        Run("frames 1");
    }
    const double expected = 0.5 + 0.05 * filled + 0.8;
    EXPECT_NEAR(world().time() - start, expected, 0.05);
    EXPECT_EQ(game().anim->GetInteger("state"), 1);
    EXPECT_EQ(records().dataSave->replayCount, 1);
    EXPECT_EQ(records().dataSave->replayNumber, 1);
    // The record was saved on opening, with score 0 for the ended game.
    auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->replayCount, 1);
    EXPECT_EQ(saved->score, 0);
}

TEST_F(UiHud, PopupCountsTheScoreWithTicks) {
    struct Case {
        int score;
        std::vector<int> ticks;
    };
    std::vector<int> fortyFive;
    for (int v = 2; v < 45; v += 2) {
        fortyFive.push_back(v);
    }
    fortyFive.push_back(45);
    for (const Case& c : {Case{0, {}}, Case{7, {1, 2, 3, 4, 5, 6, 7}}, Case{45, fortyFive}}) {
        SCOPED_TRACE("score " + std::to_string(c.score));
        session_.reset();
        line_ = 0;
        StartGame();
        game().SetScore(c.score);
        scene().source->TakePlayed();
        popup().OpenPopup(false);
        // One second of fade, then the ticks 0.03 s apart.
        Run("wait 0.98");
        EXPECT_FALSE(popup().canOpen);
        std::vector<int> shown;
        for (int i = 0; i < 200 && !popup().canOpen; ++i) {
            Run("frames 1");
            if (popup().shownScore() != (shown.empty() ? 0 : shown.back())) {
                shown.push_back(popup().shownScore());
            }
        }
        EXPECT_TRUE(popup().canOpen);
        EXPECT_EQ(shown, c.ticks);
        int ticks = 0;
        for (const auto& cue : scene().source->TakePlayed()) {
            ticks += cue == "scorecount";
        }
        EXPECT_EQ(ticks, static_cast<int>(c.ticks.size()));
    }
}

TEST_F(UiHud, PlayAfterGameOverStartsANewGameAndAfterHomeResumes) {
    StartGame();
    Run("drag 0 4 4\nwait 0.5");
    const int score = game().Score();
    ASSERT_GT(score, 0);
    // Home: the popup opens 0.8 s later whatever the state; play then resumes.
    Run("press pause\nwait 0.3\npress home\nwait 0.7");
    EXPECT_FALSE(popup().shown());
    Run("wait 0.15");
    EXPECT_TRUE(popup().shown());
    EXPECT_TRUE(game().isBackToHome);
    Run("press play"); // too early: still counting
    EXPECT_TRUE(popup().shown());
    Run("wait 2\npress play");
    EXPECT_FALSE(popup().shown());
    EXPECT_FALSE(game().isBackToHome);
    EXPECT_EQ(game().Score(), score);
    EXPECT_TRUE(grid().At(4, 4)->filled());
    EXPECT_EQ(game().anim->GetInteger("state"), 2);

    // A real game over: replay does nothing, play starts a new game at 0.
    FillForGameOver();
    ASSERT_TRUE(tray().IsGameOver());
    const int replays = records().dataSave->replayCount;
    Run("press pause\nwait 0.3\npress replay\nwait 0.3");
    EXPECT_EQ(game().gameState(), GameState::GAMEOVER);
    EXPECT_EQ(records().dataSave->replayCount, replays);
    Run("wait 6\npress play\nwait 1.2");
    EXPECT_EQ(game().gameState(), GameState::PLAY);
    EXPECT_EQ(game().Score(), 0);
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            EXPECT_FALSE(grid().At(x, y)->filled());
        }
    }
}

TEST_F(UiHud, ReplayDuringPlayCountsAndRestartsOnce) {
    StartGame();
    Run("drag 0 4 4\nwait 0.5");
    int restarts = 0;
    scene().topBar->onRestartGame.Add([&](bool) { ++restarts; });
    Run("press pause\nwait 0.3\npress replay\nwait 1.2");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(records().dataSave->replayCount, 1);
    EXPECT_EQ(records().dataSave->replayNumber, 1);
    EXPECT_EQ(game().Score(), 0);
    EXPECT_FALSE(scene().topBar->isShow) << "replay closes the menu";
}

TEST_F(UiHud, BackKeyWithThePopupShownSavesAndQuits) {
    StartGame();
    Run("drag 0 4 4\nwait 0.5\npress pause\nwait 0.3\npress home\nwait 1");
    ASSERT_TRUE(popup().shown());
    const int score = game().Score();
    Run("back");
    EXPECT_TRUE(world().quitRequested());
    // Saved and on disk: a killed process finds the game.
    Run("relaunch\nframes 1");
    EXPECT_EQ(game().Score(), score);
}

TEST_F(UiHud, TextsAndFontChainFollowTheLanguage) {
    struct Case {
        const char* lang;
        const char* title;
        const char* skip;
    };
    for (const Case c :
         {Case{"", "Game Over", "Skip"}, Case{"Japanese", "ゲームオーバー", "スキップ"},
          Case{"Thai", "จบเกม", "ข้าม"}, Case{"Russian", "Игра окончена", "Пропустить"}}) {
        session_.reset();
        Options o;
        o.headless = true;
        o.dataDir = dir_;
        o.lang = c.lang;
        session_ = std::make_unique<ScriptSession>(o, out_, err_);
        Run("frames 1");
        const Text* title = popup().node()->FindChild("Title")->GetComponent<Text>();
        const Text* skip = scene().skipButton->FindChild("Label")->GetComponent<Text>();
        EXPECT_EQ(title->text, c.title) << c.lang;
        EXPECT_EQ(skip->text, c.skip) << c.lang;
        const std::string language = *c.lang ? c.lang : "English";
        EXPECT_EQ(title->language, language) << "the font chain is the language's";
        EXPECT_EQ(top().ScoreText->language, language);
    }
}

TEST_F(UiHud, TermsOfUseOpensTheConfiguredPage) {
    OpenerDouble opener;
    Session().app().services().device = &opener;
    StartGame();
    Run("press pause\nwait 0.3\npress home\nwait 1\npress terms");
    EXPECT_EQ(opener.asked, std::vector<std::string>{"https://kelvgames.example/blocks/terms"});
    // Scripts see it in the log.
    const auto lines = Log::TakeNew();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "open address: https://kelvgames.example/blocks/terms"),
              lines.end());

    for (const char* refused :
         {"file:///etc/passwd", "https://x.example/a b", "javascript:x", "httpx://x.example", ""}) {
        EXPECT_FALSE(opener.OpenURL(refused)) << refused;
    }
    EXPECT_EQ(opener.asked.size(), 1u) << "a refused address never reaches the platform";
}

// After a game over, play starts a new game, also when home was pressed during the game over
// (before the popup opened, or with it open).
TEST_F(UiHud, PlayAfterAGameOverStartsANewGameWhicheverWayThePopupOpened) {
    for (const char* wait : {"wait 0.2", "wait 4"}) {
        SCOPED_TRACE(std::string("home after ") + wait);
        session_.reset();
        line_ = 0;
        StartGame();
        Run("drag 0 4 4\nwait 0.5");
        FillForGameOver();
        ASSERT_TRUE(tray().IsGameOver());
        Run(std::string(wait) +
            "\npress pause\nwait 0.3\npress home\nwait 6\npress play\nwait 1.5");
        EXPECT_FALSE(popup().shown());
        EXPECT_EQ(game().gameState(), GameState::PLAY);
        EXPECT_EQ(game().Score(), 0);
        EXPECT_FALSE(game().isBackToHome);
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                EXPECT_FALSE(grid().At(x, y)->filled());
            }
        }
        for (const Block* b : tray().startBlocks) {
            EXPECT_TRUE(b->isAvailable);
            EXPECT_FALSE(b->isDeath);
        }
        Run("drag 0 2 2\nwait 0.5");
        EXPECT_GT(game().Score(), 0) << "the new game takes a drop";
    }
}

// A replay while the top bar is still counting up: the count ends on the new game's 0.
TEST_F(UiHud, ReplayDuringACountUpShowsTheNewScore) {
    StartGame();
    game().SetScore(31);
    Run("wait 0.2\npress pause\nwait 0.3\npress replay\nwait 1.5");
    EXPECT_EQ(game().Score(), 0);
    EXPECT_EQ(top().shownScore(), 0);
    EXPECT_EQ(top().ScoreText->text, "0");
    // The next points count up from there.
    game().SetScore(4);
    Run("wait 0.5");
    EXPECT_EQ(top().shownScore(), 4);
}

// The panel opened by home reads as a pause while the game can be resumed, and as a game over
// once the game is over; opening it slides the menu in.
TEST_F(UiHud, HomePanelIsTitledAsAPauseOnlyWhileTheGameGoesOn) {
    StartGame();
    Run("press pause\nwait 0.3\npress home\nwait 1");
    ASSERT_TRUE(popup().shown());
    EXPECT_EQ(popup().titleText->text, "Paused");
    EXPECT_FALSE(scene().topBar->isShow) << "the menu slid in";
    Run("wait 0.5");
    EXPECT_FALSE(scene().pressables["home"]->activeInHierarchy());
    Run("wait 2\npress play\nwait 0.5");
    FillForGameOver();
    ASSERT_TRUE(tray().IsGameOver());
    Run("wait 6");
    ASSERT_TRUE(popup().shown());
    EXPECT_EQ(popup().titleText->text, "Game Over");
    Run("wait 1\npress pause\nwait 0.3\npress home\nwait 1");
    EXPECT_EQ(popup().titleText->text, "Game Over") << "home cannot bring a lost game back";
}

// Passing the best score before this game lights the top bar up once a game; the first game of
// all, with no best to beat, does not.
TEST_F(UiHud, NewBestIsCelebratedOnceAGameWhenTheShownScorePassesIt) {
    StartGame();
    int shown = 0;
    auto flourish = [&] { return scene().newBestText->node()->parent()->activeSelf(); };
    game().SetScore(12);
    Run("wait 1.5");
    EXPECT_FALSE(flourish()) << "nothing to beat in the first game";

    game().SetScore(0); // a new game; the best is now 12
    top().newBest = [&, look = top().newBest] {
        ++shown;
        look();
    };
    game().SetScore(10);
    Run("wait 1");
    EXPECT_EQ(shown, 0);
    game().SetScore(20);
    Run("wait 0.5");
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(flourish());
    EXPECT_EQ(scene().newBestText->text, "New best!");
    game().SetScore(40);
    Run("wait 2.5");
    EXPECT_EQ(shown, 1) << "once a game";
    EXPECT_FALSE(flourish()) << "the flourish is short";
    EXPECT_EQ(top().shownBest(), 40);
}

// A drop that clears two lines or more shows a word over the board, by line count, in the
// system language.
TEST_F(UiHud, ClearingDropsShowAWordByLineCount) {
    struct Case {
        std::string lang;
        int lines;
        std::string word; // empty: no word
    };
    const std::vector<Case> cases = {{"English", 1, ""},           {"English", 2, "Great!"},
                                     {"English", 3, "Excellent!"}, {"English", 4, "Amazing!"},
                                     {"English", 5, "Amazing!"},   {"Spanish", 2, "¡Genial!"},
                                     {"Japanese", 4, "すごい！"},  {"French", 3, "Excellent!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang + " " + std::to_string(c.lines));
        session_.reset();
        line_ = 0;
        lang_ = c.lang;
        StartGame();
        // Columns 0 .. lines-1 full but for row 0; a row piece of that length completes them.
        for (int x = 0; x < c.lines; ++x) {
            for (int y = 1; y < 10; ++y) {
                Fill(x, y, 2);
            }
        }
        const BlockType rows[] = {BlockType::One,      BlockType::One,     BlockType::RowTwo,
                                  BlockType::RowThree, BlockType::RowFour, BlockType::RowFive};
        SetPiece(0, rows[c.lines], 1, 0);
        const int anchor = c.lines == 1 ? 0 : (c.lines - 1) / 2; // rows are drawn around it
        Run("drag 0 " + std::to_string(anchor) + " 0\nframes 2");
        const Node* word = scene().clearWord->node()->parent();
        if (c.word.empty()) {
            EXPECT_FALSE(word->activeSelf());
        } else {
            ASSERT_TRUE(word->activeSelf());
            EXPECT_EQ(scene().clearWord->text, c.word);
            EXPECT_EQ(scene().clearWord->language, c.lang);
            Run("wait 1.2");
            EXPECT_FALSE(word->activeSelf()) << "the word is short";
        }
    }
}

// The praise never covers the drop's floating number: above it, or below it where the top bar
// leaves no room above, wherever on the board the lines clear.
TEST_F(UiHud, PraiseKeepsClearOfTheFloatingNumber) {
    struct Case {
        const char* where;
        int firstRow; // four rows from here up are full but for column 0
    };
    const std::vector<Case> cases = {{"middle", 3}, {"top", 6}, {"bottom", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        session_.reset();
        line_ = 0;
        StartGame();
        for (int y = c.firstRow; y < c.firstRow + 4; ++y) {
            for (int x = 1; x < 10; ++x) {
                Fill(x, y, 2);
            }
        }
        SetPiece(0, BlockType::ColFour, 1, 0);
        Run("drag 0 0 " + std::to_string(c.firstRow + 1) + "\nframes 2");
        const Node* word = scene().clearWord->node()->parent();
        ASSERT_TRUE(word->activeSelf());
        EXPECT_EQ(scene().clearWord->text, "Amazing!");
        ExpectWordClearOfTheNumber(word);
    }
}

// When no piece fits, a line says so over the fading board until the panel opens; the panel of a
// game that passed the best of the games before it says so and plays the new-record cue.
TEST_F(UiHud, TheEndOfAGameIsSaidAndANewBestIsCelebratedOnThePanel) {
    struct Case {
        const char* name;
        int storedBest;
        int score;
        bool newBest;
    };
    const std::vector<Case> cases = {{"beaten", 50, 60, true},
                                     {"not beaten", 100, 60, false},
                                     {"first game, nothing to beat", 0, 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_.reset();
        line_ = 0;
        Session();
        Run("kv set bestscore int " + std::to_string(c.storedBest));
        StartGame();
        game().SetScore(c.score);
        Run("wait 1.5");
        FillForGameOver();
        ASSERT_TRUE(tray().IsGameOver());
        const Node* line = scene().endOfGameLine->node()->parent();
        Run("frames 2");
        EXPECT_TRUE(line->activeInHierarchy()) << "said as the fade starts";
        EXPECT_EQ(scene().endOfGameLine->text, "No more space");
        scene().source->TakePlayed();
        while (!popup().shown() && world().time() < 60) {
            Run("frames 1");
        }
        ASSERT_TRUE(popup().shown());
        Run("frames 1");
        EXPECT_FALSE(line->activeInHierarchy()) << "the panel takes over";
        EXPECT_EQ(popup().showsNewBest(), c.newBest);
        EXPECT_EQ(popup().bestLabel->text, c.newBest ? "New Record!" : "Best");
        const auto played = scene().source->TakePlayed();
        EXPECT_EQ(std::count(played.begin(), played.end(), "newrecord"), c.newBest ? 1 : 0);
    }
}

} // namespace
} // namespace kb::test
