// The board's grid: building and restoring, the fit test, placing, the landing preview with its
// line repaint, the hint, the death test and finding the square under a point.
#include "board/BoardFixture.h"

#include <set>

namespace kb::boardtest {
namespace {

// These suites add nothing to the fixture and only group the test names. GoogleTest builds a new
// fixture object for each test, so every test starts on the freshly built, empty board that SetUp
// makes.
class BoardPlacement : public BoardFixture {};
class BoardPreview : public BoardFixture {};
class BoardHint : public BoardFixture {};
class BoardTargeting : public BoardFixture {};

// A square counts as soon as one of the two signs is on, so an empty result proves that both the
// flag and the renderer are off on all 100 squares.
std::set<XY> HighlightedSquares(const GridController& board) {
    std::set<XY> on;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            const GridUnit* g = board.At(x, y);
            if (g->isHinting || g->sprtRender->enabled) {
                on.insert({x, y});
            }
        }
    }
    return on;
}

// Builds a second board in the same world with a lookup that answers for three squares and returns
// a default entry for the others. The lookup also records the order in which it is asked.
TEST_F(BoardPlacement, RestoresSavedSquaresInScanOrder) {
    std::vector<XY> asked;
    Node* other = world.CreateRoot("Restored");
    auto* restored = other->AddComponent<GridController>();
    restored->gridPrefab = BuildGridUnit;
    // This has to be set before CreateGrid, which asks it once per square while building. The
    // three values of an entry are the colour, the filled flag and the lock.
    restored->savedSquareLookup = [&](int x, int y) {
        asked.emplace_back(x, y);
        GridController::SavedSquare s;
        if (x == 2 && y == 3) {
            s = {4, 1, 0};
        } else if (x == 0 && y == 0) {
            s = {6, 2, 0}; // only 1 means filled
        } else if (x == 7 && y == 1) {
            s = {0, 0, 5}; // any non-zero value locks
        }
        return s;
    };
    restored->CreateGrid();

    // Call k asks for square (k / 10, k % 10), so call 1 is (0,1) and call 10 is (1,0). The count
    // is asserted because the two indexed reads below need that many entries.
    ASSERT_EQ(asked.size(), 100u);
    EXPECT_EQ(asked[1], XY(0, 1));
    EXPECT_EQ(asked[10], XY(1, 0));

    const Cell* filled = restored->At(2, 3)->cell;
    EXPECT_EQ(filled->state, CellState::Show);
    EXPECT_EQ(filled->spriteRenderer->color, GlobalValuables::whiteColor);
    EXPECT_EQ(filled->colorId, 4);
    EXPECT_EQ(filled->spriteRenderer->sprite, CellSprite(4));

    const Cell* notFilled = restored->At(0, 0)->cell;
    EXPECT_EQ(notFilled->state, CellState::Hide);
    EXPECT_EQ(notFilled->spriteRenderer->color, GlobalValuables::clearColor);

    // A lock does not fill the square: the two are separate, and a filled square is not locked
    // either.
    const GridUnit* locked = restored->At(7, 1);
    EXPECT_TRUE(locked->isLocked);
    EXPECT_FALSE(locked->filled());
    EXPECT_FALSE(restored->At(2, 3)->isLocked);

    EXPECT_EQ(locked->X, 7);
    EXPECT_EQ(locked->Y, 1);
    EXPECT_EQ(locked->cell->grid_X, 7);
    EXPECT_EQ(locked->cell->grid_Y, 1);
    // The axes have different offsets: x is 7 - 4.5 = 2.5, while y is 1 - 4.52 = -3.52.
    EXPECT_FLOAT_EQ(locked->node()->localPosition.x, 2.5f);
    EXPECT_FLOAT_EQ(locked->node()->localPosition.y, 1 - 4.52f);
}

