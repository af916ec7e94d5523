/*
 * Drives a World frame by frame and checks which calls its behaviours receive, in what order and
 * in which frame. Hooks write a line to a Journal as they are called, and a test compares the
 * whole journal with the expected list, so a missing, extra or misplaced call fails alike. The
 * usual path is to build nodes, step the world to wake them, clear the journal, change something,
 * then step and compare. Pointer input and posted work are queued before a step and take effect in
 * it, while a change of app pause reaches the behaviours at once.
 */
#include "engine/Canvas.h"
#include "engine/Routine.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include "support/Hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kb {
namespace {

using testkit::AddJournaled;
using testkit::Hooks;
using Journal = std::vector<std::string>;

constexpr float kFrame = 1.0f / 60.0f;

// The expected order is the order in which components were added, not a walk of the tree: b2 sits
// on the parent node b but comes after c, which was added to b's child before it.
TEST(PlatformBehaviour, EveryAwakeOfTheSceneRunsBeforeAnyStartAndStartBeforeUpdate) {
    World world;
    Journal j;
    AddJournaled(world.CreateRoot("a"), "a", j);
    Node* b = world.CreateRoot("b");
    AddJournaled(b, "b1", j);
    AddJournaled(b->AddChild("c"), "c", j);
    AddJournaled(b, "b2", j);
    EXPECT_TRUE(j.empty()) << "nothing is called while the scene is being built";

    world.Step(kFrame);
    EXPECT_EQ(j,
              (Journal{"a awake", "b1 awake", "c awake", "b2 awake", "a start", "b1 start",
                       "c start", "b2 start", "a update", "b1 update", "c update", "b2 update"}));
    // The second frame must hold updates alone, which shows that Awake and Start are not repeated.
    j.clear();
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"a update", "b1 update", "c update", "b2 update"}));
}

// Frame 1 wakes a, frame 2 adds the late behaviour from inside a's Update, and frame 3 must wake
// it. Its Awake and Start come before a's update there, because new behaviours are brought up
// before the frame's updates begin.
TEST(PlatformBehaviour, ComponentAddedMidFrameStartsInTheNextFrame) {
    World world;
    Journal j;
    Node* n = world.CreateRoot("n");
    Hooks* a = AddJournaled(n, "a", j);
    // Assigning the hook replaces the one that wrote the journal line, so the lambda has to write
    // "a update" itself.
    a->update = [&](Hooks&) {
        j.push_back("a update");
        // The frame test makes the addition happen once; without it each update would add another
        // "late" child.
        if (world.frameCount() == 2) {
            AddJournaled(n->AddChild("late"), "late", j);
        }
    };
    world.Step(kFrame);
    j.clear();
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"a update"}));
    j.clear();
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"late awake", "late start", "a update", "late update"}));
}

