#pragma once
#include "engine/Backend.h"

namespace kb {

// No window and no clock: every frame is exactly 1/60 s, input comes from code (the world's
// Input), nothing is drawn (a scripted `screenshot` draws on its own).
class HeadlessBackend : public Backend {
  public:
    static constexpr float kFrameTime = 1.0f / 60.0f;
    bool PollEvents(World&) override { return true; }
    float NextFrameTime(World&) override { return kFrameTime; }
    void Draw(World&) override {}
    void Present(World&) override {}
    // Runs n frames of the world, fewer when the game asks to quit.
    static void RunFrames(World& world, int n);
};

} // namespace kb
