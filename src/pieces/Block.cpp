/*
 * Shows a piece by switching the cells of a fixed 5 × 5 frame on and off. SetupCellBoard has to
 * run first, since LayOut uses the cells it built. CreateBlock and CreateMoveBlock store the shape
 * and pass it to LayOut, which records the shown cells in a bit mask; hiding, tinting and the
 * put-down scaling then walk that mask. The two routines move the piece's node towards its slot,
 * one step a frame.
 */
#include "pieces/Block.h"

#include "engine/Time.h"

namespace kb {

Vec3 Block::SlotPosition(int id) {
    switch (id) {
    case 0:
        return {1, 0, 0};
    case 1:
        return {7.5f, 0, 0};
    default:
        return {14, 0, 0};
    }
}

void Block::SetupCellBoard(const CellPrefab& cellPrefab, bool isMoveBlock) {
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            Cell* c = cellPrefab(node());
            c->node()->SetActive(true);
            c->X = x;
            c->Y = y;
            c->state = CellState::Hide;
            c->Deactivate();
            c->node()->localPosition = {static_cast<float>(x), static_cast<float>(y), 0};
            if (isMoveBlock) {
                c->SetMoveBlockCellSortingOrder();
                c->node()->localScale = {0.9f, 0.9f, 0.9f};
            }
            cells_[static_cast<std::size_t>(x * 5 + y)] = c;
        }
    }
    shown_ = 0;
}

void Block::LayOut(const BlockInfo& info, const Sprite* sprite, bool reverse) {
    const int n = static_cast<int>(info.grid.size());
    if (info.masks && n >= 25) {
        // The catalogue's shapes carry their frame cells as a mask, in this frame's bit order.
        const std::uint32_t want = info.masks->frame(reverse);
        // Only cells of the old shape that the new one lacks are hidden: old bits 0111 and new
        // bits 0110 leave just bit 0. Each turn drops the lowest set bit, so the loop runs once
        // per cell.
        for (std::uint32_t bits = shown_ & ~want; bits != 0; bits &= bits - 1) {
            Cell* c = cells_[static_cast<std::size_t>(std::countr_zero(bits))];
            c->Deactivate();
            c->state = CellState::Hide;
        }
        for (std::uint32_t bits = want; bits != 0; bits &= bits - 1) {
            Cell* c = cells_[static_cast<std::size_t>(std::countr_zero(bits))];
            c->Activate();
            c->state = CellState::Show;
            c->SetCellSprite(sprite);
        }
        shown_ = want;
        return;
    }
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            // The grid is stored row by row but the cells column by column. Entry 7 is x = 2, y =
            // 1 and lands on cell 11; reversed, x and y swap and it lands on cell 7.
            const int entry = x + 5 * y;
            if (entry >= n) {
                continue; // past a shorter grid: left as it was
            }
            Cell* c = reverse ? cellAt(y, x) : cellAt(x, y);
            const std::uint32_t bit = reverse ? BitOf(y, x) : BitOf(x, y);
            if (info.grid[static_cast<std::size_t>(entry)]) {
                c->Activate();
                c->state = CellState::Show;
                c->SetCellSprite(sprite);
                shown_ |= bit;
            } else if (shown_ & bit) {
                // A cell the frame does not show is already hidden and clear (only the frame
                // shows or hides its cells): only those of the last shape need hiding.
                c->Deactivate();
                c->state = CellState::Hide;
                shown_ &= ~bit;
            }
        }
    }
}

void Block::CreateBlock(const BlockInfo* blockInfo, const Sprite* sprite, int color) {
    blInfo = blockInfo;
    isAvailable = true;
    isDeath = false;
    ColorId = color;
    // Without a shape the fields above are still set, but the cells keep the last layout.
    if (!blockInfo || blockInfo->grid.empty()) {
        return;
    }
    isReverse = false;
    LayOut(*blockInfo, sprite, false);
}

// Leaves isDeath as it was, where CreateBlock clears it.
void Block::CreateMoveBlock(const BlockInfo* blockInfo, const Sprite* sprite, int color,
                            bool reverse) {
    blInfo = blockInfo;
    ColorId = color;
    isAvailable = true;
    isReverse = reverse;
    if (!blockInfo || blockInfo->grid.empty()) {
        return;
    }
    LayOut(*blockInfo, sprite, reverse);
}

Vec3 Block::GetCenterPoint() const {
    return cellAt(2, 2)->node()->position();
}

void Block::DeactivateBlock() {
    ForShownCells([](Cell* c) {
        c->Deactivate();
        c->state = CellState::Hide;
    });
    // Cleared after the walk, which starts from this mask.
    shown_ = 0;
}

// The mask and the cells' Show state stay, so MakeBlockVisible can bring the same shape back;
// after DeactivateBlock it would find nothing to show.
void Block::MakeBlockInvisible() {
    ForShownCells([](Cell* c) { c->Deactivate(); });
}

void Block::MakeBlockVisible() {
    ForShownCells([](Cell* c) { c->Activate(); });
}

void Block::DeathBlockEffect() {
    isDeath = true;
    ForShownCells([](Cell* c) { c->DeathCell(); });
}

void Block::LiveBlockEffect() {
    isDeath = false;
    ForShownCells([](Cell* c) { c->Activate(); });
}

// Covers hidden cells as well, so those a later shape switches on already have this order.
void Block::HighLight(int order) {
    ForCells([order](Cell* c) { c->spriteRenderer->sortingOrder = order; });
}

void Block::ScaleupMoveBlock(float time) {
    ForShownCells([time](Cell* c) { c->ScaleCellWhenPutDown(time); });
}

void Block::ResetMoveBlockCells() {
    ForCells([](Cell* c) { c->ResetMoveBlockCellScale(); });
}

void Block::SetPickupScale() {
    ForCells([](Cell* c) { c->SetPickupScale(); });
}

void Block::ResetCellsScale() {
    ForCells([](Cell* c) { c->ResetCellScale(); });
}

void Block::MoveToNewPosition() {
    StartRoutine(MoveToNewPosRoutine());
}

void Block::NewBlockEffect() {
    isAvailable = true;
    StartRoutine(NewBlockEffectRoutine());
}

Routine Block::MoveToNewPosRoutine() {
    // The refill moves pieces one slot down, so only slots 1 and 0 can be reached; the points
    // match SlotPosition.
    const Vec3 target = Id == 1 ? Vec3{7.5f, 0, 0} : Vec3{1, 0, 0};
    float elapsed = 0;
    const Vec3 start = node()->localPosition;
    while (elapsed < 0.25f) {
        elapsed += Time::deltaTime();
        // Times 4 is division by 0.25. With frames of 0.1 s the fraction goes 0.4, 0.8, 1.2, so
        // the resting point depends on how Lerp treats a fraction above 1.
        node()->localPosition = Lerp(start, target, elapsed * 4);
        co_await NextFrame{};
    }
}

Routine Block::NewBlockEffectRoutine() {
    const float duration = 0.25f;
    float elapsed = 0;
    const Vec3 startPos{23, -7, 0};
    // Read once as the routine begins: Id must be final before it is started, and a later change
    // of Id does not redirect the slide.
    const Vec3 target = SlotPosition(Id);
    const Vec3 startScale{0.5f, 0.5f, 1};
    const Vec3 endScale = Vec3::One();
    while (elapsed < duration) {
        elapsed += Time::deltaTime();
        node()->localScale = Lerp(startScale, endScale, elapsed / duration);
        node()->localPosition = Lerp(startPos, target, elapsed / duration);
        co_await NextFrame{};
    }
}

} // namespace kb
