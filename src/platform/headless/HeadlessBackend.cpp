#include "platform/headless/HeadlessBackend.h"

#include "platform/World.h"

namespace kb {

void HeadlessBackend::RunFrames(World& world, int n) {
    for (int i = 0; i < n; ++i) {
        world.Step(kFrameTime);
    }
}

} // namespace kb
