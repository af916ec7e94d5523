// The board's rules on plain values, without a world: fit tests, the search for a fit, the
// one-fit count, full lines and clearing, each checked against a square-by-square reading of
// the same rules on many random boards, plus the corner cases that reading is easy to get wrong.
#include "board/BoardCore.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kb {
namespace {

using namespace boardmask;

// Builds a 5 by 5 frame stored row by row: cell (u, v) sits at u + 5 * v, so {3, 2} sets entry 13.
// The centre is {2, 2}, the cell that lands on the anchor square.
std::vector<bool> Frame(std::initializer_list<std::pair<int, int>> cells) {
    std::vector<bool> f(25, false);
    for (auto [u, v] : cells) {
        f[static_cast<std::size_t>(u + 5 * v)] = true;
    }
    return f;
}

// The transposed reading swaps u and v without touching the frame: a cell stored at (3, 2), entry
// 13, is found at u 2, v 3, since 5 * 2 + 3 is 13.
bool Has(const std::vector<bool>& frame, int u, int v, bool transposed) {
    return frame[static_cast<std::size_t>(transposed ? 5 * u + v : u + 5 * v)];
}

// The range checks come first, so a coordinate off the board gives false and never reaches the
// shift.
bool On(Mask100 m, int x, int y) {
    return x >= 0 && x < 10 && y >= 0 && y < 10 && ((m >> Index(x, y)) & 1) != 0;
}

// The rules square by square: every frame cell on the board and on an empty square.
bool NaiveFits(Mask100 filled, const std::vector<bool>& frame, bool t, int X, int Y) {
    for (int u = 0; u < 5; ++u) {
        for (int v = 0; v < 5; ++v) {
            if (!Has(frame, u, v, t)) {
                continue;
            }
            // The frame centre is subtracted, so cells reach two squares to each side of the
            // anchor. With the anchor at x 9, a cell at u 3 gives x 10 and is refused.
            const int x = X + u - 2, y = Y + v - 2;
            if (x < 0 || x > 9 || y < 0 || y > 9 || On(filled, x, y)) {
                return false;
            }
        }
    }
    // A frame without cells gets here for any anchor, so an empty shape fits even on a full board.
    return true;
}

Mask100 RandomBoard(std::mt19937_64& rng) {
    // The density is drawn once per board, from 0 to 99 percent, so the rounds range from empty
    // boards to nearly full ones.
    const int density = static_cast<int>(rng() % 100);
    Mask100 m = 0;
    for (int i = 0; i < 100; ++i) {
        if (static_cast<int>(rng() % 100) < density) {
            m |= Bit(i);
        }
    }
    return m;
}

std::vector<bool> RandomFrame(std::mt19937_64& rng) {
    std::vector<bool> f(25, false);
    // One to six draws, and the same cell may come up twice: the frame can have fewer cells than
    // draws but is never empty. The cells need not be connected.
    const int cells = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < cells; ++i) {
        f[rng() % 25] = true;
    }
    return f;
}

TEST(BoardCore, FitsAndTheSearchForAFitAgreeWithTheSquareBySquareRules) {
    // The fixed seed gives the same sequence on every run, so the round number in a failure
    // message leads back to the same frame and board.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 400; ++round) {
        const std::vector<bool> frame = RandomFrame(rng);
        for (bool t : {false, true}) {
            const AnchorMasks shape = AnchorMasks::Build(frame, t);
            BoardCore core;
            core.filled = RandomBoard(rng);
            int fits = 0;
            for (int Y = 0; Y < 10; ++Y) {
                for (int X = 0; X < 10; ++X) {
                    const bool expected = NaiveFits(core.filled, frame, t, X, Y);
                    ASSERT_EQ(core.Fits(shape, Index(X, Y)), expected)
                        << "round " << round << " anchor " << X << "," << Y;
                    fits += expected;
                }
            }
            EXPECT_EQ(core.FitsAnywhere(shape), fits > 0);
            int last = -1;
            // The count is capped at the given limit: five fitting anchors are still reported as
            // 2.
            EXPECT_EQ(core.CountFits(shape, 2, &last), std::min(fits, 2));
            if (fits == 1) {
                ASSERT_GE(last, 0);
                // With exactly one fit, the naive rule holds for a single anchor, so this proves
                // that last is that one. An index splits into x and y by ten: 47 is x 7, y 4.
                EXPECT_TRUE(NaiveFits(core.filled, frame, t, last % 10, last / 10));
            }
        }
    }
}

