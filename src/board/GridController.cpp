/*
 * Runs the board on screen: it builds the squares as views of one rules core, tests and previews
 * drops, clears completed lines and plays the restart, game-over and tutorial looks.
 * CheckPutDownPoint either previews a piece or fills its squares and leaves their mask in placed_;
 * OnPiecePlaced then scores the drop and lets DestroyCells consume that mask. A cleared square is
 * empty in the core at once, while a timed wave hides its picture later. The masks hinted_ and
 * painted_ record what a preview changed, so that ClearHintState and ResetCellsColor can undo it.
 * CreateGrid has to come first, since methods such as PaintCells use the squares without a null
 * test.
 */
#include "board/GridController.h"

#include "board/ScoreEffect.h"
#include "board/TutorialLayouts.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/World.h"

#include <algorithm>
#include <cstdlib>

namespace kb {

bool GridUnit::CheckIfPointOverlapCollider(const Vec3& pos) const {
    return boxCollider->Contains(pos);
}

void GridUnit::HintGrid() {
    sprtRender->enabled = true;
    // Kept beside the renderer's switch so that ResetHintGrid can find the highlighted squares
    // again.
    isHinting = true;
}

void GridUnit::ResetGrid() {
    sprtRender->enabled = false;
    isHinting = false;
}

void GridUnit::DestroyCell(float waitTime, int color) {
    // For the rules the square is empty from here on. Only the picture waits out waitTime, so a
    // new piece may land on the square in the meantime.
    cell->state = CellState::Hide;
    cell->DestroyCell(waitTime, color, node()->localPosition);
}

void GridUnit::ClearDestroyState() {
    isVertical = false;
    isHorizontal = false;
    isDestroy = false;
}

void GridUnit::DeactivateGrid() {
    // Zero scale hides the square with all its children while the node stays active, so Shuffle
    // can still run its routine on it and grow it back.
    node()->localScale = Vec3::Zero();
}

void GridUnit::Shuffle() {
    StartRoutine(ShuffleRoutine());
}

Routine GridUnit::ShuffleRoutine() {
    float t = 0;
    const float duration = GlobalValuables::shuffleTime;
    node()->localScale = Vec3::Zero();
    while (t < duration) {
        t += Time::deltaTime();
        node()->localScale = Lerp(Vec3::Zero(), Vec3::One(), t / duration);
        co_await NextFrame{};
    }
}

void GridUnit::GameoverEffect() {
    if (subCell) {
        subCell->SetActive(true);
    }
    cell->GameoverEffect();
}

void GridUnit::DisableSubcell() {
    if (subCell) {
        subCell->SetActive(false);
    }
}

void GridController::CreateGrid() {
    // Squares of an earlier build no longer speak for the board.
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            if (g) {
                g->BindSquare({});
            }
        }
    }
    grids = {};
    byIndex_ = {};
    // Emptied only after the old cells are unbound: a cell's state and colour fields copy their
    // last value out of the core at that moment.
    core = BoardCore{};
    placed_ = 0;
    hinted_ = 0;
    painted_ = 0;
    for (int x = 0; x < maxX; ++x) {
        for (int y = 0; y < maxY; ++y) {
            GridUnit* g = gridPrefab(node());
            g->X = x;
            g->Y = y;
            g->cell->grid_X = x;
            g->cell->grid_Y = y;
            g->cell->board = this;
            const int index = boardmask::Index(x, y);
            // Binding comes before the saved values are written. Earlier, state and colour would
            // go into the cell's own fields and the core would never see them.
            g->BindSquare({&core, index});
            g->node()->SetActive(true);
            g->node()->localPosition = {static_cast<float>(x) - 4.5f, static_cast<float>(y) - 4.52f,
                                        0};
            g->node()->localScale = Vec3::One();
            const SavedSquare saved = savedSquareLookup ? savedSquareLookup(x, y) : SavedSquare{};
            g->isLocked = saved.locked != 0;
            if (saved.filled == 1) {
                g->cell->Activate();
                g->cell->state = CellState::Show;
                g->cell->colorId = saved.color;
                g->cell->ResetColor(); // drawn in the colour the core now holds
            } else {
                g->cell->Deactivate();
                g->cell->state = CellState::Hide;
            }
            grids[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = g;
            byIndex_[static_cast<std::size_t>(index)] = g;
        }
    }
}

