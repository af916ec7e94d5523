/*
 * Runs RunFrame against a backend that writes each call into a journal, which the world's own
 * update hook writes to as well. Comparing the journal with a fixed list therefore checks the
 * order of input, step, drawing and presenting together. The locked flag changes the text of an
 * entry made on the wrong side of the frame lock, so a misplaced call fails the same comparison.
 */
#include "platform/Frame.h"
#include "Hooks.h"
#include "platform/Backend.h"
#include "platform/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb {
namespace {

using testkit::Hooks;
using Journal = std::vector<std::string>;

// A backend that writes down what the frame asks of it, and can close the app.
struct JournalBackend : Backend {
    // Held by reference and shared with the test's hooks, so the journal has to outlive the
    // backend.
    Journal& j;
    bool closed = false;
    bool locked = false;
    explicit JournalBackend(Journal& journal) : j(journal) {}
    bool PollEvents(World&) override {
        j.push_back("poll");
        // False means the app is closed, and RunFrame must then stop before asking for the time.
        return !closed;
    }
    float NextFrameTime(World&) override {
        j.push_back("time");
        return 0.02f;
    }
    void LockFrame() override {
        locked = true;
        j.push_back("lock");
    }
    void Draw(World&) override { j.push_back(locked ? "draw" : "draw unlocked"); }
    void UnlockFrame() override {
        locked = false;
        j.push_back("unlock");
    }
    void Present(World&) override { j.push_back(locked ? "present locked" : "present"); }
    void WaitForNextFrame(World&) override { j.push_back("wait"); }
};

TEST(PlatformFrame, InputThenStepThenDrawThenPresent) {
    World world;
    Journal j;
    JournalBackend backend(j);
    auto* h = world.CreateRoot("h")->AddComponent<Hooks>();
    h->update = [&](Hooks&) { j.push_back(backend.locked ? "update" : "update unlocked"); };

    EXPECT_TRUE(RunFrame(world, backend));
    // The first frame only starts the behaviour; the second updates it.
    j.clear();
    EXPECT_TRUE(RunFrame(world, backend));
    // No "wait" is expected: RunFrame does not call WaitForNextFrame itself.
    EXPECT_EQ(j, (Journal{"poll", "time", "lock", "update", "draw", "unlock", "present"}));
    EXPECT_FLOAT_EQ(world.deltaTime(), 0.02f) << "the step covers the backend's frame time";
    EXPECT_EQ(world.frameCount(), 2);

    // A closed app runs no step and draws nothing.
    j.clear();
    backend.closed = true;
    EXPECT_FALSE(RunFrame(world, backend));
    EXPECT_EQ(j, Journal{"poll"});
    // Still 2, as the closed frame is not counted.
    EXPECT_EQ(world.frameCount(), 2);
}

TEST(PlatformFrame, AQuitAskedDuringTheFrameEndsTheLoopAfterItsPicture) {
    World world;
    Journal j;
    JournalBackend backend(j);
    auto* h = world.CreateRoot("h")->AddComponent<Hooks>();
    // Start runs within the first frame's step, so the quit arrives before that frame is drawn.
    h->start = [&](Hooks& self) { self.node()->world().Quit(); };
    EXPECT_FALSE(RunFrame(world, backend));
    EXPECT_EQ(j.back(), "present") << "the frame that quit is still shown";
}

} // namespace
} // namespace kb
