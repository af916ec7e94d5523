/*
 * Checks routines, which are coroutines started on a behaviour and stepped once per frame by the
 * World. StartRoutine runs the first step at once, and World::Step resumes the routine in later
 * frames until it returns, is stopped or its node becomes inactive. The routines here write frame
 * numbers into a shared Trace, and the tests compare that record with the expected frames. Most
 * tests run one frame before starting anything, so the records begin at frame 1.
 */
#include "engine/Routine.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "support/Hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kb {
namespace {

using testkit::Hooks;

constexpr float kFrame = 1.0f / 60.0f;

// What a routine did, shared with the test by pointer so it outlives the routine's frame in
// either order of destruction.
struct Trace {
    std::vector<std::int64_t> frames; // frame number of every step
    bool frameAlive = false;          // the routine's locals still exist
    // Filled in by the test from what StartRoutine returns, so it is still 0 while the routine's
    // first step runs.
    RoutineId id = 0;
};
using TracePtr = std::shared_ptr<Trace>;
TracePtr NewTrace() {
    return std::make_shared<Trace>();
}

// A local of this type lives in the coroutine's frame, so its destructor runs both when the
// routine returns and when it is destroyed while suspended. That makes frameAlive show the moment
// at which the locals go.
struct FrameGuard {
    TracePtr trace;
    explicit FrameGuard(TracePtr t) : trace(std::move(t)) { trace->frameAlive = true; }
    ~FrameGuard() { trace->frameAlive = false; }
};

// Never returns by itself, so whatever ends it comes from outside. The trace is taken by value
// because the coroutine outlives the call that creates it, and a reference to a temporary would
// dangle after the first wait.
Routine EveryFrame(TracePtr trace) {
    FrameGuard guard(trace);
    for (;;) {
        trace->frames.push_back(Time::frameCount());
        co_await NextFrame{};
    }
}

// The shape every timed effect of the game has: the loop test comes before the step.
Routine TimedLoop(float duration, TracePtr trace) {
    float elapsed = 0;
    while (elapsed < duration) {
        trace->frames.push_back(Time::frameCount());
        // The time of the current frame is added before waiting, so the starting frame counts
        // towards the duration. With frames of 0.25 and a duration of 0.3 the sum goes 0, 0.25,
        // 0.5, which gives two steps.
        elapsed += Time::deltaTime();
        co_await NextFrame{};
    }
}

Routine WaitSeconds(float seconds, TracePtr trace) {
    trace->frames.push_back(Time::frameCount());
    co_await Seconds{seconds};
    trace->frames.push_back(Time::frameCount());
}

Routine StartsAnotherInItsSecondStep(Hooks& owner, TracePtr inner, std::int64_t& startedIn) {
    // Waits once so that the inner routine is started while the world is stepping its routines,
    // and not from inside the outer StartRoutine call.
    co_await NextFrame{};
    startedIn = Time::frameCount();
    owner.StartRoutine(EveryFrame(inner));
    for (;;) {
        co_await NextFrame{};
    }
}

Routine Tagged(char tag, std::shared_ptr<std::string> journal) {
    for (;;) {
        journal->push_back(tag);
        co_await NextFrame{};
    }
}

// The world comes first because the initialisers after it build nodes in it. The pointers do not
// own anything; nodes and components go with the world.
struct Scene {
    World world;
    Node* root = world.CreateRoot("root");
    Node* node = root->AddChild("node");
    Hooks* owner = node->AddComponent<Hooks>();