TEST(BoardCore, LocksBlockOnlyWhenAsked) {
    // The pair covers the anchor and the square to its right. With (5, 5) locked, anchors (4, 5)
    // and (5, 5) both cover the lock, while (6, 5) covers x 6 and 7 and stays clear.
    const AnchorMasks dot = AnchorMasks::Build(Frame({{2, 2}, {3, 2}}), false);
    BoardCore core;
    core.SetLocked(Index(5, 5), true);
    EXPECT_TRUE(core.Fits(dot, Index(4, 5)));
    EXPECT_FALSE(core.Fits(dot, Index(4, 5), true));
    EXPECT_FALSE(core.Fits(dot, Index(5, 5), true));
    EXPECT_TRUE(core.Fits(dot, Index(6, 5), true));
    core.SetLocked(Index(5, 5), false);
    EXPECT_TRUE(core.Fits(dot, Index(4, 5), true));
}

TEST(BoardCore, ShapesHangingOffTheBoardNeverFit) {
    struct Case {
        const char* name;
        std::vector<bool> frame;
        bool transposed;
        int x, y;
        bool fits;
    };
    // A bar of five reaches from two below the anchor to two above it, so along a row its anchor
    // must lie between x 2 and x 7. Transposed, the same limits hold for y: anchor y 1 would need
    // y -1, while y 7 ends exactly at 9.
    const std::vector<Case> cases = {
        {"bar of five along the bottom edge", Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}),
         false, 2, 0, true},
        {"bar of five one square too far left", Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}),
         false, 1, 0, false},
        {"the same bar read transposed stands upright",
         Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}), true, 0, 1, false},
        {"upright bar in the top corner", Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}), true, 9,
         7, true},
        // A row ends at x = 9; the next bit is the first square of the row above.
        {"pair crossing the right edge does not wrap into the next row", Frame({{2, 2}, {3, 2}}),
         false, 9, 3, false},
        {"cell above the frame centre off the top", Frame({{2, 2}, {2, 3}}), false, 4, 9, false},
        {"empty shape fits everywhere", Frame({}), false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnchorMasks shape = AnchorMasks::Build(c.frame, c.transposed);
        // Nothing is placed on this board, so only the edges can refuse a shape.
        EXPECT_EQ(BoardCore{}.Fits(shape, Index(c.x, c.y)), c.fits);
    }
}

// The most cells a reading has in one row and in one column (what limits the lines one
// placement can complete), read plainly and transposed.
TEST(BoardCore, ReadingsKnowTheirWidestRowAndColumn) {
    struct Case {
        const char* name;
        std::vector<bool> frame;
        bool transposed;
        int widestRow;
        int widestColumn;
    };
    // Transposing swaps the two numbers: the tee has three cells in row 2 and two in column 2, so
    // 3 and 2 become 2 and 3.
    const std::vector<Case> cases = {
        {"bar of five", Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}), false, 5, 1},
        {"bar of five transposed", Frame({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}), true, 1, 5},
        {"corner of five", Frame({{2, 2}, {3, 2}, {4, 2}, {2, 3}, {2, 4}}), false, 3, 3},
        {"tee of four", Frame({{1, 2}, {2, 2}, {3, 2}, {2, 1}}), false, 3, 2},
        {"tee of four transposed", Frame({{1, 2}, {2, 2}, {3, 2}, {2, 1}}), true, 2, 3},
        {"one cell", Frame({{2, 2}}), false, 1, 1},
        {"empty shape", Frame({}), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnchorMasks shape = AnchorMasks::Build(c.frame, c.transposed);
        EXPECT_EQ(shape.widestRow, c.widestRow);
        EXPECT_EQ(shape.widestColumn, c.widestColumn);
    }
}

