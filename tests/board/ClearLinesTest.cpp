// Clearing the lines a drop completes: which lines count, the points, where the number shows,
// and the outward waves of timed clears.
#include "board/BoardFixture.h"

#include <map>
#include <ostream>
#include <set>

namespace kb::boardtest {
namespace {

class ClearLines : public BoardFixture {
  protected:
    // Row 4 lacks (3,4), (4,4), (5,4); column 4 lacks (4,4) and (4,3). The T below fills exactly
    // those four squares.
    void FillCross() {
        FillRow(4, {3, 4, 5}, 2);
        FillColumn(4, {3, 4}, 2);
    }
    const BlockInfo tee = Shape({{1, 2}, {2, 2}, {3, 2}, {2, 1}});

    // When each square's clear effect first shows, in seconds after now, with the cell's tint in
    // the frame before and in that frame.
    struct ClearStart {
        double at;
        Color tintBefore, tintAt;
    };
    std::map<XY, ClearStart> ClearEffectStarts(const std::vector<XY>& squares, float span,
                                               float dt) {
        const double t0 = world.time();
        std::map<XY, ClearStart> starts;
        std::map<XY, Color> previous;
        while (world.time() - t0 < span) {
            for (XY p : squares) {
                previous[p] = Look(p.first, p.second).tint;
            }
            world.Step(dt);
            for (XY p : squares) {
                if (!starts.count(p) &&
                    Sq(p.first, p.second)->destroyEffect->node()->activeSelf()) {
                    starts[p] = {world.time() - t0, previous[p], Look(p.first, p.second).tint};
                }
            }
        }
        return starts;
    }
    bool MarksClear() const {
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                const GridUnit* g = Sq(x, y);
                if (g->isDestroy || g->isHorizontal || g->isVertical) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(ClearLines, RowAndColumnThroughATee) {
    FillCross();
    const Node* shownAtBonus = nullptr;
    const Sprite* unitsAtBonus = nullptr;
    scoreSink = board->hooks.addScore.Subscribe([&](int points) {
        if (scores.size() == 1) {
            shownAtBonus = board->scoreEffect->node()->parent();
            unitsAtBonus = board->scoreEffect->threeSprt->sprite;
        }
        scores.push_back(points);
    });

    ASSERT_TRUE(Drop(tee, 4, 4));

    EXPECT_EQ(scores, (std::vector<int>{4, 30}));
    // The cell count is shown at the target square before the line points replace it.
    EXPECT_EQ(shownAtBonus, Sq(4, 4)->node());
    EXPECT_EQ(unitsAtBonus, Digit(4));

    EXPECT_EQ(board->gain, 2);
    EXPECT_TRUE(board->isMatched);
    EXPECT_TRUE(board->isDestroy);
    EXPECT_EQ(cues, std::vector<std::string>{GlobalValuables::explode});
    EXPECT_EQ(board->matchedGrids,
              (std::vector<GridUnit*>{Sq(3, 4), Sq(4, 3), Sq(4, 4), Sq(5, 4)}));

    const ScoreEffect* fx = board->scoreEffect;
    EXPECT_EQ(fx->node()->parent(), Sq(4, 3)->node());
    EXPECT_EQ(fx->node()->localPosition, Vec3::Zero());
    EXPECT_EQ(fx->twoSprt->sprite, Digit(3));
    EXPECT_EQ(fx->threeSprt->sprite, Digit(0));

    EXPECT_TRUE(MarksClear());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Look(i, 4).state, CellState::Hide);
        EXPECT_EQ(Look(4, i).state, CellState::Hide);
    }
}

TEST_F(ClearLines, WavesRunOutwardFromTheSquareThatFoundTheLine) {
    FillCross();
    ASSERT_TRUE(Drop(tee, 4, 4));
    board->ActiveCells();
    // Absent at once, though still drawn until its own clear starts.
    EXPECT_EQ(Look(2, 4).state, CellState::Hide);
    EXPECT_EQ(Look(2, 4).tint, GlobalValuables::whiteColor);

    const std::map<XY, double> expected = {
        {{3, 4}, 0.10}, {{2, 4}, 0.15}, {{4, 4}, 0.15}, {{5, 4}, 0.20}, {{0, 4}, 0.25},
        {{9, 4}, 0.40}, {{4, 3}, 0.10}, {{4, 2}, 0.15}, {{4, 0}, 0.25}, {{4, 9}, 0.40},
    };
    std::vector<XY> squares;
    for (const auto& entry : expected) {
        squares.push_back(entry.first);
    }
    const std::map<XY, ClearStart> starts = ClearEffectStarts(squares, 0.45f, 0.005f);

    for (const auto& [p, delay] : expected) {
        SCOPED_TRACE(::testing::Message() << p.first << "," << p.second);
        ASSERT_EQ(starts.count(p), 1u);
        const ClearStart& s = starts.at(p);
        EXPECT_NEAR(s.at, delay, 0.004);
        EXPECT_EQ(s.tintBefore, GlobalValuables::whiteColor);
        EXPECT_EQ(s.tintAt, GlobalValuables::clearColor);
    }
}

TEST_F(ClearLines, CrossingCellIsClearedByBothLinesAtTheirOwnDelays) {
    // The pair fills (0,0) and (1,0): row 0 is found at (0,0), column 1 at (1,0).
    FillRow(0, {0, 1});
    FillColumn(1, {0});
    ASSERT_TRUE(Drop(Shape({{2, 2}, {3, 2}}), 0, 0));
    ASSERT_EQ(scores, (std::vector<int>{2, 30}));

    Node* crossing = Sq(1, 0)->destroyEffect->node();
    const auto first = ClearEffectStarts({{1, 0}}, 0.14f, 0.01f);
    ASSERT_EQ(first.count({1, 0}), 1u);
    EXPECT_NEAR(first.at({1, 0}).at, 0.10, 0.011); // the column's delay
    const float beforeRowClear = crossing->localScale.x;

    Advance(0.03f, 0.01f);
    // The row's clear, 0.15 s after the drop, starts the same effect again from full size.
    EXPECT_TRUE(crossing->activeSelf());
    EXPECT_GT(crossing->localScale.x, beforeRowClear);
}

TEST_F(ClearLines, WavesOfQuickDropsOverlapEachOnItsOwnClock) {
    // The second drop lands while the first one's wave is still running along row 0.
    FillRow(0, {0}, 1);
    FillRow(9, {9}, 3);
    const BlockInfo single = Shape({{2, 2}});
    ASSERT_TRUE(Drop(single, 0, 0));
    Advance(0.2f, 0.005f);
    ASSERT_TRUE(Drop(single, 9, 9));

    std::vector<XY> squares;
    for (int x = 0; x < 10; ++x) {
        if (x >= 3) {
            squares.push_back({x, 0}); // not reached yet by the first wave
        }
        squares.push_back({x, 9});
    }
    const auto starts = ClearEffectStarts(squares, 0.6f, 0.005f);
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(::testing::Message() << "x " << x);
        if (x >= 3) {
            ASSERT_EQ(starts.count({x, 0}), 1u);
            EXPECT_NEAR(starts.at({x, 0}).at, 0.1 + 0.05 * x - 0.2, 0.006);
        }
        ASSERT_EQ(starts.count({x, 9}), 1u);
        EXPECT_NEAR(starts.at({x, 9}).at, 0.1 + 0.05 * (9 - x), 0.006);
        EXPECT_EQ(starts.at({x, 9}).tintAt, GlobalValuables::clearColor);
    }
    // Every clear of both waves has had its turn: nothing is left running for them.
    Advance(0.1f, 0.01f);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(Look(x, 0).tint, GlobalValuables::clearColor);
        EXPECT_EQ(Look(x, 9).tint, GlobalValuables::clearColor);
    }
}