// Searches column by column and remembers the hit in putDownGrid, which GetPutDownGridPosition
// reads. A miss returns null but leaves putDownGrid on the last square found.
GridUnit* GridController::FindPutDownPoint(const Vec3& pos) {
    for (int x = 0; x < maxX; ++x) {
        for (int y = 0; y < maxY; ++y) {
            GridUnit* g = At(x, y);
            if (g && g->CheckIfPointOverlapCollider(pos)) {
                putDownGrid = g;
                return g;
            }
        }
    }
    return nullptr;
}

GridController::DragLook GridController::CurrentDragLook() const {
    return dragLook ? dragLook() : DragLook{};
}

int GridController::DragColorId() const {
    return CurrentDragLook().colorId;
}

// Gives the prepared masks when the shape has them, otherwise builds one reading into scratch. The
// reference is good only as long as its owner, so scratch must outlive each use of the result.
const AnchorMasks& GridController::ReadingOf(const BlockInfo& info, bool isReverse,
                                             std::unique_ptr<AnchorMasks>& scratch) {
    if (info.masks) {
        return info.masks->reading(isReverse);
    }
    scratch = std::make_unique<AnchorMasks>(AnchorMasks::Build(info.grid, isReverse));
    return *scratch;
}

// Tests the fit with locks honoured, then writes to every covered square in one of two ways. A
// preview only marks and tints the cells, and the core still sees them as empty. A real drop sets
// the core's filled bits. On a failed test nothing has been changed.
bool GridController::CheckPutDownPoint(GridUnit* grid, const BlockInfo& blockInfo, bool isReverse,
                                       bool isHint) {
    if (!grid) {
        return false;
    }
    std::unique_ptr<AnchorMasks> scratch; // 2 kB: made only when needed
    const AnchorMasks& shape = ReadingOf(blockInfo, isReverse, scratch);
    const int anchor = boardmask::Index(grid->X, grid->Y);
    if (!core.Fits(shape, anchor, true)) {
        return false;
    }
    const Mask100 cover = shape.cover[static_cast<std::size_t>(anchor)];
    const DragLook look = CurrentDragLook();
    boardmask::ForEach(cover, [&](int i) {
        GridUnit* g = AtIndex(i);
        if (isHint) {
            hinted_ |= boardmask::Bit(i);
            g->cell->isHint = true;
            g->cell->SetHintColor();
            g->isPaint = true;
        } else {
            // The drop fills the square for the rules now, but the cell's tint is left alone.
            // ActiveCells finds it later through isCheck and makes it visible.
            g->cell->isCheck = true;
            g->cell->state = CellState::Show;
            g->isDestroy = true;
        }
        g->cell->SetCellSprite(look.sprite);
        g->cell->colorId = look.colorId;
    });
    // Painting waits until the whole cover is marked, because a line counts as complete through
    // its hinted cells. Painting inside the loop would miss lines that need a cell still to come.
    if (isHint) {
        PaintCells();
    } else {
        // Stored before the event is raised, as DestroyCells takes the placed squares from here
        // when it handles the drop.
        placed_ = cover;
        hooks.piecePlaced.Raise(boardmask::Count(cover), grid);
    }
    return true;
}

bool GridController::IsCanPutDownGrid(const GridUnit* grid, const BlockInfo& blInfo,
                                      bool isReverse) const {
    std::unique_ptr<AnchorMasks> scratch;
    // Locks are ignored here, unlike in CheckPutDownPoint, so a locked empty square still passes.
    // The grid must not be null.
    return core.Fits(ReadingOf(blInfo, isReverse, scratch), boardmask::Index(grid->X, grid->Y));
}

