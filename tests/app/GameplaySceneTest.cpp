// The gameplay scene joins the game to the screens and the sound player above it; those joins
// are multicast hooks that end with the scene.
#include "app/GameplayScene.h"
#include "app/App.h"
#include "game/GameManager.h"
#include "ui/GameoverPopup.h"
#include "ui/TopBar.h"

#include "../game/SceneFixture.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(AppGameplayScene, ItsJoinsToTheGameEndWithItsWorld) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    ASSERT_TRUE(catalogue) << error;
    ResetGameClassState();
    {
        World world;
        GameplayScene scene = BuildGameplayScene(world, *catalogue);
        EXPECT_TRUE(GameManager::hooks.playCue.HasHandlers());
        EXPECT_TRUE(TopBar::onRestartGame.HasHandlers());
        EXPECT_TRUE(scene.grid->hooks.openGameoverPopup.HasHandlers());
    }
    // A relaunch builds a new scene into the same class-wide notifications: nothing of the old
    // one may be left there to call into freed objects.
    EXPECT_FALSE(GameManager::hooks.playCue.HasHandlers());
    EXPECT_FALSE(TopBar::onRestartGame.HasHandlers());
    ResetGameClassState();
}

class AppSceneHooks : public test::SceneFixture {};

TEST_F(AppSceneHooks, ASecondHandlerOnTheGamesHooksRunsAfterTheScenesOwn) {
    StartGame();
    std::vector<std::string> heard;
    Subscription listener = GameManager::hooks.playCue.Subscribe([&](const std::string& cue) {
        // The scene's sound player was attached first and has already played it.
        heard.push_back(cue + (scene().source->TakePlayed().empty() ? " second" : " after"));
    });
    scene().source->TakePlayed();
    GameManager::PlaySound(GlobalValuables::click);
    EXPECT_EQ(heard, std::vector<std::string>{"click after"});

    // The game-over popup opens from the board's hook, and a later handler sees it open.
    bool openWhenHeard = false;
    grid().hooks.openGameoverPopup.Add(
        [&](bool) { openWhenHeard = GameManager::GameoverPopupShown(); });
    grid().ShowGameoverPopup();
    EXPECT_TRUE(openWhenHeard);

    heard.clear();
    listener.Reset();
    GameManager::PlaySound(GlobalValuables::click);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(scene().source->TakePlayed(), std::vector<std::string>{"click"});
}

} // namespace
} // namespace kb
