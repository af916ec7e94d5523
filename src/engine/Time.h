#pragma once
#include <cstdint>

namespace kb {

// Frame clock of the current world.
class Time {
  public:
    static float deltaTime();
    static double time();
    static std::int64_t frameCount();
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
};

} // namespace kb