bool GridController::IsDeathBlock(const BlockInfo& blInfo, bool isReverse) const {
    std::unique_ptr<AnchorMasks> scratch;
    return !core.FitsAnywhere(ReadingOf(blInfo, isReverse, scratch));
}

bool GridController::ShowHint(const BlockInfo& blInfo, bool isReverse) {
    std::unique_ptr<AnchorMasks> scratch;
    const AnchorMasks& shape = ReadingOf(blInfo, isReverse, scratch);
    int last = 0;
    // Counting stops at two, which is enough to tell a single fit from several. Only a single fit
    // is highlighted, and then last holds exactly that anchor; with none or two the board stays as
    // it was.
    if (core.CountFits(shape, 2, &last) != 1) {
        return false;
    }
    boardmask::ForEach(shape.cover[static_cast<std::size_t>(last)],
                       [&](int i) { AtIndex(i)->HintGrid(); });
    return true;
}

void GridController::ResetHintGrid() {
    // Raised on every call, even when no square is highlighted.
    hooks.hintWithdrawn.Raise();
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            if (g->isHinting) {
                g->ResetGrid();
            }
        }
    }
}

void GridController::ResetCellsColor() {
    // Only the line repaint gives a filled square a sprite other than its colour's (placing,
    // restoring and the tutorial set sprite and colour together), so only its squares are
    // looked at. Those still empty keep their mark until a piece fills them.
    const Mask100 repaint = painted_ & core.filled;
    // Must follow the line above, which needs the old marks. Filled squares lose their mark here
    // because the loop below gives each its own sprite back.
    painted_ &= ~core.filled;
    // Sprites by colour, looked up once per call rather than once per square.
    std::array<const Sprite*, 8> sprites{};
    // Kept apart from the sprites, so that even a null result is looked up only once for its
    // colour.
    std::array<bool, 8> known{};
    boardmask::ForEach(repaint, [&](int i) {
        Cell* c = AtIndex(i)->cell;
        const int color = core.colors[static_cast<std::size_t>(i)]; // the cell's colour id
        if (color < 0 || color >= 8) {
            c->ResetColor();
            return;
        }
        const auto k = static_cast<std::size_t>(color);
        if (!known[k]) {
            sprites[k] = CellSpriteOf(color);
            known[k] = true;
        }
        c->SetCellSprite(sprites[k]);
    });
}

void GridController::ClearHintState() {
    // Only the preview marks squares as hints, and it records which.
    boardmask::ForEach(hinted_, [&](int i) {
        Cell* c = AtIndex(i)->cell;
        if (c->isHint) {
            c->isHint = false;
            // Hides the cell through its tint only; the core's filled bit is not touched.
            c->Deactivate();
        }
    });
    hinted_ = 0;
}

void GridController::ActiveCells() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            // Set by a drop and taken back by PutDownEffect. FinishClear takes it back too, so a
            // cell whose clear has already ended is not shown again.
            if (g->cell->isCheck) {
                g->cell->PutDownEffect();
            }
        }
    }
}

Vec3 GridController::GetPutDownGridPosition() const {
    if (!putDownGrid) {
        return {};
    }
    const Vec3 p = putDownGrid->node()->position();
    return {p.x - 0.872f, p.y - 0.872f, 0};
}

void GridController::PaintCells() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            if (g->isPaint) {
                CheckMatchToPaint(g);
                // Each preview marks its squares afresh, so a mark is used for one painting only.
                g->isPaint = false;
            }
        }
    }
}

// Asks what the lines through one previewed square would look like after the drop: a line is
// complete when each of its squares is filled or hinted. With seven filled squares and three
// hinted ones in a row the count is 10, and the row is painted.
void GridController::CheckMatchToPaint(GridUnit* grid) {
    const auto counts = [](const GridUnit* g) {
        return g->cell->state == CellState::Show || g->cell->isHint;
    };
    const Sprite* sprite = CurrentDragLook().sprite;
    int row = 0;
    for (int x = 0; x < maxX; ++x) {
        row += counts(At(x, grid->Y)) ? 1 : 0;
    }
    if (row == maxX) {
        PaintHorizontal(grid->Y, sprite);
    }
    int col = 0;
    for (int y = 0; y < maxY; ++y) {
        col += counts(At(grid->X, y)) ? 1 : 0;
    }
    if (col == maxY) {
        PaintVertical(grid->X, sprite);
    }
}