TEST(BoardCore, PlacingClearsExactlyTheFullLinesThePieceTouches) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 2000; ++round) {
        const std::vector<bool> frame = RandomFrame(rng);
        const AnchorMasks shape = AnchorMasks::Build(frame, false);
        BoardCore core;
        // Dense boards, so clears are common.
        for (int i = 0; i < 100; ++i) {
            if (rng() % 100 < 85) {
                core.filled |= Bit(i);
            }
        }
        const int anchor = static_cast<int>(rng() % 100);
        // On boards this dense many random shapes do not fit, so fewer placements are checked than
        // there are rounds.
        if (!core.Fits(shape, anchor)) {
            continue;
        }
        // Kept because placing changes the core, while the free function below needs the same
        // starting board.
        const Mask100 before = core.filled;
        const Mask100 placed = before | shape.cover[static_cast<std::size_t>(anchor)];
        int rows = 0, columns = 0;
        Mask100 expected = placed;
        for (int i = 0; i < 10; ++i) {
            const bool touchedRow = (shape.cover[static_cast<std::size_t>(anchor)] & Row(i)) != 0;
            const bool touchedColumn =
                (shape.cover[static_cast<std::size_t>(anchor)] & Column(i)) != 0;
            if (touchedRow && (placed & Row(i)) == Row(i)) {
                ++rows;
                expected &= ~Row(i);
            }
            // Fullness is read from placed, not from expected: a crossing row cleared just before
            // has already taken a square out of expected, and this column would wrongly seem
            // incomplete.
            if (touchedColumn && (placed & Column(i)) == Column(i)) {
                ++columns;
                expected &= ~Column(i);
            }
        }
        const FullLines cleared = core.PlaceAndClear(shape, anchor, 3);
        ASSERT_EQ(cleared.count(), rows + columns) << "round " << round;
        ASSERT_EQ(core.filled == expected, true) << "round " << round;
        ASSERT_EQ(PlaceAndClear(before, shape, anchor) == expected, true);
        // The covered squares keep the placed colour even where their line was cleared at once, so
        // a colour alone does not mean that a square is filled.
        ForEach(shape.cover[static_cast<std::size_t>(anchor)],
                [&](int i) { EXPECT_EQ(core.colors[static_cast<std::size_t>(i)], 3); });
    }
}

TEST(BoardCore, AFullLineThePieceDoesNotTouchStays) {
    BoardCore core;
    core.filled = Row(0) | Column(9);
    core.filled &= ~Bit(Index(4, 5));
    const AnchorMasks dot = AnchorMasks::Build(Frame({{2, 2}}), false);
    // The cell touches only row 5 and column 4, neither of them full, so the full row 0 and column
    // 9 are not counted.
    const FullLines cleared = core.PlaceAndClear(dot, Index(4, 5), 1);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ((core.filled & Row(0)) == Row(0), true);
    // Crossing row and column from one cell: both go, the shared square once.
    core.filled = (Row(3) | Column(6)) & ~Bit(Index(6, 3));
    // Row 3 and column 6 share the square (6, 3), the one gap among their 19 squares. Filling it
    // completes both lines, and the empty board at the end shows that the shared square is not set
    // again by the second clear.
    const FullLines cross = core.PlaceAndClear(dot, Index(6, 3), 1);
    // Cleared lines are reported as bit sets, one bit per line number: row 3 is 8 and column 6 is
    // 64.
    EXPECT_EQ(cross.rows, 1u << 3);
    EXPECT_EQ(cross.columns, 1u << 6);
    EXPECT_EQ(core.filled == 0, true);
}

} // namespace
} // namespace kb
