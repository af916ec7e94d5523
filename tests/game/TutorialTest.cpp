/*
 * Plays the in-game tutorial from start to finish through script commands and checks the live
 * scene after each stage. A test starts a session, drops pieces on their target squares with
 * simulated drags, waits in game time for the step to change, then reads the score, step number,
 * hand, hint line and drawing orders. The expected step data comes from TutorialSteps(), while the
 * drop squares, points and hint texts are written out here and must agree with it. Other cases
 * leave the normal path: wrong drops, Skip, a panel over the game, a relaunch midway and a bad
 * stored step.
 */
#include "support/SceneFixture.h"

#include "board/ScoreEffect.h"
#include "board/TutorialLayouts.h"
#include "engine/Canvas.h"
#include "ui/GameoverPopup.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace kb::test {
namespace {

// Common ground for the tutorial tests. FirstLaunch() comes before DropStep(), and DropStep()
// expects its step to be the current one, because it drags from that step's slot and the game
// moves on only after a wait.
class GameTutorial : public SceneFixture {
  protected:
    // A first launch: no "tutorial" key, a fresh record.
    void FirstLaunch() {
        Session(3);
        Run("frames 1");
        // A fatal assertion in a helper leaves only the helper, so the calling test would still
        // carry on after a failure here.
        ASSERT_TRUE(game().isTutorial);
        Run("wait 0.3"); // the step's piece flies in
    }
    // Collects the hinting squares by rising x, then rising y. The result is therefore already in
    // pair order and can be compared directly with a sorted list of targets.
    std::vector<std::pair<int, int>> Lit() {
        std::vector<std::pair<int, int>> lit;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                if (grid().At(x, y)->isHinting) {
                    lit.emplace_back(x, y);
                }
            }
        }
        return lit;
    }
    // Anchor squares that put each step's piece on its targets.
    static constexpr int kAnchors[5][2] = {{3, 3}, {4, 4}, {1, 4}, {7, 4}, {4, 4}};
    // Drags the piece from the step's own slot to its anchor and returns without waiting. Step 2,
    // for instance, ends its command with "1 4". The step must be 0 to 4, since it indexes both
    // tables unchecked.
    void DropStep(int step) {
        const int slot = TutorialSteps()[static_cast<std::size_t>(step)].slot;
        Run("drag " + std::to_string(slot) + " " + std::to_string(kAnchors[step][0]) + " " +
            std::to_string(kAnchors[step][1]));
    }
};