void GridController::PaintHorizontal(int Y, const Sprite* sprite) {
    for (int x = 0; x < maxX; ++x) {
        Cell* c = At(x, Y)->cell;
        // Hinted cells already wear the dragged piece's sprite. The others change their sprite but
        // keep their colour id, and that id is what lets ResetCellsColor restore them from
        // painted_.
        if (!c->isHint) {
            c->SetCellSprite(sprite);
            painted_ |= boardmask::Bit(boardmask::Index(x, Y));
        }
    }
}

void GridController::PaintVertical(int X, const Sprite* sprite) {
    for (int y = 0; y < maxY; ++y) {
        Cell* c = At(X, y)->cell;
        if (!c->isHint) {
            c->SetCellSprite(sprite);
            painted_ |= boardmask::Bit(boardmask::Index(X, y));
        }
    }
}

// ---- line clearing and scoring ----

void GridController::OnPiecePlaced(int count, GridUnit* target) {
    // One point for each placed square, whether or not a line is completed. The number is shown
    // before the lines are cleared, so that GainScore can take it over for the line points.
    hooks.addScore.Raise(count);
    MoveScoreEffect(target, count);
    DestroyCells();
}

void GridController::MoveScoreEffect(GridUnit* square, int points) {
    if (!scoreEffect || !square) {
        return;
    }
    // There is one floating number, moved from square to square. A second call in the same drop
    // therefore replaces the first instead of adding another.
    scoreEffect->node()->SetParent(square->node(), false);
    scoreEffect->node()->localPosition = Vec3::Zero();
    scoreEffect->Config(points);
}

// Clears every line the last drop completed. Only lines through placed squares are tested, since
// no other line can have become full. Each completed line adds one to gain and starts one wave,
// and the points are worked out once at the end from the total.
void GridController::DestroyCells() {
    gain = 0;
    isMatched = false;
    matchedGrids.clear();
    const Mask100 placed = placed_;
    // Taken and reset at once, so a second call without a new drop finds no squares.
    placed_ = 0;
    std::uint16_t rows = 0, columns = 0;
    boardmask::ForEach(placed, [&](int i) {
        rows |= static_cast<std::uint16_t>(1u << (i / maxX));
        columns |= static_cast<std::uint16_t>(1u << (i % maxX));
    });
    // Read before any wave starts. DestroyHorizontal empties its row in the core straight away, so
    // a column crossing that row would no longer test as full afterwards.
    const FullLines full = core.FullLinesThrough(rows, columns);
    // Placed squares in column order, as the waves start from the first placed square of each
    // line they cross.
    std::uint16_t rowsDone = 0, columnsDone = 0;
    for (int x = 0; x < maxX && full.count() > 0; ++x) {
        if (!(columns & (1u << x))) {
            continue;
        }
        for (int y = 0; y < maxY; ++y) {
            if (!((placed >> boardmask::Index(x, y)) & 1)) {
                continue;
            }
            const std::uint16_t row = static_cast<std::uint16_t>(1u << y);
            const std::uint16_t column = static_cast<std::uint16_t>(1u << x);
            const bool inRow = (full.rows & row) != 0;
            const bool inColumn = (full.columns & column) != 0;
            // Several placed squares can share a line, and the done bit lets only the first start
            // its wave. A bar on (2, 4), (3, 4) and (4, 4) that completes row 4 starts it at x = 2
            // and raises gain once.
            if (inRow && !(rowsDone & row)) {
                rowsDone |= row;
                ++gain;
                DestroyHorizontal(x, y);
                isMatched = true;
            }
            if (inColumn && !(columnsDone & column)) {
                columnsDone |= column;
                ++gain;
                DestroyVertical(x, y);
                isMatched = true;
            }
            if (inRow || inColumn) {
                // Collects each placed square on a completed line, not just the one that started
                // the wave, because GainScore centres the number on them.
                matchedGrids.push_back(At(x, y));
            }
        }
    }
    if (gain > 0) {
        isDestroy = true;
        GainScore();
    }
    if (isMatched) {
        hooks.playCue.Raise(GlobalValuables::explode);
    }
    // The placed squares carry isDestroy and the line squares isHorizontal or isVertical, so both
    // sets are reset. This need not wait for the waves, which work from their own copy of the
    // clears.
    ClearDestroyStateOf(placed | full.squares());
}

