/*
 * The quit request is tested before each frame, so a world already quitting runs none.
 */
#include "platform/headless/HeadlessBackend.h"

#include "platform/Frame.h"
#include "platform/World.h"

namespace kb {

void HeadlessBackend::RunFrames(World& world, int n) {
    HeadlessBackend backend;
    for (int i = 0; i < n && !world.quitRequested(); ++i) {
        RunFrame(world, backend);
    }
}

} // namespace kb
