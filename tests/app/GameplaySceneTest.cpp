// The gameplay scene joins the game to the screens and the sound player above it; those joins
// are multicast hooks that end with the scene.
#include "app/GameplayScene.h"
#include "app/App.h"
#include "game/GameManager.h"
#include "ui/GameoverPopup.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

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

// The panels' pictures are cut where the game slices them: the generator's slices (written to
// palette.json) are the game's borders, and each picture keeps a middle between them.
TEST(AppGameplayScene, PanelsAreSlicedWhereTheirPicturesAreCut) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    ASSERT_TRUE(catalogue) << error;
    ResetGameClassState();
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
    ResetGameClassState();
}

} // namespace
} // namespace kb
