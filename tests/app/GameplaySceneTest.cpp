// The gameplay scene joins the game to the screens and the sound player above it; those joins
// are multicast hooks that end with the scene.
#include "app/GameplayScene.h"
#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "game/GameManager.h"
#include "ui/GameoverPopup.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace kb {
namespace {

TEST(AppGameplayScene, EachSceneJoinsItsOwnGameToItsOwnScreens) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    ASSERT_TRUE(catalogue) << error;
    // Two scenes at once (a relaunch's beside the old one's): each game reaches its own sound
    // player and popups, never the other's.
    World first, second;
    GameplayScene a = BuildGameplayScene(first, *catalogue);
    GameplayScene b = BuildGameplayScene(second, *catalogue);
    ASSERT_NE(a.game, b.game);
    for (GameplayScene* s : {&a, &b}) {
        EXPECT_TRUE(s->game->hooks.playCue.HasHandlers());
        EXPECT_TRUE(s->topBar->onRestartGame.HasHandlers());
        EXPECT_TRUE(s->game->hooks.openGameoverPopup.HasHandlers());
        EXPECT_TRUE(s->game->hooks.openRatePopup.HasHandlers());
    }
    // Their first frames: the sound players find their clips, the games start.
    HeadlessBackend::RunFrames(first, 1);
    HeadlessBackend::RunFrames(second, 1);
    a.source->TakePlayed();
    b.source->TakePlayed();
    a.game->PlaySound(GlobalValuables::click);
    EXPECT_EQ(a.source->TakePlayed(), std::vector<std::string>{"click"});
    EXPECT_TRUE(b.source->TakePlayed().empty());
    a.game->SetScore(40);
    EXPECT_EQ(b.game->Score(), 0);
}

// The panels' pictures are cut where the game slices them: the generator's slices (written to
// palette.json) are the game's borders, and each picture keeps a middle between them.
TEST(AppGameplayScene, PanelsAreSlicedWhereTheirPicturesAreCut) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    ASSERT_TRUE(catalogue) << error;
    std::ifstream palette(ContentDir() + "/sprites/palette.json");
    const auto slices = nlohmann::json::parse(palette).at("slices");
    {
        World world;
        GameplayScene scene = BuildGameplayScene(world, *catalogue);
        for (const char* name : {"popup_panel", "menu_panel"}) {
            SCOPED_TRACE(name);
            const Sprite* sprite = world.sprites.Get(name);
            ASSERT_TRUE(sprite);
            const int cut = slices.at(name).get<int>();
            EXPECT_EQ(sprite->borders, (SliceBorders{cut, cut, cut, cut}));
            std::ifstream png(ContentDir() + "/sprites/" + name + ".png", std::ios::binary);
            std::string head(24, '\0');
            ASSERT_TRUE(png.read(head.data(), 24));
            auto be32 = [&](int at) {
                int v = 0;
                for (int i = 0; i < 4; ++i) {
                    v = v << 8 | static_cast<unsigned char>(head[static_cast<std::size_t>(at + i)]);
                }
                return v;
            };
            EXPECT_GT(be32(16), 2 * cut) << "width";
            EXPECT_GT(be32(20), 2 * cut) << "height";
        }
    }
}

} // namespace
} // namespace kb
