// The gameplay scene's joins to the game are multicast hooks: a handler a test adds runs after
// the scene's own.
#include "app/AppState.h"
#include "app/GameplayScene.h"
#include "game/GameManager.h"
#include "support/SceneFixture.h"
#include "ui/GameoverPopup.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kb {
namespace {

class AppSceneHooks : public test::SceneFixture {};

TEST_F(AppSceneHooks, ASecondHandlerOnTheGamesHooksRunsAfterTheScenesOwn) {
    StartGame();
    std::vector<std::string> heard;
    Subscription listener = game().hooks.playCue.Subscribe([&](const std::string& cue) {
        // The scene's sound player was attached first and has already played it.
        heard.push_back(cue + (scene().source->TakePlayed().empty() ? " second" : " after"));
    });
    scene().source->TakePlayed();
    game().PlaySound(GlobalValuables::click);
    EXPECT_EQ(heard, std::vector<std::string>{"click after"});

    // The game-over popup opens from the game's hook, and a later handler sees it open.
    bool openWhenHeard = false;
    game().hooks.openGameoverPopup.Add([&](bool) { openWhenHeard = game().GameoverPopupShown(); });
    game().ShowGameoverPopup();
    EXPECT_TRUE(openWhenHeard);

    heard.clear();
    listener.Reset();
    game().PlaySound(GlobalValuables::click);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(scene().source->TakePlayed(), std::vector<std::string>{"click"});
}

// The page's tests drag each piece to a square this names, so every square it names must be one
// a finger's drag lands the piece on; on a board without room it names none.
TEST_F(AppSceneHooks, AFittingSquareIsOneThePieceLandsOn) {
    StartGame();
    // Room left only in the top half and the right-hand column, no line one square short.
    for (int x = 0; x < 9; ++x) {
        for (int y = 0; y < 5; ++y) {
            Fill(x, y, 3);
        }
    }
    for (int id = 0; id < 3; ++id) {
        SCOPED_TRACE("slot " + std::to_string(id));
        const Block* piece = PieceInSlot(id);
        ASSERT_TRUE(piece && piece->isAvailable);
        // Any n is taken, wrapping round: a page picks one at random.
        const GridUnit* square = FittingSquare(scene(), id, 7 + 13 * id);
        ASSERT_NE(square, nullptr);
        const int before = game().Score();
        Run("drag " + std::to_string(id) + " " + std::to_string(square->X) + " " +
            std::to_string(square->Y) + "\nwait 0.5");
        EXPECT_GT(game().Score(), before) << "at (" << square->X << ", " << square->Y << ")";
    }

    // Whatever the board holds besides, a column in every three and a row in every three filled
    // leave no room for the 3 × 3 pieces it deals.
    FillForGameOver();
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(FittingSquare(scene(), id, 0), nullptr) << "slot " << id;
    }
    // A slot the tray does not hold.
    EXPECT_EQ(FittingSquare(scene(), 5, 0), nullptr);
}

} // namespace
} // namespace kb