TEST(PlatformBehaviour, InactiveOrDisabledGetsNoCallsUntilShown) {
    // hide runs before the first frame and show after two hidden ones. Both get the parent, the
    // node and the hooks, so that each row can act at its own level.
    struct Case {
        const char* what;
        std::function<void(Node*parent, Node*node, Hooks*)> hide, show;
        Journal whileHidden, afterShown;
    };
    const Case cases[] = {
        {"inactive node",
         [](Node*, Node* n, Hooks*) { n->SetActive(false); },
         [](Node*, Node* n, Hooks*) { n->SetActive(true); },
         {},
         {"x awake", "x start", "x update"}},
        {"inactive parent",
         [](Node* p, Node*, Hooks*) { p->SetActive(false); },
         [](Node* p, Node*, Hooks*) { p->SetActive(true); },
         {},
         {"x awake", "x start", "x update"}},
        // A disabled component is still created; only its first frame waits for it.
        {"disabled behaviour",
         [](Node*, Node*, Hooks* h) { h->enabled = false; },
         [](Node*, Node*, Hooks* h) { h->enabled = true; },
         {"x awake"},
         {"x start", "x update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Journal j;
        Node* parent = world.CreateRoot("parent");
        Node* node = parent->AddChild("node");
        Hooks* h = AddJournaled(node, "x", j);
        c.hide(parent, node, h);
        world.Step(kFrame);
        // A second hidden frame shows that the disabled behaviour's Awake, which came in the
        // first, is not called again.
        world.Step(kFrame);
        EXPECT_EQ(j, c.whileHidden);
        j.clear();
        c.show(parent, node, h);
        world.Step(kFrame);
        EXPECT_EQ(j, c.afterShown);
    }
}

// The world looks for behaviours to wake only after something could have woken one; each way a
// sleeping behaviour comes into view must count as such.
TEST(PlatformBehaviour, SleepingBehaviourWakesInTheFrameAfterItComesIntoView) {
    struct Case {
        const char* what;
        // Given the sleeper's hidden node, the shelf (inactive) and a second behaviour's hooks.
        std::function<void(Node* sleeper, Node* shelf, Hooks* other)> arrange;
        // With 2, one frame must pass in silence and the second must bring Awake, Start and Update
        // together. The sleeper shown during frame 1 is not woken in that same frame, even when
        // another behaviour's Awake shows it.
        int framesToWake;              // counted from the first frame
        bool shownFromOutside = false; // between the last two frames, by no behaviour
    };
    const Case cases[] = {
        {"shown by a behaviour created after it, in its Awake",
         [](Node* n, Node*, Hooks* o) { o->awake = [n](Hooks&) { n->SetActive(true); }; }, 2},
        {"shown by a behaviour's Update",
         [](Node* n, Node*, Hooks* o) { o->update = [n](Hooks&) { n->SetActive(true); }; }, 2},
        {"moved from a hidden parent to a shown one",
         [](Node* n, Node* shelf, Hooks* o) {
             // The node is now active itself but still out of view, since its new parent, the
             // shelf, is inactive. The later move to the root is then the one thing that brings it
             // into view, with no SetActive call to announce it.
             n->SetActive(true);
             n->SetParent(shelf, false);
             o->update = [n](Hooks&) { n->SetParent(nullptr, false); };
         },
         2},
        {"shown between frames, after several quiet ones", [](Node*, Node*, Hooks*) {}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Journal j;
        Node* sleeper = world.CreateRoot("sleeper");
        AddJournaled(sleeper, "s", j);
        sleeper->SetActive(false);
        Node* shelf = world.CreateRoot("shelf");
        shelf->SetActive(false);
        // Added after the sleeper, so the sleeper's turn in frame 1 has already passed when this
        // one's Awake runs. Its hooks write nothing to the journal, which therefore holds the
        // sleeper's lines alone.
        Hooks* other = world.CreateRoot("other")->AddComponent<Hooks>();
        c.arrange(sleeper, shelf, other);
        // Runs every frame but the last: for 4 that is three quiet frames, after which the sleeper
        // is shown from outside and the fourth wakes it.
        for (int frame = 1; frame < c.framesToWake; ++frame) {
            world.Step(kFrame);
            EXPECT_TRUE(j.empty()) << "frame " << frame;
        }
        if (c.shownFromOutside) {
            sleeper->SetActive(true);
        }
        world.Step(kFrame);
        EXPECT_EQ(j, (Journal{"s awake", "s start", "s update"}));
    }
}

// The frame calls Update only on behaviours whose class has one; one inherited from a base other
// than Behaviour is theirs too.
TEST(PlatformBehaviour, UpdateReachesABehaviourThatInheritsIt) {
    // Adds nothing of its own, so its Update can be found only through the base class.
    struct Inherits : Hooks {};
    World world;
    Journal j;
    Node* n = world.CreateRoot("n");
    auto* h = n->AddComponent<Inherits>();
    h->update = [&](Hooks&) { j.push_back("inherited update"); };
    // A plain Behaviour on the same node must neither disturb the frame nor add a line.
    n->AddComponent<Behaviour>();
    world.Step(kFrame);
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"inherited update", "inherited update"}));
}

TEST(PlatformBehaviour, HiddenAfterStartResumesUpdatesWithoutStartingAgain) {
    World world;
    Journal j;
    Node* parent = world.CreateRoot("parent");
    AddJournaled(parent->AddChild("node"), "x", j);
    world.Step(kFrame);
    j.clear();
    // Hiding the parent is enough to stop the child's updates, though the child's own active flag
    // is untouched.
    parent->SetActive(false);
    world.Step(kFrame);
    EXPECT_TRUE(j.empty());
    parent->SetActive(true);
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"x update"}));
}