// Frame cell (fx, fy) lands on target + (fx - 2, fy - 2). On target (0,0), frame (1,2) falls on
// (-1,0) and frame (2,1) on (0,-1), both off the board, while frame (3,3) falls on (1,1) and fits.
TEST_F(BoardPlacement, CornerTakesTheAnchorCellButNotACellToItsLeft) {
    struct Case {
        const char* name;
        BlockInfo shape;
        bool fits;
    } cases[] = {
        {"anchor only", Shape({{2, 2}}), true},
        {"anchor and frame (1,2)", Shape({{2, 2}, {1, 2}}), false},
        {"anchor and frame (2,1)", Shape({{2, 2}, {2, 1}}), false},
        {"anchor and frame (3,3)", Shape({{2, 2}, {3, 3}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bare fit test and the preview must give the same answer for each shape.
        EXPECT_EQ(board->IsCanPutDownGrid(Sq(0, 0), c.shape, false), c.fits);
        EXPECT_EQ(board->CheckPutDownPoint(Sq(0, 0), c.shape, false, true), c.fits);
        // An accepted preview leaves its squares marked as hints, so they are cleared before the
        // next case.
        board->ClearHintState();
    }
}

// The shape covers (4,5) and (6,5) but has no cell for the target itself, so the filled target is
// not an obstacle and must keep its own colour and sprite.
TEST_F(BoardPlacement, ShapeWithoutItsAnchorFitsOverAFilledTarget) {
    Fill(5, 5, 1);
    const BlockInfo gapped = Shape({{1, 2}, {3, 2}});

    ASSERT_TRUE(Drop(gapped, 5, 5));

    ASSERT_EQ(placed.size(), 1u);
    // The hook reports the number of cells placed and the target square, even though no cell
    // landed on that target.
    EXPECT_EQ(placed[0], std::make_pair(2, Sq(5, 5)));
    for (XY p : {XY{4, 5}, XY{6, 5}}) {
        EXPECT_EQ(Look(p.first, p.second).state, CellState::Show);
        EXPECT_TRUE(Look(p.first, p.second).isCheck);
    }
    const SquareLook target = Look(5, 5);
    EXPECT_FALSE(target.isCheck);
    EXPECT_EQ(target.colorId, 1);
    EXPECT_EQ(target.sprite, CellSprite(1));
}

TEST_F(BoardPlacement, RefusedPreviewChangesNoSquare) {
    Fill(4, 4, 2);
    Sq(7, 7)->isLocked = true;
    // The bar covers the target and its neighbours to the left and right. It meets the filled
    // (4,4) from (5,4), the missing (10,0) from (9,0), and the locked (7,7) from (6,7).
    const BlockInfo bar = Shape({{1, 2}, {2, 2}, {3, 2}});
    struct Case {
        const char* name;
        XY target;
    } cases[] = {
        {"one cell on a filled square", {5, 4}},
        {"one cell off the board", {9, 0}},
        {"one cell on a locked square", {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Snapshot();
        // In the last two cases the refused cell is the rightmost one, so code that marked squares
        // while still checking would leave the other two marked and fail the snapshot comparison.
        EXPECT_FALSE(
            board->CheckPutDownPoint(Sq(c.target.first, c.target.second), bar, false, true));
        EXPECT_EQ(Snapshot(), before);
    }
}

// Refusal must be complete: no hook reports a piece or points, and the second shape's free cell at
// (2,3) is not filled on its own.
TEST_F(BoardPlacement, LockedSquareRefusesADrop) {
    Sq(3, 3)->isLocked = true;
    const auto before = Snapshot();

    EXPECT_FALSE(Drop(Shape({{2, 2}}), 3, 3));
    EXPECT_FALSE(Drop(Shape({{2, 2}, {3, 2}}), 2, 3)); // the locked square under a non-anchor cell

    EXPECT_TRUE(placed.empty());
    EXPECT_TRUE(scores.empty());
    EXPECT_EQ(Snapshot(), before);
}

// Follows one piece through the whole sequence: preview, drop, clearing the preview, then
// ActiveCells. Each stage changes a different part of a square, so state, tint, hint flag and
// check flag are tested separately.
TEST_F(BoardPlacement, DragCycleFillsWithTheDragLookAndShowsCellsOnSettle) {
    const BlockInfo ell = Shape({{2, 2}, {3, 2}, {2, 3}});
    const std::set<XY> footprint = {{3, 3}, {4, 3}, {3, 4}};

    // The preview borrows the dragged sprite and the hint tint, but the state stays Hide, so the
    // squares still count as empty and the drop below can be accepted.
    ASSERT_TRUE(board->CheckPutDownPoint(Sq(3, 3), ell, false, true));
    for (XY p : footprint) {
        const SquareLook l = Look(p.first, p.second);
        EXPECT_TRUE(l.isHint);
        EXPECT_EQ(l.state, CellState::Hide);
        EXPECT_EQ(l.tint, GlobalValuables::hintColor);
        EXPECT_EQ(l.sprite, CellSprite(5));
    }

    ASSERT_TRUE(Drop(ell, 3, 3));
    // Ends the preview after the drop. It removes the hint flags and must leave the newly filled
    // state and the check flags alone.
    board->ClearHintState();

    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], std::make_pair(3, Sq(3, 3)));
    // A single entry: three cells give three points, and no line is completed to add a second one.
    EXPECT_EQ(scores, std::vector<int>{3});
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            const SquareLook l = Look(x, y);
            const bool inside = footprint.count({x, y}) != 0;
            EXPECT_EQ(l.state, inside ? CellState::Show : CellState::Hide) << x << "," << y;
            EXPECT_EQ(l.isCheck, inside) << x << "," << y;
            EXPECT_FALSE(l.isHint);
            // Not visible until the dragged piece has settled.
            EXPECT_EQ(l.tint, GlobalValuables::clearColor);
            EXPECT_FALSE(Sq(x, y)->isDestroy);
        }
    }
    EXPECT_EQ(Look(4, 3).colorId, 5);
    EXPECT_EQ(Look(4, 3).sprite, CellSprite(5));

    // Settling turns the cells that carry the check flag white and takes the flag off them.
    board->ActiveCells();
    for (XY p : footprint) {
        EXPECT_EQ(Look(p.first, p.second).tint, GlobalValuables::whiteColor);
        EXPECT_FALSE(Look(p.first, p.second).isCheck);
    }
}

// Entry e is frame cell (e % 5, e / 5), and the reversed reading swaps the two. Entry 7 is (2,1),
// which lands at (5,4) from target (5,5); reversed it is (1,2), which lands at (4,5).
TEST_F(BoardPlacement, TransposedReadingSwapsEntriesSevenAndEleven) {
    // Entry 7 is frame cell (2, 1), just below the anchor; entry 11 is frame cell (1, 2).
    struct Case {
        int entry;
        bool isReverse;
        XY lands;
    } cases[] = {
        {7, false, {5, 4}},
        {7, true, {4, 5}},
        {11, false, {4, 5}},
        {11, true, {5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " reverse " << c.isReverse);
        BlockInfo single;
        single.grid.assign(25, false);
        single.grid[static_cast<std::size_t>(c.entry)] = true;
        ASSERT_TRUE(Drop(single, 5, 5, c.isReverse));
        EXPECT_EQ(Look(c.lands.first, c.lands.second).state, CellState::Show);
        EXPECT_EQ(Look(5, 5).state, CellState::Hide);
        // Frees the square for the next case. The second and third cases both land on (4,5), so
        // without this the third drop would be refused.
        Sq(c.lands.first, c.lands.second)->cell->state = CellState::Hide;
    }
}

TEST_F(BoardPreview, CompletingRowAndColumnRepaintsBothUntilReset) {
    // Row 2 and column 6 both lack only (6,2), so one cell completes the two at once. (0,9) lies
    // on neither line and shows that the repaint stays on them.
    FillRow(2, {6}, 1);
    FillColumn(6, {2}, 1);
    Fill(0, 9, 1);

    ASSERT_TRUE(board->CheckPutDownPoint(Sq(6, 2), Shape({{2, 2}}), false, true));

    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            const SquareLook l = Look(x, y);
            // The flag is not left set on any square, even while the repaint is showing.
            EXPECT_FALSE(l.isPaint);
            if (x == 6 && y == 2) {
                EXPECT_TRUE(l.isHint);
                EXPECT_EQ(l.tint, GlobalValuables::hintColor);
            } else if (x == 6 || y == 2) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                EXPECT_EQ(l.sprite, CellSprite(5));
                // Only the sprite changes: the cell keeps its colour, presence and tint.
                EXPECT_EQ(l.colorId, 1);
                EXPECT_EQ(l.state, CellState::Show);
                EXPECT_EQ(l.tint, GlobalValuables::whiteColor);
            }
        }
    }
    EXPECT_EQ(Look(0, 9).sprite, CellSprite(1));

    // The repaint and the preview are undone by separate calls: the first gives the lines their
    // own sprites back, and the second clears the previewed cell.
    board->ResetCellsColor();
    board->ClearHintState();
    for (int i = 0; i < 10; ++i) {
        // The crossing (6,2) is skipped in both lines because it is an empty cell that only held
        // the preview; it is checked on its own below.
        if (i != 2) {
            EXPECT_EQ(Look(6, i).sprite, CellSprite(1));
        }
        if (i != 6) {
            EXPECT_EQ(Look(i, 2).sprite, CellSprite(1));
        }
    }
    EXPECT_FALSE(Look(6, 2).isHint);
    EXPECT_EQ(Look(6, 2).tint, GlobalValuables::clearColor);

    // A preview that completes nothing repaints nothing.
    ASSERT_TRUE(board->CheckPutDownPoint(Sq(0, 0), Shape({{2, 2}}), false, true));
    // (0,2) shares column 0 with the previewed square, but that column is far from full, so its
    // sprite must not change.
    EXPECT_EQ(Look(0, 2).sprite, CellSprite(1));
    EXPECT_EQ(Look(0, 9).sprite, CellSprite(1));
}

