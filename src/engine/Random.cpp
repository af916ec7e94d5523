/*
 * Backs the game-wide random calls with one shared stream. The stream is created on first use from
 * the steady clock, so a run repeats only after Seed has replaced its state.
 */
#include "engine/Random.h"

#include <chrono>

namespace kb {
namespace {

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

// Four consecutive SplitMix outputs always differ, so the state cannot be all zeros, from which
// the generator would return only zeros.
RandomStream::RandomStream(std::uint64_t seed) {
    for (auto& v : s_) {
        v = SplitMix(seed);
    }
}

RandomStream& Random::Shared() {
    static RandomStream stream(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return stream;
}

void Random::Seed(std::uint64_t seed) {
    Shared() = RandomStream(seed);
}

std::uint64_t Random::Next() {
    return Shared().Next();
}

int Random::Range(int minInclusive, int maxExclusive) {
    return Shared().Range(minInclusive, maxExclusive);
}

float Random::Value() {
    return Shared().Value();
}

float Random::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

} // namespace kb
