#pragma once
#include <cstdint>

namespace kb {

// One stream of the game's generator (xoshiro256**), as a value: a bot or a test that plays
// many games at once gives each its own, and each replays exactly as the shared one would from
// the same seed.
class RandomStream {
  public:
    explicit RandomStream(std::uint64_t seed);
    std::uint64_t Next() {
        const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }
    // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) {
            return minInclusive;
        }
        const std::uint64_t span =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
        // Rejection keeps the draw unbiased for spans that do not divide 2^64.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        std::uint64_t v;
        do {
            v = Next();
        } while (v >= limit);
        return static_cast<int>(minInclusive + static_cast<std::int64_t>(v % span));
    }
    float Value() { return static_cast<float>(Next() >> 40) / static_cast<float>(1 << 24); }

  private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// The game's one global random generator. Its own algorithm rather than a standard
// distribution, so a seeded session replays identically on every toolchain.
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
    // The stream the calls above draw from.
    static RandomStream& Shared();
};

} // namespace kb
