// The gameplay scene's joins to the game are multicast hooks: a handler a test adds runs after
// the scene's own.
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

} // namespace
} // namespace kb