TEST_F(ClearLines, DropThatCompletesNothingScoresItsCellsOnly) {
    FillRow(5); // full before the drop, but the drop places nothing on it
    ASSERT_TRUE(Drop(Shape({{2, 2}}), 0, 0));

    EXPECT_EQ(scores, std::vector<int>{1});
    EXPECT_EQ(board->gain, 0);
    EXPECT_FALSE(board->isMatched);
    EXPECT_FALSE(board->isDestroy);
    EXPECT_TRUE(board->matchedGrids.empty());
    EXPECT_TRUE(cues.empty());
    EXPECT_EQ(board->scoreEffect->node()->parent(), Sq(0, 0)->node());
    EXPECT_EQ(board->scoreEffect->threeSprt->sprite, Digit(1));

    Advance(1.0f, HeadlessBackend::kFrameTime);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(Look(x, 5).state, CellState::Show);
        EXPECT_EQ(Look(x, 5).tint, GlobalValuables::whiteColor);
    }
    EXPECT_TRUE(MarksClear());
}

TEST_F(ClearLines, SettleAfterAClearDoesNotBringTheClearedCellBack) {
    FillRow(0, {0, 1});
    ASSERT_TRUE(Drop(Shape({{2, 2}, {3, 2}}), 0, 0));

    // One long frame: the clear of (0,0) is over before the dragged piece has settled.
    world.Step(0.12f);
    board->ActiveCells();
    EXPECT_EQ(Look(0, 0).tint, GlobalValuables::clearColor);
    EXPECT_EQ(Look(1, 0).tint, GlobalValuables::whiteColor); // its clear is still to come

    Advance(0.6f, HeadlessBackend::kFrameTime);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(Look(x, 0).tint, GlobalValuables::clearColor) << x;
        EXPECT_FALSE(Look(x, 0).isCheck) << x;
    }
}

