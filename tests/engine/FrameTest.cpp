#include "engine/Frame.h"
#include "engine/Backend.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"
#include "support/Hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb {
namespace {

using testkit::Hooks;
using Journal = std::vector<std::string>;

// A backend that writes down what the frame asks of it, and can close the app.
struct JournalBackend : Backend {
    Journal& j;
    bool closed = false;
    bool locked = false;
    explicit JournalBackend(Journal& journal) : j(journal) {}
    bool PollEvents(World&) override {
        j.push_back("poll");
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
    EXPECT_EQ(j, (Journal{"poll", "time", "lock", "update", "draw", "unlock", "present"}));
    EXPECT_FLOAT_EQ(world.deltaTime(), 0.02f) << "the step covers the backend's frame time";
    EXPECT_EQ(world.frameCount(), 2);

    // A closed app runs no step and draws nothing.
    j.clear();
    backend.closed = true;
    EXPECT_FALSE(RunFrame(world, backend));
    EXPECT_EQ(j, Journal{"poll"});
    EXPECT_EQ(world.frameCount(), 2);
}

TEST(PlatformFrame, AQuitAskedDuringTheFrameEndsTheLoopAfterItsPicture) {
    World world;
    Journal j;
    JournalBackend backend(j);
    auto* h = world.CreateRoot("h")->AddComponent<Hooks>();
    h->start = [&](Hooks& self) { self.node()->world().Quit(); };
    EXPECT_FALSE(RunFrame(world, backend));
    EXPECT_EQ(j.back(), "present") << "the frame that quit is still shown";
}

} // namespace
} // namespace kb

namespace kb {
namespace {

int g_commitWrites = 0;
void CountCommitWrite() {
    ++g_commitWrites;
    World::Current().store->SetInt("written", g_commitWrites);
}

// A commit asked for in a frame (the game over's) is made at that frame's end, after the rest of
// the frame, with its writes run once; asked for between frames, it is made at once.
TEST(PlatformFrame, ACommitAskedForInAFrameIsMadeAtItsEnd) {
    auto store = KeyValueStore::OpenInMemory();
    EngineServices services;
    services.store = store.get();
    World world(services);
    g_commitWrites = 0;
    std::size_t pendingAfterAsking = 0, pendingLaterInTheFrame = 0;
    auto* asker = world.CreateRoot("asker")->AddComponent<Hooks>();
    auto* later = world.CreateRoot("later")->AddComponent<Hooks>();
    world.Step(0.02f); // starts the behaviours
    asker->update = [&](Hooks&) {
        store->SetInt("count", 1);
        world.CommitBeforeFrameEnd(&CountCommitWrite);
        world.CommitBeforeFrameEnd(&CountCommitWrite);
        pendingAfterAsking = store->pendingWrites();
    };
    later->update = [&](Hooks&) {
        store->SetInt("later", 2);
        pendingLaterInTheFrame = store->pendingWrites();
    };
    world.Step(0.02f);
    EXPECT_EQ(pendingAfterAsking, 1u) << "nothing committed inside the step that asked";
    EXPECT_EQ(pendingLaterInTheFrame, 2u);
    EXPECT_FALSE(world.frameCommitPending());
    EXPECT_EQ(store->pendingWrites(), 0u) << "the frame's end committed every write";
    EXPECT_EQ(g_commitWrites, 1) << "a write asked for twice runs once";
    EXPECT_EQ(store->GetInt("written"), 1);

    // Between frames there is no frame end to wait for.
    asker->update = nullptr;
    later->update = nullptr;
    store->SetInt("count", 2);
    world.CommitBeforeFrameEnd(&CountCommitWrite);
    EXPECT_EQ(store->pendingWrites(), 0u);
    EXPECT_EQ(g_commitWrites, 2);

    // A frame's work run outside Step waits for the end of its scope, as in a frame.
    {
        const World::FrameScope frame(world);
        store->SetInt("count", 3);
        world.CommitBeforeFrameEnd();
        EXPECT_TRUE(world.frameCommitPending());
        EXPECT_EQ(store->pendingWrites(), 1u);
    }
    EXPECT_EQ(store->pendingWrites(), 0u);
    EXPECT_FALSE(world.MakeFrameCommit()) << "nothing left to commit";
}

} // namespace
} // namespace kb