void GridController::ClearDestroyStateOf(Mask100 squares) {
    boardmask::ForEach(squares, [&](int i) { AtIndex(i)->ClearDestroyState(); });
}

bool GridController::CheckMatch(GridUnit* grid) {
    const int X = grid->X, Y = grid->Y;
    bool rowDone = false;
    int row = 0;
    for (int x = 0; x < maxX; ++x) {
        const GridUnit* g = At(x, Y);
        // A square already emptied by a column clear still counts for the row through isVertical,
        // so crossing lines are both recognised. The column count below does the same with
        // isHorizontal.
        row += ((g->filled() && !g->isHorizontal) || g->isDestroy || g->isVertical) ? 1 : 0;
    }
    if (row == maxX) {
        ++gain;
        DestroyHorizontal(X, Y);
        isMatched = true;
        rowDone = true;
    }
    int col = 0;
    for (int y = 0; y < maxY; ++y) {
        const GridUnit* g = At(X, y);
        col += ((g->filled() && !g->isVertical) || g->isDestroy || g->isHorizontal) ? 1 : 0;
    }
    if (col == maxY) {
        ++gain;
        DestroyVertical(X, Y);
        isMatched = true;
        return true;
    }
    return rowDone || grid->isHorizontal || grid->isVertical;
}

// The colour a clear is asked with has no effect on it (the clear shows the sprite the cell has
// when its wait ends), so the wave does not ask for it.
void GridController::ClearInWave(GridUnit* square, float waitTime) {
    // As the square's own clear: empty at once, gone from sight after the wait.
    square->cell->state = CellState::Hide;
    // The fill count lets FinishClear see whether the square was filled again during the wait. No
    // bound is checked here: each line starts its wave before the next one gathers, which keeps
    // the count to the squares of one line.
    wave_.clears[wave_.count++] = {square->cell, waitTime, square->cell->state.fills()};
}

void GridController::StartClearWave() {
    if (wave_.count == 0) {
        return;
    }
    StartRoutine(ClearWaveRoutine(wave_));
    // Reset only after the routine has started, since it receives wave_ by reference and reads the
    // count from there.
    wave_.count = 0;
}

Routine GridController::ClearWaveRoutine(const ClearWave& gathered) {
    // The gathered clears are copied in the first step, before the next wave gathers; the
    // copy is left uninitialised beyond them.
    std::array<PendingClear, kMostClearsAWave> clears;
    const std::size_t count = gathered.count;
    std::copy_n(gathered.clears.begin(), count, clears.begin());
    // Each square's turn as a timed wait of its own would compute it, and tested the same way.
    const double start = Time::time();
    std::size_t left = count;
    while (left > 0) {
        // The wait comes before the first test, so no cell vanishes in the step that starts the
        // wave.
        co_await NextFrame{};
        const double now = Time::time();
        for (std::size_t i = 0; i < count; ++i) {
            Cell* cell = clears[i].cell;
            // A null cell is one already finished. The small tolerance keeps a rounding error in
            // the sum from delaying a clear by a whole frame.
            if (!cell || now + 1e-6 < start + static_cast<double>(clears[i].waitTime)) {
                continue;
            }
            // Marks this entry as done; the loop ends when left reaches zero, which is after the
            // square with the longest wait.
            clears[i].cell = nullptr;
            --left;
            cell->FinishClear(clears[i].fillsAtClear);
        }
    }
}