// The pair covers its target and the square to the right. With gaps at x 3, 4 and 5 it fits from
// (3,7) and from (4,7), so no hint is given; filling (5,7) leaves only the target (3,7).
TEST_F(BoardHint, HighlightsOnlyTheSinglePlacementLeft) {
    const BlockInfo pair = Shape({{2, 2}, {3, 2}});

    FillAllBut({{3, 7}, {4, 7}, {5, 7}});
    EXPECT_FALSE(board->ShowHint(pair, false)); // two places fit
    EXPECT_TRUE(HighlightedSquares(*board).empty());

    Fill(5, 7);
    ASSERT_TRUE(board->ShowHint(pair, false));
    EXPECT_EQ(HighlightedSquares(*board), (std::set<XY>{{3, 7}, {4, 7}}));

    std::set<XY> onWhenWithdrawn;
    // The handler records what is lit when it is called. The hook must run before the highlights
    // go out, or this set would come back empty.
    board->hooks.hintWithdrawn.Add([&] { onWhenWithdrawn = HighlightedSquares(*board); });
    board->ResetHintGrid();
    EXPECT_EQ(onWhenWithdrawn, (std::set<XY>{{3, 7}, {4, 7}}));
    EXPECT_TRUE(HighlightedSquares(*board).empty());
}

