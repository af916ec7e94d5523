/*
 * Checks the shared generator Random and the separate RandomStream, which must agree draw for draw
 * when given the same seed. Tests that depend on a sequence seed the shared state first, since it
 * carries over from one draw, and one test, to the next. The rest covers the bounds of the ranges,
 * with the integer maximum excluded and empty ranges giving their minimum.
 */
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

namespace kb {
namespace {

// Reseeds the shared generator as a side effect and leaves it n draws further on, so callers that
// need it at the start must seed it again.
std::vector<std::uint64_t> Draw(std::uint64_t seed, int n) {
    Random::Seed(seed);
    std::vector<std::uint64_t> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(Random::Next());
    }
    return out;
}

TEST(PlatformRandom, SameSeedGivesTheSameSequence) {
    const auto first = Draw(42, 200);
    EXPECT_EQ(Draw(42, 200), first);
    EXPECT_NE(Draw(43, 200), first);

    Random::Seed(7);
    std::vector<int> ranged;
    for (int i = 0; i < 100; ++i) {
        ranged.push_back(Random::Range(0, 1000));
    }
    Random::Seed(7);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Random::Range(0, 1000), ranged[i]) << "draw " << i;
    }
}

// A seed written into a saved session must replay the same games after the code changes, so
// the generator is pinned to the published xoshiro256** seeded through SplitMix64.
TEST(PlatformRandom, MatchesTheReferenceGenerator) {
    EXPECT_EQ(Draw(0, 4),
              (std::vector<std::uint64_t>{0x99ec5f36cb75f2b4ull, 0xbf6e1f784956452aull,
                                          0x1a5f849d4933e6e0ull, 0x6aa594f1262d2d2cull}));
    EXPECT_EQ(Draw(20240917, 4),
              (std::vector<std::uint64_t>{0xf4fb4b524df85d22ull, 0xfc1fc909b04cf43bull,
                                          0x2ec85ac212c41908ull, 0x8c7662d9518c3588ull}));
}

// A stream of one's own (one per game of a bot's threads) draws what the shared generator draws
// from the same seed, and the two drawn in turn leave each other alone.
TEST(PlatformRandom, AStreamOfItsOwnReplaysTheSharedGenerator) {
    for (const std::uint64_t seed : {0ull, 20240917ull, 0xFFFFFFFFFFFFFFFFull}) {
        const auto shared = Draw(seed, 40);
        RandomStream stream(seed);
        Random::Seed(seed);
        // The two are drawn in turn, so any state they shared would push both off the recorded
        // sequence at once.
        for (std::size_t i = 0; i < shared.size(); ++i) {
            EXPECT_EQ(stream.Next(), shared[i]) << seed << " draw " << i;
            EXPECT_EQ(Random::Next(), shared[i]) << seed << " draw " << i;
        }
        RandomStream ranged(seed);
        Random::Seed(seed);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(ranged.Range(-3, 97), Random::Range(-3, 97)) << seed << " draw " << i;
        }
    }
}

TEST(PlatformRandom, IntRangeStaysInBoundsAndCoversSmallRanges) {
    struct Case {
        int lo, hi;
    };
    const Case cases[] = {{0, 1}, {0, 2}, {0, 7}, {-3, 3}, {-10, -7}, {5, 6}, {0, 100}};
    Random::Seed(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        std::set<int> seen;
        for (int i = 0; i < 5000; ++i) {
            const int v = Random::Range(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LT(v, c.hi);
            seen.insert(v);
        }
        // The widest range here has 100 values, so 5000 draws leave almost no chance of missing
        // one, and the fixed seed makes the outcome the same on each run. A range such as 5..6
        // holds only the value 5.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.hi - c.lo));
    }
    for (int i = 0; i < 1000; ++i) {
        // The width of this range does not fit in an int, so computing it as a plain int
        // difference would overflow.
        const int wide = Random::Range(INT_MIN, INT_MAX);
        ASSERT_LT(wide, INT_MAX);
    }
}

TEST(PlatformRandom, EmptyIntRangeReturnsItsMinimum) {
    struct Case {
        int lo, hi;
    };
    // A maximum below the minimum counts as empty too: 5, 2 gives 5.
    for (const Case c : {Case{3, 3}, Case{-4, -4}, Case{5, 2}, Case{INT_MAX, INT_MIN}}) {
        EXPECT_EQ(Random::Range(c.lo, c.hi), c.lo) << c.lo << ", " << c.hi;
    }
}

TEST(PlatformRandom, FloatRangeAndValueStayInBounds) {
    Random::Seed(3);
    float lowest = 1, highest = 0;
    for (int i = 0; i < 10000; ++i) {
        const float v = Random::Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        const float r = Random::Range(-2.5f, 4.0f);
        ASSERT_GE(r, -2.5f);
        // Unlike the integer range, the float range may return its maximum, so this bound is
        // inclusive.
        ASSERT_LE(r, 4.0f);
    }
    // The bounds alone would pass for a generator stuck in the middle; these two lines require
    // draws close to both ends.
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(highest, 0.99f);
    EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}

} // namespace
} // namespace kb