TEST_F(GameTutorial, FirstLaunchWalksTheFiveStepsTo393Points) {
    bool completed = false;
    FirstLaunch();
    // Hooked after the launch and before the first drop, in time for the completion that follows
    // the fifth step.
    game().hooks.tutorialCompleted.Add([&] { completed = true; });
    EXPECT_TRUE(scene().skipButton->activeSelf());
    EXPECT_EQ(grid().At(0, 0)->cell->spriteRenderer->sortingOrder, 1001);
    EXPECT_EQ(grid().At(0, 0)->sprtRender->sortingOrder, 1000);
    EXPECT_EQ(scene().gameManager->board->sortingOrder, 999);
    // Points gained by each drop, clears included: 63 + 104 + 3 + 4 + 219 = 393. The running total
    // is compared after each drop, so a wrong value is reported at its own step.
    const int points[5] = {63, 104, 3, 4, 219};
    int total = 0;
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const TutorialStep& s = TutorialSteps()[static_cast<std::size_t>(step)];
        ASSERT_EQ(game().tutNumb, step);
        const Block* piece = PieceInSlot(s.slot);
        // Fatal, because the lines below dereference the piece.
        ASSERT_TRUE(piece && piece->isAvailable);
        EXPECT_EQ(piece->blInfo->type, s.type);
        EXPECT_EQ(piece->ColorId, s.color);
        // The animation state is named from the step's hand number, so hand 1 gives "Tut_01".
        EXPECT_EQ(grid().handAnim->state(), "Tut_0" + std::to_string(s.hand));
        EXPECT_TRUE(grid().handAnim->node()->activeSelf());
        std::vector<std::pair<int, int>> targets;
        for (const auto& t : s.targets) {
            targets.emplace_back(t.x, t.y);
        }
        // Lit() returns its squares in pair order while the layout may list targets in another, so
        // they are sorted before the comparison.
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(Lit(), targets);
        // Only the targets are open.
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                const GridUnit* g = grid().At(x, y);
                if (!g->isLocked && !g->filled()) {
                    EXPECT_TRUE(g->isHinting) << x << "," << y;
                }
            }
        }
        DropStep(step);
        total += points[step];
        // Checked before the wait: the points are credited by the drop itself, not at the end of
        // the clear.
        EXPECT_EQ(game().Score(), total);
        // The next pass asserts the new step number, so the wait must outlast the change of step.
        // The first two steps are given 1.05 s, the later ones 0.55 s.
        Run(step < 2 ? "wait 1.05" : "wait 0.55");
    }
    EXPECT_EQ(game().Score(), 393);
    EXPECT_FALSE(game().isTutorial);
    // Completion leaves the step number at 5, one past the last step; a skip leaves 10 instead.
    EXPECT_EQ(game().tutNumb, 5);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(session_->app().store()->HasKey(GameManager::kTutorialKey));
    EXPECT_FALSE(scene().skipButton->activeSelf());
    EXPECT_FALSE(grid().handAnim->node()->activeSelf());
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            EXPECT_FALSE(grid().At(x, y)->filled());
            EXPECT_FALSE(grid().At(x, y)->isLocked);
        }
    }
    // The raised orders from the start of the test are back to their play values: 1001 to 1 for
    // the cell and 999 to -1 for the board.
    EXPECT_EQ(grid().At(0, 0)->cell->spriteRenderer->sortingOrder, 1);
    EXPECT_EQ(scene().gameManager->board->sortingOrder, -1);
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(b->isAvailable);
        EXPECT_EQ(b->cellAt(2, 2)->spriteRenderer->sortingOrder, 1);
    }
    // The next launch plays without the tutorial.
    Run("app pause\nrelaunch\nframes 1");
    EXPECT_FALSE(game().isTutorial);
    EXPECT_EQ(game().Score(), 393);
}

TEST_F(GameTutorial, OnlyTheTargetsTakeTheStepsPiece) {
    FirstLaunch();
    // Over the unlocked filled squares of step 0, and off the targets, the piece flies back.
    for (const char* drag : {"drag 1 3 5", "drag 1 3 2", "drag 1 6 6", "drag 1 2 3"}) {
        Run(drag);
        Run("wait 0.3");
        EXPECT_EQ(game().Score(), 0) << drag;
        EXPECT_EQ(game().tutNumb, 0) << drag;
        EXPECT_TRUE(grid().handAnim->node()->activeSelf()) << "the hand is back";
        EXPECT_EQ(grid().handAnim->state(), "Tut_01");
    }
    // Picking the piece up hides the hand.
    Run("touch down 0.013 -2.85");
    EXPECT_FALSE(grid().handAnim->node()->activeSelf());
    Run("touch move 3 3\ntouch up 3 3\nwait 0.3");
    EXPECT_TRUE(grid().handAnim->node()->activeSelf());
}

TEST_F(GameTutorial, SkipDuringStepTwoKeepsThePointsAndEndsWithoutCompleting) {
    bool skipped = false, completed = false;
    FirstLaunch();
    game().hooks.tutorialSkipped.Add([&] { skipped = true; });
    game().hooks.tutorialCompleted.Add([&] { completed = true; });
    DropStep(0);
    Run("wait 1.05");
    DropStep(1);
    Run("wait 1.05");
    ASSERT_EQ(game().tutNumb, 2);
    // The first two drops give 63 + 104 = 167, and the same total is expected again after the
    // skip.
    ASSERT_EQ(game().Score(), 167);
    // The pieces of steps 0 and 1 are used up: their empty slot picks up nothing.
    EXPECT_FALSE(tray().PickupBlock(BlockControl::PickupAreaCentre(1)));
    Run("press skip");
    EXPECT_TRUE(skipped);
    EXPECT_EQ(game().tutNumb, 10);
    // The checks below look at the settled board: squares empty, unlocked and back at full scale.
    Run("wait 1.2");
    EXPECT_FALSE(completed);
    EXPECT_FALSE(game().isTutorial);
    EXPECT_EQ(game().Score(), 167);
    EXPECT_TRUE(session_->app().store()->HasKey(GameManager::kTutorialKey));
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            EXPECT_FALSE(grid().At(x, y)->filled()) << x << "," << y;
            EXPECT_FALSE(grid().At(x, y)->isLocked);
            EXPECT_EQ(grid().At(x, y)->node()->localScale, Vec3::One());
        }
    }
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(b->isAvailable);
    }
    // Pressing a button that is no longer showing reports an error, which proves here that Skip
    // has gone.
    Run("press skip");
    EXPECT_NE(err_.str().find("'skip' is not on screen"), std::string::npos);
}