struct ScoringCase {
    const char* name;
    std::vector<int> rows, columns; // filled before the drop, except under the piece
    std::vector<XY> frameCells;
    XY target;
    std::vector<int> scores;
    int gain;
    XY shownAt;
};

// GoogleTest would otherwise print the case's raw bytes, padding included, which memory checkers
// rightly call a read of uninitialised memory.
void PrintTo(const ScoringCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearScoring : public ClearLines, public ::testing::WithParamInterface<ScoringCase> {
  protected:
    static bool OnLine(const ScoringCase& c, int x, int y) {
        return std::count(c.rows.begin(), c.rows.end(), y) > 0 ||
               std::count(c.columns.begin(), c.columns.end(), x) > 0;
    }
};

TEST_P(ClearScoring, CountsEachCompletedLineOnce) {
    const ScoringCase& c = GetParam();
    BlockInfo shape;
    shape.grid.assign(25, false);
    std::set<XY> footprint;
    for (auto [fx, fy] : c.frameCells) {
        shape.grid[static_cast<std::size_t>(fx + 5 * fy)] = true;
        footprint.insert({c.target.first + fx - 2, c.target.second + fy - 2});
    }
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if (OnLine(c, x, y) && !footprint.count({x, y})) {
                Fill(x, y);
            }
        }
    }
    Fill(9, 9); // off every line, so it must survive

    ASSERT_TRUE(Drop(shape, c.target.first, c.target.second));

    EXPECT_EQ(scores, c.scores);
    EXPECT_EQ(board->gain, c.gain);
    EXPECT_EQ(board->matchedGrids.size(), footprint.size());
    const ScoreEffect* fx = board->scoreEffect;
    EXPECT_EQ(fx->node()->parent(), Sq(c.shownAt.first, c.shownAt.second)->node());
    const int points = c.scores.back();
    EXPECT_EQ(fx->twoSprt->sprite, Digit(points / 10 % 10));
    EXPECT_EQ(fx->threeSprt->sprite, Digit(points % 10));
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if (OnLine(c, x, y)) {
                EXPECT_EQ(Look(x, y).state, CellState::Hide) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Look(9, 9).state, CellState::Show);
}

