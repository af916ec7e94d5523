#pragma once
#include <cstdint>

namespace kb {

// The game's one global random generator. Its own algorithm (xoshiro256**) rather than a
// standard distribution, so a seeded session replays identically on every toolchain.
class Random {
  public:
    static void Seed(std::uint64_t seed);
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is
    // empty.
    static int Range(int minInclusive, int maxExclusive);
    // Uniform float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    static float Value();
    static std::uint64_t Next();
};

} // namespace kb