// On an empty board, shapes that reach the edges of the frame still fit in both readings. The one
// with frame cells (0,0) and (4,4) needs a target from 2 to 7 on each axis.
TEST_F(BoardHint, DeathBlockOnlyWhenNoSquareFits) {
    const BlockInfo shapes[] = {
        Shape({{2, 2}}),
        Shape({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}),
        Shape({{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}),
        Shape({{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}),
        Shape({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}),
        Shape({{4, 4}, {0, 0}}),
    };
    for (const BlockInfo& s : shapes) {
        EXPECT_FALSE(board->IsDeathBlock(s, false));
        EXPECT_FALSE(board->IsDeathBlock(s, true));
    }

    // The three gaps have no free neighbours, so the pair fits nowhere while a single cell still
    // does.
    FillAllBut({{0, 0}, {5, 5}, {9, 9}});
    EXPECT_TRUE(board->IsDeathBlock(Shape({{2, 2}, {3, 2}}), false));
    EXPECT_FALSE(board->IsDeathBlock(Shape({{2, 2}}), false));
}

TEST_F(BoardTargeting, SharedCornerGoesToLowerXThenLowerY) {
    const BoxCollider::Bounds b = Sq(2, 3)->boxCollider->WorldBounds();
    const Vec3 corner{b.maxX, b.maxY, 0};
    // Checks first that the point really touches four colliders, edges included; otherwise the
    // search below would have no tie to settle.
    for (XY p : {XY{2, 3}, XY{3, 3}, XY{2, 4}, XY{3, 4}}) {
        ASSERT_TRUE(Sq(p.first, p.second)->CheckIfPointOverlapCollider(corner));
    }

    EXPECT_EQ(board->FindPutDownPoint(corner), Sq(2, 3));
    EXPECT_EQ(board->putDownGrid, Sq(2, 3));
    const Vec3 at = Sq(2, 3)->node()->position();
    // The landing position is shifted from the square's own by -0.872 on both axes, with z set to
    // zero.
    const Vec3 landing = board->GetPutDownGridPosition();
    EXPECT_FLOAT_EQ(landing.x, at.x - 0.872f);
    EXPECT_FLOAT_EQ(landing.y, at.y - 0.872f);
    EXPECT_EQ(landing.z, 0);

    EXPECT_EQ(board->FindPutDownPoint({20, 20, 0}), nullptr);
    // A miss returns null but keeps the last square found in putDownGrid, so that field alone does
    // not tell whether the latest search succeeded.
    EXPECT_EQ(board->putDownGrid, Sq(2, 3));
}

TEST_F(BoardPlacement, EveryHandlerOfAHookRunsInOrderUntilRemoved) {
    const BlockInfo pair = Shape({{2, 2}, {3, 2}});
    std::vector<std::string> order;
    // Assigning here replaces the fixture's own score handler, so the fixture's scores list gets
    // no entries in this test.
    scoreSink = board->hooks.addScore.Subscribe(
        [&](int points) { order.push_back("first " + std::to_string(points)); });
    Subscription second = board->hooks.addScore.Subscribe(
        [&](int points) { order.push_back("second " + std::to_string(points)); });
    std::vector<XY> placedAt;
    board->hooks.piecePlaced.Add([&](int, GridUnit* g) { placedAt.emplace_back(g->X, g->Y); });

    ASSERT_TRUE(Drop(pair, 4, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"first 2", "second 2"}));
    // The fixture's clearing handler came first and still ran; the added one ran after it.
    EXPECT_EQ(placed.size(), 1u);
    EXPECT_EQ(placedAt, (std::vector<XY>{{4, 4}}));

    order.clear();
    // Removes only the handler held by scoreSink; the second one keeps its subscription and still
    // runs.
    scoreSink.Reset();
    // Uses row 6 because the first drop has filled (4,4) and (5,4).
    ASSERT_TRUE(Drop(pair, 4, 6));
    EXPECT_EQ(order, (std::vector<std::string>{"second 2"}));
}

} // namespace
} // namespace kb::boardtest