    void Run(int frames, float dt = kFrame) {
        for (int i = 0; i < frames; ++i) {
            world.Step(dt);
        }
    }
};

// Both ends are included, and a last frame before the first gives an empty list, which the tests
// use to expect no steps at all.
std::vector<std::int64_t> FrameRange(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (std::int64_t f = first; f <= last; ++f) {
        out.push_back(f);
    }
    return out;
}

TEST(RoutineStep, FirstStepRunsInsideStartRoutineThenOncePerFrame) {
    Scene s;
    s.Run(1);
    auto trace = NewTrace();
    const RoutineId id = s.owner->StartRoutine(EveryFrame(trace));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(trace->frames, FrameRange(1, 1));
    s.Run(3);
    EXPECT_EQ(trace->frames, FrameRange(1, 4));
    EXPECT_EQ(s.world.runningRoutines(), 1u);
}

TEST(RoutineStep, StartedDuringAFrameIsNotSteppedAgainInThatFrame) {
    struct Case {
        const char* where;
        std::function<void(Scene&, TracePtr, std::int64_t&)> arrange;
    };
    // Each case starts the routine from a different point of the frame and reports the frame
    // number through startedIn. The last one posts from Update, so the start happens once that
    // frame's routines have already been stepped.
    const Case cases[] = {
        {"Start",
         [](Scene& s, TracePtr t, std::int64_t& startedIn) {
             s.owner->start = [t, &startedIn](Hooks& h) {
                 startedIn = Time::frameCount();
                 h.StartRoutine(EveryFrame(t));
             };
         }},
        {"Update of the second frame",
         [](Scene& s, TracePtr t, std::int64_t& startedIn) {
             s.owner->update = [t, &startedIn](Hooks& h) {
                 if (Time::frameCount() == 2) {
                     startedIn = 2;
                     h.StartRoutine(EveryFrame(t));
                 }
             };
         }},
        {"another routine's step",
         [](Scene& s, TracePtr t, std::int64_t& startedIn) {
             s.owner->StartRoutine(StartsAnotherInItsSecondStep(*s.owner, t, startedIn));
         }},
        {"the main-thread queue, after the routines",
         [](Scene& s, TracePtr t, std::int64_t& startedIn) {
             s.owner->update = [t, &startedIn](Hooks& h) {
                 if (Time::frameCount() == 2) {
                     h.node()->world().Post([t, &startedIn, &h] {
                         startedIn = Time::frameCount();
                         h.StartRoutine(EveryFrame(t));
                     });
                 }
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Scene s;
        auto trace = NewTrace();
        std::int64_t startedIn = -1;
        c.arrange(s, trace, startedIn);
        s.Run(5);
        // Still -1 if the arrangement never started the routine, in which case the comparison
        // below would mean nothing.
        ASSERT_GE(startedIn, 1);
        // One entry per frame from the start to frame 5: a second step in the starting frame would
        // show as a repeated number, a missed one as a gap.
        EXPECT_EQ(trace->frames, FrameRange(startedIn, 5));
    }
}

TEST(RoutineStep, LoopWhoseTestFailsAtOnceRunsNoStep) {
    struct Case {
        float duration;
        std::size_t steps;
    };
    // Quarter-second frames keep the sums exact.
    const Case cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.25f, 1}, {0.3f, 2}, {1.0f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Scene s;
        s.Run(1, 0.25f);
        auto trace = NewTrace();
        const RoutineId id = s.owner->StartRoutine(TimedLoop(c.duration, trace));
        // A routine that finishes inside StartRoutine has nothing left to stop, so it gets 0 in
        // place of an id.
        EXPECT_EQ(id == 0, c.steps == 0) << "an id only for a routine still running";
        s.Run(10, 0.25f);
        EXPECT_EQ(trace->frames, FrameRange(1, static_cast<std::int64_t>(c.steps)));
        EXPECT_EQ(s.world.runningRoutines(), 0u);
    }
}

TEST(RoutineStep, SecondsWaitCountsGameTime) {
    struct Case {
        const char* name;
        std::vector<float> dts; // the frame times from the starting frame on; the last repeats
        float wait;
        std::int64_t framesLater;
    };
    // The starting frame's own time does not count towards the wait. For the uneven frames the
    // 0.25 is that frame, and the sums after it are 0.2, 0.4, 0.45 and 0.55, so a wait of 0.5 ends
    // 4 frames later. Three frames of 0.1 must satisfy a wait of 0.3 even if rounding leaves the
    // sum slightly low.
    const Case cases[] = {
        {"60 Hz", {1.0f / 60}, 0.05f, 3},
        {"30 Hz", {1.0f / 30}, 0.05f, 2},
        {"60 Hz, one second", {1.0f / 60}, 1.0f, 60},
        {"zero wait still yields", {1.0f / 60}, 0.0f, 1},
        {"wait shorter than a frame", {0.1f}, 0.05f, 1},
        {"frame times that sum a hair short of the wait", {0.1f}, 0.3f, 3},
        {"landing exactly on the resume time", {0.25f}, 0.5f, 2},
        {"just past a frame boundary", {0.25f}, 0.6f, 3},
        {"uneven frames", {0.25f, 0.2f, 0.2f, 0.05f, 0.1f}, 0.5f, 4},
        {"one long frame covers the wait", {1.0f / 60, 1.0f}, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.world.Step(c.dts[0]);
        auto trace = NewTrace();
        s.owner->StartRoutine(WaitSeconds(c.wait, trace));
        // Begins at 1 because the first frame time was spent on the starting frame. The limit of
        // 500 keeps a routine that never resumes from hanging the test; the size check after the
        // loop then fails.
        for (std::size_t i = 1; trace->frames.size() < 2 && i < 500; ++i) {
            s.world.Step(c.dts[std::min(i, c.dts.size() - 1)]);
        }
        ASSERT_EQ(trace->frames.size(), 2u);
        EXPECT_EQ(trace->frames[1] - trace->frames[0], c.framesLater);
    }
}

TEST(RoutineLifetime, DeactivationEndsTheRoutineForGood) {
    struct Case {
        const char* what;
        std::function<void(Scene&, Node*elsewhere)> apply, undo;
        bool ends;
    };
    // What ends a routine is its node becoming inactive, whether directly, through an ancestor or
    // by moving under an inactive parent. Disabling the behaviour is not enough, and undoing the
    // change does not bring an ended routine back.
    const Case cases[] = {
        {"own node deactivated", [](Scene& s, Node*) { s.node->SetActive(false); },
         [](Scene& s, Node*) { s.node->SetActive(true); }, true},
        {"ancestor deactivated", [](Scene& s, Node*) { s.root->SetActive(false); },
         [](Scene& s, Node*) { s.root->SetActive(true); }, true},
        {"moved under an inactive node", [](Scene& s, Node* e) { s.node->SetParent(e); },
         [](Scene& s, Node*) { s.node->SetParent(s.root); }, true},
        {"a sibling deactivated",
         [](Scene& s, Node*) { s.root->AddChild("sibling")->SetActive(false); },
         [](Scene& s, Node*) { s.root->FindChild("sibling")->SetActive(true); }, false},
        {"behaviour disabled", [](Scene& s, Node*) { s.owner->enabled = false; },
         [](Scene& s, Node*) { s.owner->enabled = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Node* elsewhere = s.world.CreateRoot("elsewhere");
        elsewhere->SetActive(false);
        s.Run(1);
        auto trace = NewTrace();
        s.owner->StartRoutine(EveryFrame(trace));
        s.Run(2);
        c.apply(s, elsewhere);
        if (c.ends) {
            // Checked before another frame is stepped, because the routine has to be destroyed
            // within the deactivating call itself.
            EXPECT_FALSE(trace->frameAlive) << "the routine's locals go with it";
        }
        s.Run(2);
        c.undo(s, elsewhere);
        s.Run(2);
        if (c.ends) {
            EXPECT_EQ(trace->frames, FrameRange(1, 3));
            EXPECT_EQ(s.world.runningRoutines(), 0u);
        } else {
            // The start in frame 1 and three runs of two frames make 7; an ended routine stops at
            // 3, the last frame before the change.
            EXPECT_EQ(trace->frames, FrameRange(1, 7));
            EXPECT_TRUE(trace->frameAlive);
        }
    }
}

TEST(RoutineLifetime, StopRoutineAndStopAllRoutinesEndOnlyTheirOwn) {
    Scene s;
    Hooks* other = s.root->AddChild("other")->AddComponent<Hooks>();
    s.Run(1);
    auto a = NewTrace(), b = NewTrace(), c = NewTrace();
    const RoutineId idA = s.owner->StartRoutine(EveryFrame(a));
    const RoutineId idB = s.owner->StartRoutine(EveryFrame(b));
    other->StartRoutine(EveryFrame(c));
    ASSERT_NE(idA, idB);

    s.owner->StopRoutine(idB);
    EXPECT_FALSE(b->frameAlive);
    // An id only works through the behaviour that started the routine, so a keeps running.
    // Stopping 0, the value that stands for no routine, does nothing.
    other->StopRoutine(idA); // not its routine
    s.owner->StopRoutine(0);
    s.Run(2);
    EXPECT_EQ(a->frames, FrameRange(1, 3));
    EXPECT_EQ(b->frames, FrameRange(1, 1));
    EXPECT_EQ(c->frames, FrameRange(1, 3));

    s.owner->StopAllRoutines();
    s.Run(2);
    EXPECT_EQ(a->frames, FrameRange(1, 3));
    EXPECT_FALSE(a->frameAlive);
    EXPECT_EQ(c->frames, FrameRange(1, 5));
    EXPECT_EQ(s.world.runningRoutines(), 1u);
}

enum class EndBy { HideOwnNode, HideParent, StopAll, StopOwnId };

// Ends its own routine from within a step. A coroutine cannot be destroyed while it is executing,
// so the step has to run on to its next wait before the frame is freed, and the guard must be gone
// after that.
Routine EndsItself(Hooks& owner, EndBy how, int atStep, TracePtr trace) {
    FrameGuard guard(trace);
    for (int step = 1;; ++step) {
        trace->frames.push_back(Time::frameCount());
        if (step == atStep) {
            switch (how) {
            case EndBy::HideOwnNode:
                owner.node()->SetActive(false);
                break;
            case EndBy::HideParent:
                owner.node()->parent()->SetActive(false);
                break;
            case EndBy::StopAll:
                owner.StopAllRoutines();
                break;
            case EndBy::StopOwnId:
                owner.StopRoutine(trace->id);
                break;
            }
        }
        co_await NextFrame{};
    }
}

TEST(RoutineLifetime, RoutineThatEndsItselfFinishesCleanly) {
    struct Case {
        const char* what;
        EndBy how;
        int atStep;
    };
    // Stopping by its own id is tried only in a later step, since in the first one StartRoutine
    // has not yet returned the id.
    const Case cases[] = {
        {"hides its node in its first step", EndBy::HideOwnNode, 1},
        {"hides its node in a later step", EndBy::HideOwnNode, 3},
        {"hides its parent in its first step", EndBy::HideParent, 1},
        {"hides its parent in a later step", EndBy::HideParent, 3},
        {"stops all in its first step", EndBy::StopAll, 1},
        {"stops all in a later step", EndBy::StopAll, 3},
        {"stops its own id", EndBy::StopOwnId, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.Run(1);
        auto trace = NewTrace();
        trace->id = s.owner->StartRoutine(EndsItself(*s.owner, c.how, c.atStep, trace));
        if (c.atStep == 1) {
            EXPECT_EQ(trace->id, 0u) << "ended in its first step";
        }
        s.Run(5);
        // The step that ends the routine is still recorded, so the list runs up to and including
        // atStep.
        EXPECT_EQ(trace->frames, FrameRange(1, c.atStep));
        EXPECT_FALSE(trace->frameAlive);
        EXPECT_EQ(s.world.runningRoutines(), 0u);
    }
}

Routine HidesAtStep(Node& target, int atStep) {
    for (int step = 1;; ++step) {
        if (step == atStep) {
            target.SetActive(false);
        }
        co_await NextFrame{};
    }
}

TEST(RoutineLifetime, NodeHiddenByAnEarlierRoutineMissesItsTurnThatFrame) {
    Scene s;
    Node* target = s.root->AddChild("target");
    Hooks* victim = target->AddComponent<Hooks>();
    s.Run(1);
    s.owner->StartRoutine(HidesAtStep(*target, 3)); // its third step is in frame 3
    auto trace = NewTrace();
    // Started after the hiding routine, so it comes later in the stepping order. In frame 3 its
    // node is already inactive when its turn arrives, which leaves frames 1 and 2.
    victim->StartRoutine(EveryFrame(trace));
    s.Run(4);
    EXPECT_EQ(trace->frames, FrameRange(1, 2));
    EXPECT_FALSE(trace->frameAlive);
}

TEST(RoutineLifetime, StartOnAnInactiveNodeIsRefusedAndLogged) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> hide, show;
    };
    const Case cases[] = {
        {"own node inactive", [](Scene& s) { s.node->SetActive(false); },
         [](Scene& s) { s.node->SetActive(true); }},
        {"parent inactive", [](Scene& s) { s.root->SetActive(false); },
         [](Scene& s) { s.root->SetActive(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.Run(1);
        c.hide(s);
        // Discards what was logged so far, so that the count below covers the refusal alone.
        Log::TakeNew();
        auto trace = NewTrace();
        EXPECT_EQ(s.owner->StartRoutine(EveryFrame(trace)), 0u);
        EXPECT_TRUE(trace->frames.empty());
        // The body never ran, so no guard was ever set up. The count shows instead that the
        // coroutine's own copy of the pointer has been released.
        EXPECT_EQ(trace.use_count(), 1) << "the refused routine's frame is freed";
        const auto lines = Log::TakeNew();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(s.node->name()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("inactive"), std::string::npos) << lines[0];

        c.show(s);
        s.Run(2);
        EXPECT_TRUE(trace->frames.empty()) << "a refused routine does not wait for the node";
        EXPECT_NE(s.owner->StartRoutine(EveryFrame(trace)), 0u);
        EXPECT_EQ(trace->frames, FrameRange(3, 3));
    }
}

TEST(RoutineStep, RoutinesStepInStartOrder) {
    Scene s;
    Hooks* other = s.root->AddChild("other")->AddComponent<Hooks>();
    auto journal = std::make_shared<std::string>();
    s.owner->StartRoutine(Tagged('a', journal));
    const RoutineId b = other->StartRoutine(Tagged('b', journal));
    s.owner->StartRoutine(Tagged('c', journal));
    s.owner->StartRoutine(Tagged('d', journal));
    s.Run(2);
    // The first abcd comes from the four StartRoutine calls and the other two from the frames. The
    // order follows the starts across both owners, so b stays between a and c, and taking it out
    // does not disturb the rest.
    EXPECT_EQ(*journal, "abcd"
                        "abcd"
                        "abcd");
    other->StopRoutine(b);
    journal->clear();
    s.Run(2);
    EXPECT_EQ(*journal, "acdacd");
}

TEST(RoutineLifetime, WorldTeardownFreesSuspendedRoutines) {
    auto waitingFrame = NewTrace(), waitingTime = NewTrace();
    {
        Scene s;
        s.Run(1);
        s.owner->StartRoutine(EveryFrame(waitingFrame));
        s.owner->StartRoutine(WaitSeconds(100, waitingTime));
        s.Run(1);
        // Makes sure the routine is still suspended here, so that it is the teardown that frees
        // it.
        EXPECT_TRUE(waitingFrame->frameAlive);
    }
    EXPECT_FALSE(waitingFrame->frameAlive);
    EXPECT_EQ(waitingFrame.use_count(), 1);
    // WaitSeconds has no guard, so the reference count is the only sign that its frame was freed
    // in the middle of a wait.
    EXPECT_EQ(waitingTime.use_count(), 1);
}

// Shares its trace with the child, so the record interleaves them: parent starts, child starts,
// child ends, parent goes on, parent's last step.
Routine Parent(TracePtr trace, float childWait) {
    trace->frames.push_back(Time::frameCount());
    co_await WaitSeconds(childWait, trace); // the child records its first and last step
    trace->frames.push_back(Time::frameCount());
    co_await NextFrame{};
    trace->frames.push_back(Time::frameCount());
}

TEST(RoutineNesting, AwaitedRoutineRunsInPlaceAndHandsBackInTheFrameItEnds) {
    Scene s;
    s.Run(1);
    auto trace = NewTrace();
    s.owner->StartRoutine(Parent(trace, 0.05f));
    // Parent and child start in frame 1; the child's wait ends 3 frames later and the parent
    // goes on in that same frame, then once more a frame later.
    s.Run(6);
    EXPECT_EQ(trace->frames, (std::vector<std::int64_t>{1, 1, 4, 4, 5}));
    EXPECT_EQ(s.world.runningRoutines(), 0u);

    auto instant = NewTrace();
    s.owner->StartRoutine(Parent(instant, 0));
    // A zero wait still yields one frame: child ends in frame 8, parent goes on at once.
    s.Run(3);
    EXPECT_EQ(instant->frames, (std::vector<std::int64_t>{7, 7, 8, 8, 9}));
}

TEST(RoutineNesting, DeactivationEndsParentAndChildTogether) {
    Scene s;
    s.Run(1);
    auto child = NewTrace();
    struct Local {
        // Outer keeps no record of its own; the guard inside the awaited routine shows whether
        // destroying the outer frame destroys the inner one as well.
        static Routine Outer(TracePtr t) { co_await EveryFrame(t); }
    };
    s.owner->StartRoutine(Local::Outer(child));
    s.Run(2);
    ASSERT_TRUE(child->frameAlive);
    s.node->SetActive(false);
    EXPECT_FALSE(child->frameAlive); // the child's locals are gone with its parent
    s.node->SetActive(true);
    s.Run(3);
    // Frames 1 to 3 only: making the node active again resumes neither of the two.
    EXPECT_EQ(child->frames.size(), 3u);
}

TEST(RoutineLifetime, WorldThatStepsNoFramesEndsEachRoutineAtItsFirstWait) {
    Scene s;
    s.Run(1);
    // With this set, a routine runs up to its first wait and is then destroyed instead of being
    // kept, so StartRoutine returns 0 just as for one that finished.
    s.world.endRoutinesAtFirstWait = true;
    auto waiting = NewTrace(), nested = NewTrace();
    EXPECT_EQ(s.owner->StartRoutine(EveryFrame(waiting)), 0u);
    struct Local {
        static Routine Outer(TracePtr t) { co_await EveryFrame(t); }
    };
    s.owner->StartRoutine(Local::Outer(nested));
    // The first steps ran, and the frames (the awaited one's too) are gone at once.
    EXPECT_EQ(waiting->frames, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(nested->frames, (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(waiting->frameAlive);
    EXPECT_FALSE(nested->frameAlive);
    EXPECT_EQ(s.world.runningRoutines(), 0u);
    s.Run(2);
    EXPECT_EQ(waiting->frames.size(), 1u);

    // Back to stepping frames: routines are kept and stepped again, and stopping them by
    // owner still finds them.
    s.world.endRoutinesAtFirstWait = false;
    auto kept = NewTrace();
    s.owner->StartRoutine(EveryFrame(kept));
    s.Run(2);
    // The step inside StartRoutine and one for each of the two frames.
    EXPECT_EQ(kept->frames.size(), 3u);
    s.owner->StopAllRoutines();
    EXPECT_FALSE(kept->frameAlive);
    EXPECT_EQ(s.world.runningRoutines(), 0u);
}

} // namespace
} // namespace kb