void GridController::DestroyHorizontal(int X, int Y) {
    auto clear = [&](int x) {
        GridUnit* g = At(x, Y);
        // Both loops below begin at X, and the flag keeps that square from being queued twice.
        if (!g->isHorizontal) {
            g->isHorizontal = true;
            // The wave spreads outwards from X at 0.05 s a square: starting at x = 3, square 3
            // vanishes after 0.1 s and square 7 after 0.1 + 4 · 0.05 = 0.3 s.
            ClearInWave(g, 0.1f + GlobalValuables::waitTime * static_cast<float>(std::abs(x - X)));
        }
    };
    for (int x = X; x < maxX; ++x) {
        clear(x);
    }
    for (int x = X; x >= 0; --x) {
        clear(x);
    }
    StartClearWave();
}

void GridController::DestroyVertical(int X, int Y) {
    auto clear = [&](int y) {
        GridUnit* g = At(X, y);
        if (!g->isVertical) {
            g->isVertical = true;
            // The same delay as in a row, measured along y. A square where a completed row and
            // column cross is queued by both waves, as each direction looks at its own flag only.
            ClearInWave(g, 0.1f + GlobalValuables::waitTime * static_cast<float>(std::abs(y - Y)));
        }
    };
    for (int y = Y; y < maxY; ++y) {
        clear(y);
    }
    for (int y = Y; y >= 0; --y) {
        clear(y);
    }
    StartClearWave();
}

void GridController::GainScore() {
    const int g = gain;
    // Each further line is worth ten more than the one before: one line gives 10 points, two give
    // 30 and three give 60.
    const int points = GlobalValuables::matchPoint * g * (g + 1) / 2;
    hooks.addScore.Raise(points);
    if (!matchedGrids.empty()) {
        int sx = 0, sy = 0;
        for (const GridUnit* m : matchedGrids) {
            sx += m->X;
            sy += m->Y;
        }
        // The list is not empty here, so the division is defined. The average is rounded down in x
        // and y and stays on the board: (2, 4), (3, 4) and (4, 4) put the number on (3, 4), even
        // if that point of another shape has no placed square.
        const int n = static_cast<int>(matchedGrids.size());
        MoveScoreEffect(At(sx / n, sy / n), points);
    }
    // After the floating number is placed, so what the clear shows can keep clear of it.
    hooks.linesCleared.Raise(g);
}

void GridController::ClearDestroyState() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            g->ClearDestroyState();
        }
    }
}

} // namespace kb

namespace kb {

void GridController::RestartGame() {
    StartRoutine(RestartGameRoutine());
}

void GridController::DeactivateGrids() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            g->DeactivateGrid();
        }
    }
}

Routine GridController::RestartGameRoutine() {
    // All squares shrink to nothing first, and the loop at the end then lets them grow back one
    // diagonal after another.
    DeactivateGrids();
    // The new game's board is empty from the first frame, whatever the wave still shows: a
    // save, the tray's fit test or a drop during the wave must not see the old game's cells.
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            g->cell->Deactivate();
            g->cell->state = CellState::Hide;
        }
    }
    for (int d = 0; d < 20; ++d) {
        for (int i = 0; i <= d; ++i) {
            // Walks the diagonal x + y = d from the corner (0, 0). Positions beyond the board,
            // such as (12, 0) at d = 12, give no square and are skipped. The last diagonal with a
            // square is d = 18, and the whole wave takes about 20 · 0.05 = 1 s.
            if (GridUnit* g = At(d - i, i)) {
                g->Shuffle();
                g->DisableSubcell();
            }
        }
        co_await Seconds{GlobalValuables::shuffleTurn};
    }
}

void GridController::GameOverEffect() {
    StartRoutine(GameoverEffectRoutine());
}

