// Fitting the picture to the screen: the canvases' scaling and the spinning decoration.
#include "ui/ScreenFitting.h"
#include "engine/Button.h"
#include "engine/Canvas.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(ScreenFitting, ScaleCanvasSetsItsScalerToTheHeightAndLeavesACanvasWithoutOneAlone) {
    World world;
    Node* fitted = world.CreateRoot("Fitted");
    fitted->AddComponent<Canvas>();
    auto* scaler = fitted->AddComponent<CanvasScaler>();
    fitted->AddComponent<ScaleCanvas>();
    Node* bare = world.CreateRoot("Bare");
    bare->AddComponent<Canvas>()->sortingOrder = 4;
    bare->AddComponent<ScaleCanvas>();
    EXPECT_EQ(scaler->matchWidthOrHeight, 0) << "set before its object was created";
    world.Step(1.0f / 60);
    EXPECT_EQ(scaler->matchWidthOrHeight, 1);
    EXPECT_EQ(bare->GetComponent<CanvasScaler>(), nullptr);
    EXPECT_EQ(bare->components().size(), 2u);
    EXPECT_EQ(bare->GetComponent<Canvas>()->sortingOrder, 4);
    // Without a scaler a canvas scales by the height, as one matched to it does.
    EXPECT_FLOAT_EQ(CanvasScaleFactor(*bare, 2160, 960), 0.5f);
    EXPECT_FLOAT_EQ(CanvasScaleFactor(*fitted, 2160, 960), 0.5f);
}

TEST(ScreenFitting, TheScalersMatchBlendsWidthAndHeight) {
    struct Case {
        float match, w, h, factor;
    };
    for (const Case c :
         {Case{0, 1080, 1920, 1}, Case{1, 1080, 1920, 1}, Case{0, 2160, 1920, 2},
          Case{1, 2160, 1920, 1}, Case{0.5f, 2160, 1920, std::sqrt(2.0f)}, Case{0.5f, 2160, 960, 1},
          Case{1, 540, 960, 0.5f}, Case{3, 2160, 960, 0.5f}}) {
        CanvasScaler s;
        s.matchWidthOrHeight = c.match;
        EXPECT_NEAR(s.ScaleFactor(c.w, c.h), c.factor, 1e-5) << c.match << " " << c.w << "x" << c.h;
    }
}

// Presses land on canvas colliders where the canvas is drawn: on a view twice as wide as the
// reference, a canvas matched to the width is twice as large as one matched to the height.
TEST(ScreenFitting, PressesFollowTheCanvasScaling) {
    for (const float match : {0.0f, 1.0f}) {
        World world;
        world.camera.viewport = {0, 0, 2160, 1920};
        Node* canvas = world.CreateRoot("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<CanvasScaler>()->matchWidthOrHeight = match;
        Node* button = canvas->AddChild("Button");
        button->localPosition = {400, 0, 0};
        button->AddComponent<BoxCollider>()->size = {100, 100, 1};
        int pressed = 0;
        button->AddComponent<Button>()->onClick = [&] { ++pressed; };
        world.Step(1.0f / 60);
        // Match 0: reference x 400 is 800 screen pixels right of the centre; match 1: 400.
        const float atWidth = 1080 + 800, atHeight = 1080 + 400;
        for (const float x : {atWidth, atHeight}) {
            world.input.PointerDown(x, 960);
            world.Step(1.0f / 60);
            world.input.PointerUp(x, 960);
            world.Step(1.0f / 60);
        }
        EXPECT_EQ(pressed, 1) << match;
        // Which one hit: press the other again and nothing more comes.
        const float miss = match == 0 ? atHeight : atWidth;
        world.input.PointerDown(miss, 960);
        world.Step(1.0f / 60);
        world.input.PointerUp(miss, 960);
        world.Step(1.0f / 60);
        EXPECT_EQ(pressed, 1) << match;
    }
}

TEST(ScreenFitting, RotateTurnsAHundredDegreesASecondWhateverTheFrameRate) {
    struct Case {
        float dt;
        int frames; // 3.6 s
    };
    for (const Case c : {Case{1.0f / 60, 216}, Case{1.0f / 30, 108}, Case{1.0f / 144, 518}}) {
        World world;
        Node* n = world.CreateRoot("Decoration");
        n->localEulerAngles = {10, 30, 20};
        auto* r = n->AddComponent<Rotate>();
        world.Step(c.dt); // created and first frame: the angle is taken, then the first turn
        if (c.dt == 1.0f / 60) {
            EXPECT_NEAR(n->localEulerAngles.y - 30, 1.667f, 0.001f) << "one frame at 60 fps";
        }
        for (int i = 1; i < c.frames; ++i) {
            world.Step(c.dt);
        }
        const float turned = n->localEulerAngles.y - 30;
        EXPECT_NEAR(turned, 360 * (c.frames * c.dt / 3.6f), 0.05f) << c.dt;
        EXPECT_NEAR(c.frames * c.dt, 3.6f, 0.01f);
        // On for a second turn: not wrapped, X and Z as they were.
        for (int i = 0; i < c.frames; ++i) {
            world.Step(c.dt);
        }
        EXPECT_GT(n->localEulerAngles.y, 700);
        EXPECT_EQ(n->localEulerAngles.x, 10);
        EXPECT_EQ(n->localEulerAngles.z, 20);
        EXPECT_EQ(r->angle.y, n->localEulerAngles.y);
    }
}

} // namespace
} // namespace kb