// A line over the board names what each step asks, a short word closes a completed tutorial,
// and a skipped one ends without it.
TEST_F(GameTutorial, HintsNameEachStepAndACompletedTutorialEndsWithPraise) {
    const std::vector<std::string> hints = {"Drag the piece onto the glowing squares",
                                            "A full row or column clears",
                                            "Fill the gap on the left", "Now the gap on the right",
                                            "Clear several lines at once for more points"};
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "completed");
        // The old session is destroyed before its data folder is removed, and the scene pointers
        // below are fetched anew because they belong to the new session.
        session_.reset();
        line_ = 0;
        // A first launch again: the tutorial's end is in the data folder.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        FirstLaunch();
        const Text* hint = scene().tutorialHint;
        const Node* band = hint->node()->parent();
        // The skipped run plays two steps and skips during the third; the completed run plays all
        // five.
        for (int step = 0; step < (skip ? 2 : 5); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            EXPECT_TRUE(band->activeInHierarchy());
            EXPECT_EQ(hint->text, hints[static_cast<std::size_t>(step)]);
            DropStep(step);
            Run(step < 2 ? "wait 1.05" : "wait 0.55");
        }
        if (skip) {
            Run("press skip\nframes 2");
            EXPECT_FALSE(band->activeInHierarchy()) << "a skipped tutorial is not praised";
            continue;
        }
        ASSERT_FALSE(game().isTutorial);
        EXPECT_TRUE(band->activeInHierarchy());
        EXPECT_EQ(hint->text, "Well done!");
        // The praise was still up 0.55 s after the last drop and must be gone 2 s later.
        Run("wait 2");
        EXPECT_FALSE(band->activeInHierarchy()) << "the word is short";
    }
}

// While the panel the home button opens is up, the tutorial under it takes nothing: neither its
// Skip nor its piece; once the game is resumed both work again.
TEST_F(GameTutorial, NothingOfTheTutorialWorksUnderThePausedPanel) {
    FirstLaunch();
    Run("press pause\nwait 0.3\npress home\nwait 2.5"); // the panel is up and takes presses
    ASSERT_TRUE(scene().gameoverPopup->shown());
    ASSERT_TRUE(scene().gameoverPopup->canOpen);
    Run("press skip\nframes 2");
    EXPECT_TRUE(game().isTutorial) << "Skip under the panel is not pressed";
    EXPECT_EQ(game().tutNumb, 0);
    // The same drop would score 63 points if the panel let it through.
    DropStep(0);
    EXPECT_EQ(game().Score(), 0) << "the piece under the panel is not dragged";
    Run("press play\nwait 0.5\npress skip\nframes 2");
    EXPECT_FALSE(game().isTutorial);
    EXPECT_EQ(game().tutNumb, 10);
}