// Of the three behaviours only a has been through Awake when the pause comes: "hidden" was
// inactive during the one frame that ran, and "new" was added after it. No step follows the pause
// calls, so the lines must be written within SetAppPaused itself.
TEST(PlatformBehaviour, AppPauseReachesCreatedActiveBehavioursOncePerChange) {
    World world;
    Journal j;
    AddJournaled(world.CreateRoot("a"), "a", j);
    Node* hidden = world.CreateRoot("hidden");
    AddJournaled(hidden, "hidden", j);
    hidden->SetActive(false);
    world.Step(kFrame);
    AddJournaled(world.CreateRoot("new"), "new", j); // not created until the next frame
    j.clear();

    world.SetAppPaused(true);
    EXPECT_TRUE(world.appPaused());
    // Setting the state it already has must call nobody; a second "a paused" would fail the
    // comparison below.
    world.SetAppPaused(true);
    EXPECT_EQ(j, (Journal{"a paused"}));
    j.clear();
    world.SetAppPaused(false);
    EXPECT_FALSE(world.appPaused());
    world.SetAppPaused(false);
    EXPECT_EQ(j, (Journal{"a resumed"}));
}

// A scene of hit areas for pointer tests. World units; the default camera shows 10 units of
// height on a 1080 × 1920 screen, 192 pixels a unit, world origin at pixel (540, 960).
struct PointerScene {
    World world;
    Journal j;

    // Builds the boxes and runs one frame, so that the behaviours are awake before any touch; the
    // journal is then cleared of their start-up lines.
    PointerScene() {
        Node* a = Box("a", {0, 0}, {2, 2}); // x -1..1
        // The second behaviour on the node shows that a touch reaches each enabled one in the
        // order added. The disabled one and the child's are there to be left out, so their names
        // appear in no expected list.
        AddJournaled(a, "a2", j);
        AddJournaled(a, "a-disabled", j)->enabled = false;
        AddJournaled(a->AddChild("child"), "a-child", j);
        Box("b", {1.5f, 0}, {2, 2}); // x 0.5..2.5, over a where they overlap
        Box("hidden", {-3, 0}, {2, 2})->SetActive(false);
        Box("off", {0, 3}, {2, 2})->GetComponent<BoxCollider>()->enabled = false;
        world.Step(kFrame);
        j.clear();
    }
    // The collider and a behaviour journaled under the node's own name go on the same node,
    // because a hit is delivered to the node that holds the collider. Boxes made later lie on top
    // where they overlap, so the order of the calls matters.
    Node* Box(const std::string& name, Vec3 at, Vec3 size) {
        Node* n = world.CreateRoot(name);
        n->localPosition = at;
        n->AddComponent<BoxCollider>()->size = size;
        AddJournaled(n, name, j);
        return n;
    }
    // Press and release fall in separate frames, and one more frame lets a late or repeated call
    // show up. Update lines are dropped, since they come every frame whatever the pointer does.
    Journal Tap(float x, float y) {
        j.clear();
        world.input.PointerDown(x, y);
        world.Step(kFrame);
        world.input.PointerUp(x, y);
        world.Step(kFrame);
        world.Step(kFrame);
        Journal taps;
        for (const auto& line : j) {
            if (line.find(" update") == std::string::npos) {
                taps.push_back(line);
            }
        }
        return taps;
    }
};

