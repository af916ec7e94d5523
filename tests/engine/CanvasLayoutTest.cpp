// The canvases' layout the world keeps for drawers: what it holds, and that it follows every
// change of the tree's shape.
#include "engine/CanvasLayout.h"
#include "engine/Canvas.h"
#include "engine/World.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kb {
namespace {

// Each canvas as name[widgets], each widget as name/its parent's index in the canvas, g for a
// group, then I and T for its images and texts in order.
std::string Describe(const CanvasLayout& layout) {
    std::string s;
    for (const auto& layer : layout.layers) {
        s += (s.empty() ? "" : " ") + layer.node->name() + (layer.scaler ? "+scaler" : "") + "[";
        for (std::uint32_t i = layer.firstWidget; i < layer.endWidget; ++i) {
            const auto& w = layout.widgets[i];
            const int parent = w.parent < 0 ? -1 : w.parent - static_cast<int>(layer.firstWidget);
            s += " " + w.node->name() + "/" + std::to_string(parent) + (w.group ? "g" : "");
            for (std::uint32_t p = w.firstPart; p < w.endPart; ++p) {
                s += layout.parts[p].image ? "I" : "T";
            }
        }
        s += " ]";
    }
    return s;
}

TEST(CanvasLayout, HoldsTheShownWidgetsInTreeOrderAndFollowsEveryChangeOfShape) {
    World world;
    Node* ui = world.CreateRoot("ui");
    ui->AddComponent<Canvas>();
    ui->AddComponent<CanvasScaler>();
    Node* panel = ui->AddChild("panel");
    panel->AddComponent<CanvasGroup>();
    panel->AddComponent<CanvasImage>();
    panel->AddComponent<Text>();
    panel->AddChild("title")->AddComponent<Text>();
    Node* hidden = ui->AddChild("hidden");
    hidden->AddComponent<CanvasImage>();
    hidden->SetActive(false);
    Node* world2d = world.CreateRoot("world");
    Node* hud = world2d->AddChild("hud");
    hud->AddComponent<Canvas>();
    hud->AddChild("score")->AddComponent<Text>();
    // Under a canvas a canvas is one more widget, not a layer of its own.
    hud->AddChild("inner")->AddComponent<Canvas>();

    struct Step {
        const char* what;
        std::function<void()> change;
        std::string expected;
    } steps[] = {
        {"as built", [] {},
         "ui+scaler[ ui/-1 panel/0gIT title/1T ] hud[ hud/-1 score/0T inner/0 ]"},
        {"shown", [&] { hidden->SetActive(true); },
         "ui+scaler[ ui/-1 panel/0gIT title/1T hidden/0I ] hud[ hud/-1 score/0T inner/0 ]"},
        {"hidden", [&] { panel->SetActive(false); },
         "ui+scaler[ ui/-1 hidden/0I ] hud[ hud/-1 score/0T inner/0 ]"},
        {"a child added", [&] { hud->AddChild("best"); },
         "ui+scaler[ ui/-1 hidden/0I ] hud[ hud/-1 score/0T inner/0 best/0 ]"},
        {"a component added", [&] { hud->FindChild("best")->AddComponent<CanvasImage>(); },
         "ui+scaler[ ui/-1 hidden/0I ] hud[ hud/-1 score/0T inner/0 best/0I ]"},
        {"moved to another parent", [&] { hidden->SetParent(hud->FindChild("score")); },
         "ui+scaler[ ui/-1 ] hud[ hud/-1 score/0T hidden/1I inner/0 best/0I ]"},
        {"a canvas hidden", [&] { world2d->SetActive(false); }, "ui+scaler[ ui/-1 ]"},
        {"a root added", [&] { world.CreateRoot("late")->AddComponent<Canvas>(); },
         "ui+scaler[ ui/-1 ] late[ late/-1 ]"},
    };
    for (const Step& step : steps) {
        step.change();
        const CanvasLayout& kept = world.canvasLayout();
        CanvasLayout fresh;
        fresh.Build(world.roots());
        EXPECT_EQ(Describe(kept), step.expected) << step.what;
        EXPECT_EQ(Describe(kept), Describe(fresh)) << step.what;
    }

    // A scene switch destroys the roots it does not keep.
    world.RegisterScene("next", [](World& w) {
        Node* root = w.CreateRoot("next");
        root->AddComponent<Canvas>();
        root->AddChild("label")->AddComponent<Text>();
        return root;
    });
    world.LoadSceneAsync("next");
    const std::uint64_t before = world.shapeChanges();
    for (int i = 0; i < 3; ++i) {
        world.Step(1.0f / 60);
    }
    EXPECT_GT(world.shapeChanges(), before);
    EXPECT_EQ(Describe(world.canvasLayout()), "next[ next/-1 label/0T ]");
}

} // namespace
} // namespace kb
