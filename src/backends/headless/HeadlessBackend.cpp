/*
 * Steps a world through up to n frames without a window, testing for quit before each.
 */
#include "backends/headless/HeadlessBackend.h"

#include "engine/Frame.h"
#include "engine/World.h"

namespace kb {

void HeadlessBackend::RunFrames(World& world, int n) {
    HeadlessBackend backend;
    for (int i = 0; i < n && !world.quitRequested(); ++i) {
        RunFrame(world, backend);
    }
}

} // namespace kb