INSTANTIATE_TEST_SUITE_P(
    ClearDrops, ClearScoring,
    ::testing::Values(
        ScoringCase{
            "RowThroughThreeCells", {0}, {}, {{1, 2}, {2, 2}, {3, 2}}, {1, 0}, {3, 10}, 1, {1, 0}},
        ScoringCase{"RowThroughTwoCells", {7}, {}, {{2, 2}, {3, 2}}, {2, 7}, {2, 10}, 1, {2, 7}},
        ScoringCase{"OneCellOnRowAndColumn", {0}, {0}, {{2, 2}}, {0, 0}, {1, 30}, 2, {0, 0}},
        // (1,0) is cleared by row 0, found first, and must still count for column 1.
        ScoringCase{"ColumnThroughASquareTheRowCleared",
                    {0},
                    {1},
                    {{2, 2}, {3, 3}},
                    {0, 0},
                    {2, 30},
                    2,
                    {0, 0}},
        // (0,0) is cleared by column 0, found first, and must still count for row 0.
        ScoringCase{"RowThroughASquareTheColumnCleared",
                    {0},
                    {0},
                    {{2, 3}, {3, 2}},
                    {0, 0},
                    {2, 30},
                    2,
                    {0, 0}},
        ScoringCase{"SquareOfNineOnSixLines",
                    {3, 4, 5},
                    {3, 4, 5},
                    {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}},
                    {4, 4},
                    {9, 210},
                    6,
                    {4, 4}}),
    [](const ::testing::TestParamInfo<ScoringCase>& info) { return std::string(info.param.name); });

// Each cleared square bursts into particles in the frame its clear effect starts, from the
// square itself, with the sheet frame of the cleared cell's colour; the burst dies out on its own.
TEST_F(ClearLines, ClearedSquaresBurstIntoParticlesWhereTheirEffectStarts) {
    FillRow(2, {7}, 3); // colour 3 is frame 3 of the sheet
    look = {CellSprite(3), 3};
    ASSERT_TRUE(Drop(Shape({{2, 2}}), 7, 2));
    std::set<int> burst;
    for (int frame = 0; frame < 60 && burst.size() < 10; ++frame) {
        world.Step(1.0f / 60);
        for (int x = 0; x < 10; ++x) {
            const GridUnit* g = Sq(x, 2);
            const auto& shards = g->cellEffect->particles->particles();
            if (!burst.count(x) && g->destroyEffect->node()->activeSelf()) {
                SCOPED_TRACE("square " + std::to_string(x));
                burst.insert(x);
                ASSERT_FALSE(shards.empty()) << "the burst starts with the clear effect";
                EXPECT_FALSE(g->cellEffect->subParticle->particles().empty());
                const Vec3 at = g->node()->position();
                for (const auto& p : shards) {
                    EXPECT_NEAR(p.position.x, at.x, 0.1f);
                    EXPECT_NEAR(p.position.y, at.y, 0.1f);
                    EXPECT_EQ(p.frame, 3);
                }
            } else if (!burst.count(x)) {
                EXPECT_TRUE(shards.empty()) << "no burst before square " << x << "'s effect";
            }
        }
    }
    EXPECT_EQ(burst.size(), 10u);
    Advance(1.0f, 1.0f / 60);
    for (int x = 0; x < 10; ++x) {
        EXPECT_TRUE(Sq(x, 2)->cellEffect->particles->particles().empty());
        EXPECT_TRUE(Sq(x, 2)->cellEffect->subParticle->particles().empty());
    }
}

// The case is named, not dumped byte by byte: its padding is never read.
TEST(ClearScoringCase, PrintsAsItsName) {
    const ScoringCase c{"Named", {0}, {}, {{2, 2}}, {0, 0}, {1}, 1, {0, 0}};
    EXPECT_EQ(::testing::PrintToString(c), "Named");
}

} // namespace
} // namespace kb::boardtest