TEST(PlatformPointer, TapReachesTheBehavioursOfTheNodeWhoseColliderItHits) {
    // Pixel y grows downwards while world y grows upwards, so 960 - 576 is 3 units above the
    // origin, where the box "off" lies. Pixel 540 + 144 is x 0.75, inside both a (to 1) and b
    // (from 0.5). With the camera at y -3 the same 960 - 576 comes back to world y 0 and hits a.
    struct Case {
        const char* what;
        Camera::Rect viewport;
        Vec3 cameraAt;
        float x, y;
        Journal expected;
    };
    const Camera::Rect full{0, 0, 1080, 1920};
    // A letterboxed 540 × 960 view at (60, 100): 96 pixels a unit, world origin at (330, 580).
    const Camera::Rect boxed{60, 100, 540, 960};
    const Journal a{"a down", "a2 down", "a up", "a2 up", "a click", "a2 click"};
    const Journal b{"b down", "b up", "b click"};
    const Case cases[] = {
        {"screen centre", full, {0, 0, -10}, 540, 960, a},
        {"inside a, above it", full, {0, 0, -10}, 540 - 96, 960 - 96, a},
        {"overlap: the later collider is on top", full, {0, 0, -10}, 540 + 144, 960, b},
        {"inside b only", full, {0, 0, -10}, 540 + 384, 960 + 96, b},
        {"right of every box", full, {0, 0, -10}, 540 + 600, 960, {}},
        {"on the inactive node's box", full, {0, 0, -10}, 540 - 576, 960, {}},
        {"on the disabled collider", full, {0, 0, -10}, 540, 960 - 576, {}},
        {"letterboxed centre", boxed, {0, 0, -10}, 330, 580, a},
        {"letterboxed, half a unit left", boxed, {0, 0, -10}, 330 - 48, 580, a},
        {"letterboxed, two units right", boxed, {0, 0, -10}, 330 + 192, 580, b},
        {"letterboxed, above every box", boxed, {0, 0, -10}, 330, 580 - 144, {}},
        {"camera moved right", full, {2, 0, -10}, 540, 960, b},
        {"camera moved down", full, {0, -3, -10}, 540, 960 - 576, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each row keeps a press or camera setting from leaking into the next.
        PointerScene s;
        s.world.camera.viewport = c.viewport;
        s.world.camera.position = c.cameraAt;
        EXPECT_EQ(s.Tap(c.x, c.y), c.expected);
    }
}

// The pressed node gets the release wherever the pointer ends up, but a click needs more: the
// release must be on that node and the pointer must not have strayed far in between.
TEST(PlatformPointer, ReleaseGoesToThePressedNodeOnly) {
    struct Case {
        const char* what;
        std::function<void(PointerScene&)> act;
        Journal expected;
    };
    const Case cases[] = {
        {"released over another box",
         [](PointerScene& s) {
             s.world.input.PointerDown(540 - 96, 960);
             s.world.Step(kFrame);
             // x 540 + 384 is world x 2, inside b alone. b must get neither a down from the
             // pointer entering nor an up from the release.
             s.world.input.PointerMove(540 + 384, 960);
             s.world.Step(kFrame);
             s.world.input.PointerUp(540 + 384, 960);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down", "a up", "a2 up"}},
        {"dragged off a and back onto it",
         [](PointerScene& s) {
             s.world.input.PointerDown(540 - 96, 960);
             s.world.Step(kFrame);
             // Leaves every box, then is released at the very pixel of the press. The missing
             // click shows that the path counts, not just the two end points.
             s.world.input.PointerMove(540 + 600, 960);
             s.world.Step(kFrame);
             s.world.input.PointerUp(540 - 96, 960);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down", "a up", "a2 up"}},
        {"dragged within a, farther than a tap wanders",
         [](PointerScene& s) {
             s.world.input.PointerDown(540 - 150, 960);
             s.world.Step(kFrame);
             // 120 pixels down is 0.625 units, still inside a, so here it is the distance alone
             // that rules out the click.
             s.world.input.PointerUp(540 - 150, 960 + 120);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down", "a up", "a2 up"}},
        {"a tap that wanders a little within a",
         [](PointerScene& s) {
             s.world.input.PointerDown(540 - 96, 960);
             s.world.Step(kFrame);
             s.world.input.PointerMove(540 - 80, 950);
             s.world.Step(kFrame);
             // Ends 26 pixels across and 20 up from the press, about 33 in all, and still counts
             // as a tap.
             s.world.input.PointerUp(540 - 70, 940);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down", "a up", "a2 up", "a click", "a2 click"}},
        {"pressed on nothing, released on a",
         [](PointerScene& s) {
             s.world.input.PointerDown(1000, 100);
             s.world.Step(kFrame);
             s.world.input.PointerUp(540, 960);
             s.world.Step(kFrame);
         },
         {}},
        {"press canceled",
         [](PointerScene& s) {
             s.world.input.PointerDown(540, 960);
             s.world.Step(kFrame);
             // A cancel ends the touch without up or click, and the PointerUp that follows finds
             // no press to finish.
             s.world.input.PointerCancel();
             s.world.Step(kFrame);
             s.world.input.PointerUp(540, 960);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down"}},
        {"pressed node hidden before the release",
         [](PointerScene& s) {
             s.world.input.PointerDown(540, 960);
             s.world.Step(kFrame);
             // Hidden after its down was delivered, so the node gets no up although it was the one
             // pressed.
             s.world.Find("a")->SetActive(false);
             s.world.input.PointerUp(540, 960);
             s.world.Step(kFrame);
         },
         {"a down", "a2 down"}},
        {"held still: one down, no repeats",
         [](PointerScene& s) {
             s.world.input.PointerDown(540, 960);
             for (int i = 0; i < 4; ++i) {
                 s.world.Step(kFrame);
             }
         },
         {"a down", "a2 down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerScene s;
        c.act(s);
        Journal taps;
        for (const auto& line : s.j) {
            if (line.find(" update") == std::string::npos) {
                taps.push_back(line);
            }
        }
        EXPECT_EQ(taps, c.expected);
    }
}

TEST(PlatformPointer, ATouchThatWentDownOnACanvasControlIsThatControlsToItsEnd) {
    World world;
    Node* ui = world.CreateRoot("ui");
    ui->AddComponent<Canvas>();
    ui->AddChild("shade")->AddComponent<BoxCollider>()->size = {200, 200, 1}; // around the centre
    // 10 units square covers the view's full height and lies under the shade as well. A press at
    // the centre is therefore over both, and the canvas's control must win.
    world.CreateRoot("square")->AddComponent<BoxCollider>()->size = {10, 10, 1};
    world.Step(kFrame);
    struct Case {
        const char* what;
        float downX;
        bool taken;
    };
    // Both rows share one world, so the first touch must be fully released before the second
    // begins. 400 pixels right of the centre is about 2.1 units, within the square's 5.
    for (const Case& c : {Case{"on the canvas's shade", 540, true},
                          Case{"on the world's square beside it", 540 + 400, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<bool> seen;
        world.input.PointerDown(c.downX, 960);
        world.Step(kFrame);
        seen.push_back(world.touchOnCanvas());
        world.input.PointerMove(540 + 400, 1200); // off the shade: still the same touch
        world.Step(kFrame);
        seen.push_back(world.touchOnCanvas());
        // Released over the shade in both rows, yet the answer must be false once the touch has
        // ended, whoever owned it.
        world.input.PointerUp(540, 960);
        world.Step(kFrame);
        seen.push_back(world.touchOnCanvas());
        EXPECT_EQ(seen, (std::vector<bool>{c.taken, c.taken, false}));
    }
}

// The first line is written before any wait, and each later one after a frame's wait. The loop
// never ends, so the routine gives one line per frame for as long as it is resumed.
Routine Journaled(Journal& j) {
    j.push_back("routine first step");
    for (;;) {
        co_await NextFrame{};
        j.push_back("routine");
    }
}

// The first frame covers creation and the second the pointer and the resumed routine. In the
// first, the routine's opening step comes before the update because Start launches it, and it is
// not resumed again until the next frame.
TEST(PlatformFrame, FrameRunsCreatedThenPointerThenUpdatesThenRoutinesThenQueue) {
    World world;
    Journal j;
    Node* n = world.CreateRoot("n");
    // Left at its default size at the origin, which the press at the screen centre, pixel (540,
    // 960), hits.
    n->AddComponent<BoxCollider>();
    Hooks* h = AddJournaled(n, "x", j);
    h->start = [&j](Hooks& self) {
        j.push_back("x start");
        self.StartRoutine(Journaled(j));
    };
    world.Post([&j] { j.push_back("posted"); });
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"x awake", "x start", "routine first step", "x update", "posted"}));

    j.clear();
    world.input.PointerDown(540, 960);
    // Posted again because the earlier work ran once and left the queue.
    world.Post([&j] { j.push_back("posted"); });
    world.Step(kFrame);
    EXPECT_EQ(j, (Journal{"x down", "x update", "routine", "posted"}));
}

TEST(PlatformFrame, WorkPostedFromAnotherThreadRunsOnTheMainThreadInTheNextFrame) {
    World world;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            world.Post([&] { ranOn.push_back(std::this_thread::get_id()); });
        }
    });
    // Joining first means all three posts are in the queue before the step. ranOn needs no lock,
    // since the posted lambdas, not the worker itself, write to it, and they run in Step on this
    // thread.
    worker.join();
    EXPECT_TRUE(ranOn.empty());
    world.Step(kFrame);
    // Three entries, each the main thread's id: this checks the count and the thread in one
    // comparison.
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, mainThread));
    world.Step(kFrame);
    EXPECT_EQ(ranOn.size(), 3u) << "posted work runs once";
}

} // namespace
} // namespace kb
