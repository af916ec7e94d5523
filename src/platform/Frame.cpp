/*
 * Runs one frame in order, input before the step and the picture last; false means a close or quit
 * was requested.
 */
#include "platform/Frame.h"

#include "platform/Backend.h"
#include "platform/World.h"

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
    return !world.quitRequested();
}

} // namespace kb
