#include "engine/Frame.h"

#include "engine/Backend.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"

#include <cstdio>
#include <cstdlib>

namespace kb {

bool RunFrame(World& world, Backend& backend) {
    if (!backend.PollEvents(world)) {
        return false;
    }
    const float dt = backend.NextFrameTime(world);
    backend.LockFrame();
    world.Step(dt);
    backend.Draw(world);
    backend.UnlockFrame();
    backend.Present(world);
    // The frame is on the screen: the store's thread is woken now for the commit the frame
    // handed over (a finished drop's), in the time the loop waits for the next frame.
    if (world.store) {
        world.store->WakeCommitter();
    }
    return !world.quitRequested();
}

void LogFrameTime(long long frame, double microseconds) {
    static std::FILE* log = [] {
        const char* path = std::getenv("KB_FRAME_LOG");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (log) {
        std::fprintf(log, "%lld %.1f\n", frame, microseconds);
        std::fflush(log);
    }
}

} // namespace kb
