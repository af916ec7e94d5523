/*
 * Checks node transforms and box colliders by building small chains of nodes in a fresh World and
 * comparing against positions worked out by hand. A local point is scaled, rotated and then moved
 * by its parent, and so on outwards to the root; SetPosition has to undo exactly that. The same
 * chains serve to check what reparenting keeps and where a collider's edges fall in the world.
 */
#include "engine/Node.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"

#include <gtest/gtest.h>

#include <vector>

namespace kb {
namespace {

constexpr float kTolerance = 1e-4f;

// Each argument is copied into a local, so an expression such as child->position() is evaluated
// once. An argument with braces needs its own parentheses, as in (Vec3{4, 2, 0}), or the
// preprocessor splits it at the commas.
#define EXPECT_VEC_NEAR(a, b)                                                                      \
    do {                                                                                           \
        const Vec3 va_ = (a), vb_ = (b);                                                           \
        EXPECT_NEAR(va_.x, vb_.x, kTolerance);                                                     \
        EXPECT_NEAR(va_.y, vb_.y, kTolerance);                                                     \
        EXPECT_NEAR(va_.z, vb_.z, kTolerance);                                                     \
    } while (0)

struct Xform {
    Vec3 position;
    float angle = 0;
    Vec3 scale = Vec3::One();
};

// Builds a chain of nodes, outermost first, and returns the innermost.
Node* Chain(World& world, const std::vector<Xform>& chain) {
    // An empty chain would return null, and the callers use the result at once, so a chain needs
    // at least one entry.
    Node* n = nullptr;
    for (const Xform& x : chain) {
        // The first entry becomes a root of the world and each later one a child of the entry
        // before it.
        n = n ? n->AddChild("n") : world.CreateRoot("n");
        n->localPosition = x.position;
        n->localEulerAngles = {0, 0, x.angle};
        n->localScale = x.scale;
    }
    return n;
}

TEST(NodeTransform, WorldPositionThroughParentsAndSetPositionRoundTrip) {
    struct Case {
        const char* what;
        std::vector<Xform> parents;
        Vec3 local;
        Vec3 world;
    };
    // Worked example for the translated, rotated and scaled parent: (1, 0) scaled by 2 is (2, 0),
    // turned by 90 degrees is (0, 2), and moved by (1, 2) is (1, 4). The last two cases differ in
    // the order of stretch and turn, which gives different results when the scale is uneven.
    const Case cases[] = {
        {"translated parent", {{{1, 2, 5}}}, {1, 0, 1}, {2, 2, 6}},
        {"scaled parent", {{{}, 0, {2, 3, 1}}}, {1, 1}, {2, 3}},
        {"rotated parent", {{{}, 90}}, {1, 0}, {0, 1}},
        {"translated, rotated and scaled parent", {{{1, 2}, 90, {2, 2, 1}}}, {1, 0}, {1, 4}},
        {"mirrored parent", {{{}, 0, {-1, 1, 1}}}, {1, 0}, {-1, 0}},
        {"angles add up the chain", {{{}, 30}, {{}, 60}}, {1, 0}, {0, 1}},
        {"rotated parent under a stretched one",
         {{{1, 0}, 0, {2, 1, 1}}, {{0, 1}, 90}},
         {1, 0},
         {1, 2}},
        {"stretched parent under a rotated one", {{{}, 90}, {{}, 0, {2, 1, 1}}}, {1, 0}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Node* child = Chain(world, c.parents)->AddChild("child");
        child->localPosition = c.local;
        EXPECT_VEC_NEAR(child->position(), c.world);

        for (const Vec3 target : {Vec3{3, -1, 0}, Vec3{-0.5f, 7, 2}, c.world}) {
            child->SetPosition(target);
            EXPECT_VEC_NEAR(child->position(), target);
        }
        // No scale in the table is zero, so each world position has one local position, and going
        // back to the first must restore the local values.
        child->SetPosition(c.world);
        EXPECT_VEC_NEAR(child->localPosition, c.local);
    }
}

TEST(NodeTransform, SetPositionUnderACollapsedParentKeepsTheLostAxis) {
    World world;
    Node* parent = Chain(world, {{{1, 1}, 0, {0, 2, 1}}});
    Node* child = parent->AddChild("child");
    child->localPosition = {4, 0};
    // The parent's x scale is 0, so no local x can reach world x 10: the child stays at world x 1
    // and its local x keeps the old 4 instead of being divided by zero. The y axis still works, (5
    // - 1) / 2 = 2.
    child->SetPosition({10, 5});
    EXPECT_VEC_NEAR(child->localPosition, (Vec3{4, 2, 0}));
    EXPECT_VEC_NEAR(child->position(), (Vec3{1, 5, 0}));
}

TEST(NodeTransform, SetParentKeepsWorldOrLocalValues) {
    for (const bool worldPositionStays : {true, false}) {
        SCOPED_TRACE(worldPositionStays ? "world position stays" : "local values stay");
        World world;
        Node* from = world.CreateRoot("from");
        from->localPosition = {-2, 1};
        Node* to = Chain(world, {{{1, 2}, 90, {2, 2, 1}}});
        Node* child = from->AddChild("child");
        child->localPosition = {1, 1};
        child->localEulerAngles = {0, 0, 30};
        child->localScale = {3, 3, 1};
        const Vec3 worldBefore = child->position();

        child->SetParent(to, worldPositionStays);
        EXPECT_EQ(child->parent(), to);
        EXPECT_TRUE(from->children().empty());
        ASSERT_EQ(to->children().size(), 1u);
        EXPECT_EQ(to->children()[0].get(), child);
        // Angle and scale stay as local values in both modes, so the child may look turned or
        // resized under its new parent; the flag only decides whether the local position is
        // recomputed.
        EXPECT_EQ(child->localEulerAngles, (Vec3{0, 0, 30}));
        EXPECT_EQ(child->localScale, (Vec3{3, 3, 1}));
        if (worldPositionStays) {
            EXPECT_VEC_NEAR(child->position(), worldBefore);
        } else {
            EXPECT_EQ(child->localPosition, (Vec3{1, 1, 0}));
            // Local (1, 1) doubled is (2, 2), turned by 90 degrees is (-2, 2), and moved by (1, 2)
            // is (-1, 4).
            EXPECT_VEC_NEAR(child->position(), (Vec3{-1, 4, 0}));
        }
    }
}

TEST(NodeTransform, SetParentToNoneMakesARootAtTheSameWorldPosition) {
    World world;
    Node* parent = Chain(world, {{{1, 2}, 90, {2, 2, 1}}});
    Node* child = parent->AddChild("child");
    child->localPosition = {1, 0};
    // Without the second argument the world position stays. The node joins the end of the world's
    // list of roots, which then holds it in place of its old parent.
    child->SetParent(nullptr);
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(world.roots().back().get(), child);
    EXPECT_VEC_NEAR(child->position(), (Vec3{1, 4, 0}));
    EXPECT_EQ(world.Find("child"), child);
}

// A mirrored parent swaps the left and right edges, so they must be put in order before comparing;
// otherwise no point could lie between them. The point (2, 0) is where the second box would be
// without the mirroring.
TEST(NodeCollider, ContainsIncludesEdges) {
    struct Point {
        Vec3 p;
        bool inside;
    };
    struct Case {
        const char* what;
        std::vector<Xform> parents;
        Vec3 local, center, size;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // Scaled (2, 1) with its box offset half a unit: world x 1..3, y 0..2.
        {"scaled node, offset box",
         {{{1, 1}, 0, {2, 1, 1}}},
         {},
         {0.5f, 0},
         {1, 2},
         {{{1, 0}, true},
          {{3, 2}, true},
          {{2, 2}, true},
          {{1, 1}, true},
          {{2, 1}, true},
          {{0.999f, 1}, false},
          {{3.001f, 1}, false},
          {{2, 2.001f}, false},
          {{2, -0.001f}, false}}},
        // Under a mirrored parent: world x -3..-1, y -1..1.
        {"mirrored parent",
         {{{}, 0, {-1, 1, 1}}},
         {2, 0},
         {},
         {2, 2},
         {{{-3, -1}, true},
          {{-1, 1}, true},
          {{-2, 0}, true},
          {{-0.999f, 0}, false},
          {{2, 0}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Node* n = Chain(world, c.parents)->AddChild("box");
        n->localPosition = c.local;
        auto* box = n->AddComponent<BoxCollider>();
        box->center = c.center;
        box->size = c.size;
        for (const Point& pt : c.points) {
            EXPECT_EQ(box->Contains(pt.p), pt.inside) << pt.p.x << ", " << pt.p.y;
        }
    }
}

} // namespace
} // namespace kb
