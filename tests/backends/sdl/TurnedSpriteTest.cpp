// How a turn about the upright axis is drawn: as a horizontal squash, mirrored past a quarter.
#include "backends/sdl/Renderer.h"
#include "backends/sdl/Screenshot.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace kb {
namespace {

// A turn about Y, seen from the front: x shortened by the cosine, mirrored past a quarter turn;
// children move with it and a position set is the one read back.
TEST(ScreenFitting, ATurnAboutTheUprightAxisDrawsAsAHorizontalSquash) {
    World world;
    const Sprite* white = world.sprites.Add("white");
    Node* parent = world.CreateRoot("Turning");
    parent->localEulerAngles.y = 60;
    Node* child = parent->AddChild("Cell");
    child->localPosition = {2, 0, 0};
    auto* r = child->AddComponent<SpriteRenderer>();
    r->sprite = white;
    r->color = {1, 0, 0, 1};
    EXPECT_NEAR(child->position().x, 1, 1e-5);
    EXPECT_NEAR(child->lossyScale().x, 0.5f, 1e-5);
    EXPECT_NEAR(child->lossyScale().y, 1, 1e-5);
    child->SetPosition({1.5f, 1, 0});
    EXPECT_NEAR(child->localPosition.x, 3, 1e-4);
    EXPECT_NEAR(child->position().x, 1.5f, 1e-4);
    child->localPosition = {2, 0, 0};

    // 90 × 160 pixels, 16 a unit, world (0, 0) at (45, 80): the cell is half a unit wide at x 1.
    std::string error;
    SurfacePtr s = RenderFrame(world, KB_SOURCE_DIR "/content", 90, 160, error);
    ASSERT_TRUE(s) << error;
    auto red = [&](float x) {
        const int px = 45 + static_cast<int>(x * 16);
        const auto* p = static_cast<const Uint8*>(s->pixels) + 80 * s->pitch + px * 4;
        Uint8 cr, cg, cb, ca;
        SDL_GetRGBA(*reinterpret_cast<const Uint32*>(p), s->format, &cr, &cg, &cb, &ca);
        return cr > 200 && cg < 60;
    };
    EXPECT_TRUE(red(1));
    EXPECT_FALSE(red(1.4f));
    EXPECT_FALSE(red(2));

    parent->localEulerAngles.y = 180; // the back: mirrored
    EXPECT_NEAR(child->position().x, -2, 1e-4);
    EXPECT_LT(child->lossyScale().x, 0);
    parent->localEulerAngles.y = 90; // edge on
    EXPECT_NEAR(child->lossyScale().x, 0, 1e-5);
}

} // namespace
} // namespace kb