// Relaunches after three drops, with 63 + 104 + 3 = 170 points. The last two steps add 4 and 219,
// so ending on 393 shows that the score was carried over as well as the step.
TEST_F(GameTutorial, ResumedAtStepThreeShowsStepTwosDrop) {
    FirstLaunch();
    for (int step = 0; step < 3; ++step) {
        DropStep(step);
        Run(step < 2 ? "wait 1.05" : "wait 0.55");
    }
    ASSERT_EQ(game().tutNumb, 3);
    Run("app pause\nrelaunch\nframes 1\nwait 0.3");
    EXPECT_TRUE(game().isTutorial);
    EXPECT_EQ(game().tutNumb, 3);
    // Step 2's piece, dropped at anchor (1, 4), covers x 0 to 2 of row 4. Its squares must be
    // filled again after the relaunch.
    for (int x = 0; x < 3; ++x) {
        EXPECT_TRUE(grid().At(x, 4)->filled()) << x;
        EXPECT_EQ(grid().At(x, 4)->cell->colorId, 1);
    }
    EXPECT_EQ(PieceInSlot(2)->blInfo->type, BlockType::RowFour);
    DropStep(3);
    Run("wait 0.55");
    DropStep(4);
    Run("wait 0.6");
    EXPECT_EQ(game().Score(), 393);
    EXPECT_FALSE(game().isTutorial);
}

// The tutorial raises the board by 1000; everything a clear draws goes up with it, so a clear
// shows over the raised board as it does in play, and comes back down when the tutorial ends.
TEST_F(GameTutorial, ClearEffectsRiseAndFallWithTheBoard) {
    FirstLaunch();
    const GridUnit* g = grid().At(3, 3);
    // Reads the orders afresh at each call, so one lambda serves both before and after the skip.
    // Its entries must stay in the same sequence as inPlay.
    auto orders = [&] {
        return std::vector<int>{
            scene().gameManager->board->sortingOrder,  g->cell->spriteRenderer->sortingOrder,
            g->destroyEffect->sprt->sortingOrder,      g->cellEffect->particles->sortingOrder,
            g->cellEffect->subParticle->sortingOrder,  grid().scoreEffect->threeSprt->sortingOrder,
            grid().scoreEffect->twoSprt->sortingOrder, grid().scoreEffect->oneSprt->sortingOrder};
    };
    const std::vector<int> inPlay{-1, 1, 1, 3, 3, 5, 5, 5};
    std::vector<int> raised;
    for (int o : inPlay) {
        raised.push_back(o + 1000);
    }
    EXPECT_EQ(orders(), raised);
    Run("press skip\nwait 1.2");
    EXPECT_EQ(orders(), inPlay);
}

TEST_F(GameTutorial, StoredStepBelowZeroStartsAtTheFirstStep) {
    DataSaveModule d;
    d.tutStep = -1;
    // FirstLaunch() is not used because it runs a frame at once; the stored data has to be in
    // place before the first frame.
    Session(3);
    Run("kv set data string " + d.ToJson() + "\nframes 1\nwait 0.3");
    ASSERT_TRUE(game().isTutorial);
    EXPECT_EQ(game().tutNumb, 0);
    const TutorialStep& first = TutorialSteps()[0];
    EXPECT_EQ(grid().handAnim->state(), "Tut_0" + std::to_string(first.hand));
    const Block* piece = PieceInSlot(first.slot);
    ASSERT_TRUE(piece && piece->isAvailable && piece->blInfo);
    EXPECT_EQ(piece->blInfo->type, first.type);
    bool logged = false;
    for (const auto& l : Log::Lines()) {
        logged = logged || l.find("tutorial step -1") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    DropStep(0);
    Run("wait 1.2");
    EXPECT_EQ(game().tutNumb, 1) << "the first step plays as on a first launch";
}

TEST_F(GameTutorial, AFinishedTutorialIsReportedOnceToTheAnalytics) {
    FirstLaunch();
    // Reading the state line also uses up the events logged so far, so the later reading holds
    // only those of the tutorial.
    session_->StateLine(); // what the start logged
    for (int step = 0; step < 5; ++step) {
        DropStep(step);
        Run(step < 2 ? "wait 1.05" : "wait 0.55");
    }
    ASSERT_FALSE(game().isTutorial);
    const auto state = nlohmann::json::parse(session_->StateLine());
    // The whole array is compared, so a second completion event or any other event during the
    // steps would fail the test.
    EXPECT_EQ(state["events"],
              nlohmann::json::parse(R"([{"name":"Tutorial_Complete","params":[]}])"));
}

} // namespace
} // namespace kb::test