Routine GridController::GameoverEffectRoutine() {
    co_await Seconds{0.5f};
    // The list is made before any effect starts, because a cell's game-over effect sets it to Hide
    // and so empties its square in the core.
    std::vector<GridUnit*> filled;
    for (int x = 0; x < maxX; ++x) {
        for (int y = 0; y < maxY; ++y) {
            if (At(x, y)->filled()) {
                filled.push_back(At(x, y));
            }
        }
    }
    while (!filled.empty()) {
        // Drawing from a shrinking list gives every filled square its turn exactly once, in random
        // order. With 50 filled squares this takes about 50 · 0.05 = 2.5 s.
        const int i = Random::Range(0, static_cast<int>(filled.size()));
        filled[static_cast<std::size_t>(i)]->GameoverEffect();
        filled.erase(filled.begin() + i);
        co_await Seconds{GlobalValuables::waitTime};
    }
    hooks.gameOverLook.Raise();
    // Longer than the 0.4 s fade of a single cell, so the last one has finished before
    // gameOverShown is raised.
    co_await Seconds{0.8f};
    hooks.gameOverShown.Raise();
}

const Sprite* GridController::CellSpriteOf(int color) const {
    // The cellSprite callback goes first when one is set. Cells that belong to a board ask here as
    // well, so both use the same lookup.
    if (cellSprite) {
        return cellSprite(color);
    }
    return node()->world().sprites.Get("cell" + std::to_string(color));
}

void GridController::EnableHandAnim(int tutNumb) {
    if (!handAnim) {
        return;
    }
    handAnim->node()->SetActive(true);
    handAnim->Play("Tut_0" + std::to_string(tutNumb));
}

void GridController::PracticeTutorial(int tutNumb) {
    // Layouts count from 0 and the hand's animations from 1, so layout 0 plays "Tut_01".
    EnableHandAnim(tutNumb + 1);
    for (int x = 0; x < maxX; ++x) {
        for (int y = 0; y < maxY; ++y) {
            GridUnit* g = At(x, y);
            // Every square is locked first and the layout opens the ones it allows. A negative
            // colour leaves the cell as it is, so the layout does not empty squares filled
            // earlier.
            g->isLocked = true;
            const TutorialSquare sq = TutorialLayout(tutNumb, x, y);
            if (sq.color >= 0) {
                g->cell->SetTutorialCell(sq.color);
            }
            if (sq.unlocked) {
                g->isLocked = false;
            }
            if (sq.target) {
                g->HintGrid();
            }
        }
    }
}

void GridController::HighlightTutorial(int order) {
    // Everything a clear draws moves with the cells, so a clear looks the same in the tutorial
    // (cells at 1001) as in play (cells at 1): the shrinking copy level with the cell, the burst
    // two above, the floating number four above.
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            // With order 1 the levels come out as 0 for the highlight, 1 for the cell, 3 for the
            // burst and 5 for the number, the same values the board's templates start with.
            g->Highlight(order - 1);
            g->cell->spriteRenderer->sortingOrder = order;
            if (g->destroyEffect && g->destroyEffect->sprt) {
                g->destroyEffect->sprt->sortingOrder = order;
            }
            if (g->cellEffect) {
                for (ParticleEmitter* e : {g->cellEffect->particles, g->cellEffect->subParticle}) {
                    if (e) {
                        e->sortingOrder = order + 2;
                    }
                }
            }
        }
    }
    if (scoreEffect) {
        for (SpriteRenderer* digit :
             {scoreEffect->oneSprt, scoreEffect->twoSprt, scoreEffect->threeSprt}) {
            if (digit) {
                digit->sortingOrder = order + 4;
            }
        }
    }
}

void GridController::ResetGridAfterTutorial() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            g->isLocked = false;
            // Takes away the highlight only; cells the tutorial filled stay on the board.
            g->ResetGrid();
        }
    }
}

bool GridController::AnyLocked() const {
    for (const auto& column : grids) {
        for (const GridUnit* g : column) {
            // Null entries are passed over, so a board whose squares are not built yet reports no
            // locks.
            if (g && g->isLocked) {
                return true;
            }
        }
    }
    return false;
}

void GridController::ResetLockedGrids() {
    for (auto& column : grids) {
        for (GridUnit* g : column) {
            // Leaves any highlight in place, unlike ResetGridAfterTutorial.
            g->isLocked = false;
        }
    }
}

} // namespace kb