namespace kb::boardtest {

// The core is the one holder of the board's state: a change made to it alone is what the squares
// and their cells read, lock included, and what is drawn when a square is drawn from its colour.
TEST_F(BoardFixture, SquaresReadTheirStateFromTheCore) {
    struct Edit {
        int x, y;
        bool filled, locked;
        int color;
    };
    const std::vector<Edit> edits = {{0, 0, true, false, 3},
                                     {9, 9, true, true, 7},
                                     {4, 6, false, true, 2},
                                     {5, 1, false, false, 0}};
    for (const Edit& e : edits) {
        const int i = boardmask::Index(e.x, e.y);
        board->core.SetFilled(i, e.filled);
        board->core.SetLocked(i, e.locked);
        board->core.colors[static_cast<std::size_t>(i)] = e.color;
    }
    for (const Edit& e : edits) {
        SCOPED_TRACE(::testing::Message() << e.x << "," << e.y);
        GridUnit* g = Sq(e.x, e.y);
        EXPECT_EQ(g->filled(), e.filled);
        EXPECT_EQ(g->cell->state, e.filled ? CellState::Show : CellState::Hide);
        EXPECT_EQ(static_cast<bool>(g->isLocked), e.locked);
        EXPECT_EQ(g->cell->colorId, e.color);
        g->cell->ResetColor();
        EXPECT_EQ(g->cell->spriteRenderer->sprite, CellSprite(e.color));
    }
    // The lock the core holds is the one the placement honours, and the board reports it.
    EXPECT_TRUE(board->AnyLocked());
    EXPECT_FALSE(Drop(Shape({{2, 2}}), 4, 6));
    board->ResetLockedGrids();
    EXPECT_EQ(board->core.locked == 0, true);

    // A line the core clears on its own is empty on every square of it.
    FillRow(3, {6});
    const BlockInfo dot = Shape({{2, 2}});
    BlockInfo withMasks = dot;
    withMasks.BuildMasks();
    const FullLines cleared =
        board->core.PlaceAndClear(withMasks.masks->plain, boardmask::Index(6, 3), 4);
    EXPECT_EQ(cleared.rows, 1u << 3);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(Look(x, 3).state, CellState::Hide) << x;
    }
    EXPECT_EQ(Look(6, 3).colorId, 4);
}

// What the squares are given goes into the core: placing with and without the shapes' prepared
// masks, clearing, the clear effects running out, and a restart.
TEST_F(BoardFixture, DropsClearsAndARestartChangeTheCore) {
    FillRow(4, {2, 3}, 2);
    FillColumn(7, {4, 6}, 6);
    Mask100 expected =
        (boardmask::Row(4) | boardmask::Column(7)) &
        ~(boardmask::Bit(boardmask::Index(2, 4)) | boardmask::Bit(boardmask::Index(3, 4)) |
          boardmask::Bit(boardmask::Index(7, 6)));
    EXPECT_EQ(board->core.filled == expected, true);
    EXPECT_EQ(board->core.colors[static_cast<std::size_t>(boardmask::Index(7, 0))], 6);
    BlockInfo pair = Shape({{2, 2}, {3, 2}});
    ASSERT_TRUE(Drop(pair, 2, 4)); // completes row 4 only
    EXPECT_EQ(board->gain, 1);
    expected &= ~boardmask::Row(4);
    EXPECT_EQ(board->core.filled == expected, true);
    pair.BuildMasks();
    ASSERT_TRUE(Drop(pair, 5, 6)); // (5,6) and (6,6), in the dragged colour
    expected |= boardmask::Bit(boardmask::Index(5, 6)) | boardmask::Bit(boardmask::Index(6, 6));
    EXPECT_EQ(board->core.filled == expected, true);
    EXPECT_EQ(board->core.colors[static_cast<std::size_t>(boardmask::Index(6, 6))], look.colorId);
    Sq(1, 1)->isLocked = true;
    EXPECT_TRUE(board->core.IsLocked(boardmask::Index(1, 1)));
    EXPECT_FALSE(Drop(Shape({{2, 2}}), 1, 1));
    Frames(120);
    EXPECT_EQ(board->core.filled == expected, true);
    board->RestartGame();
    Frames(120);
    EXPECT_EQ(board->core.filled == 0, true);
}

} // namespace kb::boardtest
