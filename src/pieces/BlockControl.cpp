/*
 * Runs the tray around one drag piece that stands in for the picked-up tray piece. PickupBlock
 * copies the touched piece into the drag piece and hides the original, MoveBlock follows the
 * finger, and ResetBlockPosition slides the drag piece onto the board or back to its slot.
 * CheckAndCreateNewBlock then shifts the queue, fills slot 2 and tests which pieces still fit. A
 * piece's slot is its Id, not its index in startBlocks, and the two drift apart as the queue
 * moves.
 */
#include "pieces/BlockControl.h"

#include "board/TutorialLayouts.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Time.h"

#include <algorithm>

namespace kb {

void BlockControl::SetupBlockCells() {
    for (std::size_t i = 0; i < startBlocks.size(); ++i) {
        startBlocks[i]->Id = static_cast<int>(i);
        startBlocks[i]->SetupCellBoard(cellPrefab, false);
    }
    moveBlock->SetupCellBoard(cellPrefab, true);
    moveBlock->DeactivateBlock();
}

const BlockInfo* BlockControl::GetBlockInfoByType(BlockType type) const {
    return &blockData->GetBlockInfoByType(type);
}

// Null for a colour outside the table; LoadStartBlocks relies on this to reject a saved piece.
const Sprite* BlockControl::GetCellSprite(int color) const {
    if (color < 0 || color >= static_cast<int>(cellSprites.size())) {
        return nullptr;
    }
    return cellSprites[static_cast<std::size_t>(color)];
}

const Sprite* BlockControl::GetPickupBlockSprite() const {
    for (const Block* b : startBlocks) {
        if (b->Id == pickupBlockId) {
            return GetCellSprite(b->ColorId);
        }
    }
    // Reached only when no piece has this Id; the number is then used as an index instead.
    if (pickupBlockId >= 0 && pickupBlockId < static_cast<int>(startBlocks.size())) {
        return GetCellSprite(startBlocks[static_cast<std::size_t>(pickupBlockId)]->ColorId);
    }
    return nullptr;
}

void BlockControl::CreateStartBlocks(int score) {
    for (Block* b : startBlocks) {
        // The drag piece still holds the Id of the slot just emptied, and pieces behind it move
        // down one. With slot 0 used, Ids 0, 1, 2 become 2, 0, 1; with slot 1 used, they become 0,
        // 2, 1.
        if (b->Id > moveBlock->Id) {
            --b->Id;
            b->StartRoutine(b->MoveToNewPosRoutine());
        }
        // The flag must still be set at this point, and ResetBlockPosition clears it. If it were
        // already clear after a drop from slot 0, the Ids would end as 0, 0, 1 and no piece would
        // be refilled.
        if (b->isPickup) {
            b->Id = 2;
            b->isPickup = false;
        }
    }
    const BlockInfo& shape = blockData->GetRandomBlock(score);
    const int color = Random::Range(0, 8);
    for (Block* b : startBlocks) {
        if (b->Id == 2) {
            b->CreateBlock(&shape, GetCellSprite(color), color);
            b->isAvailable = true;
            b->StartRoutine(b->NewBlockEffectRoutine());
        }
    }
}

void BlockControl::CreateStartBlocksAfterTutorial(int score) {
    for (Block* b : startBlocks) {
        // Drawn inside the loop, so each piece gets a shape and colour of its own while keeping
        // its slot.
        const BlockInfo& shape = blockData->GetRandomBlock(score);
        const int color = Random::Range(0, 8);
        b->CreateBlock(&shape, GetCellSprite(color), color);
        b->isAvailable = true;
        b->StartRoutine(b->NewBlockEffectRoutine());
    }
}

void BlockControl::RestartGame(int score) {
    CreateStartBlocksAfterTutorial(score);
}

// Touches only these two flags; shapes, cells and Ids stay as they are.
void BlockControl::ResetAndCreateNewStartBlocks() {
    for (Block* b : startBlocks) {
        b->isDeath = false;
        b->isAvailable = true;
    }
}

void BlockControl::CheckAndCreateNewBlock(int score) {
    // The refill comes first so that the new piece counts in the test for a placement.
    CreateStartBlocks(score);
    IsGameOver();
}

int BlockControl::SlotAt(const Vec3& p) {
    // All bounds are strict, so a point exactly on a border, such as x = -0.73, belongs to no
    // slot. The point (0.2, -3) gives slot 1.
    if (!(p.y > -3.575f && p.y < -2.132f)) {
        return -1;
    }
    if (p.x > -2.3f && p.x < -0.73f) {
        return 0;
    }
    if (p.x > -0.73f && p.x < 0.756f) {
        return 1;
    }
    if (p.x > 0.756f && p.x < 2.3f) {
        return 2;
    }
    return -1;
}

Vec3 BlockControl::PickupAreaCentre(int slot) {
    // Midpoints of the bounds in SlotAt, so the two must change together: x is -1.515, 0.013 or
    // 1.528. A slot outside 0 to 2 is clamped to the nearest one.
    const float xs[3] = {(-2.3f - 0.73f) / 2, (-0.73f + 0.756f) / 2, (0.756f + 2.3f) / 2};
    return {xs[std::clamp(slot, 0, 2)], (-3.575f - 2.132f) / 2, 0};
}

bool BlockControl::PickupBlock(const Vec3& mousePos) {
    const int slot = SlotAt(mousePos);
    if (slot < 0) {
        return false;
    }
    // Set before the piece is checked, so it also changes when the touched slot turns out to be
    // empty or dead.
    pickupBlockId = slot;
    Block* piece = nullptr;
    for (Block* b : startBlocks) {
        if (b->Id == slot && b->isAvailable && !b->isDeath) {
            piece = b;
            break;
        }
    }
    if (!piece) {
        return false;
    }
    // A touch the system cancelled leaves its drag open; a new pick-up takes over from it, and
    // the piece that drag stood in for goes back to its slot, or the tray would hold two
    // picked-up pieces and the refill would send both to slot 2.
    for (Block* b : startBlocks) {
        if (b->isPickup && b != piece) {
            b->isPickup = false;
            if (b->isDeath) {
                b->DeathBlockEffect();
            } else {
                b->MakeBlockVisible();
            }
        }
    }
    moveBlock->node()->localPosition = piece->node()->localPosition;
    piece->isPickup = true;
    // CreateStartBlocks reads this Id later to know which slot was emptied.
    moveBlock->Id = piece->Id;
    moveBlock->CreateMoveBlock(piece->blInfo, GetCellSprite(piece->ColorId), piece->ColorId,
                               piece->isReverse);
    // Hides the cells without dropping the shape, so a refused drop can show the piece again.
    piece->MakeBlockInvisible();
    MoveBlockToPickupPoint(mousePos);
    return true;
}

void BlockControl::MoveBlockToPickupPoint(const Vec3& mousePos) {
    // Ends a return or put-down still under way. Left running, it would fight over the drag
    // piece's position and, at its end, deactivate the piece just picked up.
    StopAllRoutines();
    StartRoutine(MoveBlockToPickupPointRoutine(mousePos));
}

Routine BlockControl::MoveBlockToPickupPointRoutine(Vec3 mousePos) {
    const float duration = 0.1f;
    float elapsed = 0;
    Vec3 start = moveBlock->node()->position();
    for (const Block* b : startBlocks) {
        if (b->Id == pickupBlockId) {
            start = b->node()->position();
            break;
        }
    }
    // The same offset as in MoveBlock, so the drag carries on from here without a jump: a finger
    // at (1, -2) puts the piece at (0.128, -1.5).
    const Vec3 target{mousePos.x - kDragOffsetX, mousePos.y + kDragOffsetY, 0};
    const Vec3 startScale = moveBlock->node()->localScale;
    const Vec3 endScale{kDragScale, kDragScale, kDragScale};
    while (elapsed < duration) {
        // Time counts threefold, so the 0.1 s move takes about 0.033 s.
        elapsed += 3 * Time::deltaTime();
        moveBlock->node()->SetPosition(Lerp(start, target, elapsed / duration));
        moveBlock->node()->localScale = Lerp(startScale, endScale, elapsed / duration);
        co_await NextFrame{};
    }
}

void BlockControl::MoveBlock(float x, float y) {
    moveBlock->node()->SetPosition({x - kDragOffsetX, y + kDragOffsetY, 0});
}

// Copies the picked-up piece's shape, colour and direction into the drag piece again; with none
// picked up, the drag piece is left alone.
void BlockControl::ConfigMoveBlock() {
    for (const Block* b : startBlocks) {
        if (b->isPickup) {
            moveBlock->CreateMoveBlock(b->blInfo, GetCellSprite(b->ColorId), b->ColorId,
                                       b->isReverse);
            return;
        }
    }
}

void BlockControl::ResetBlockPosition(bool isClear) {
    for (Block* b : startBlocks) {
        b->isPickup = false;
    }
    // The flags are gone by now, so pickupBlockId is what still tells where the piece came from.
    const Vec3 target = Block::SlotPosition(pickupBlockId);
    if (isClear) {
        StartRoutine(MoveBlockToPutdownPosition());
    } else {
        StartRoutine(ResetBlockPositionRoutine(target));
    }
}

Routine BlockControl::MoveBlockToPutdownPosition() {
    const Vec3 target = grid()->GetPutDownGridPosition();
    float elapsed = 0;
    const float duration = 0.1f;
    const Vec3 start = moveBlock->node()->position();
    moveBlock->ScaleupMoveBlock(0.1f);
    while (elapsed < duration) {
        elapsed += 2 * Time::deltaTime();
        moveBlock->node()->SetPosition(Lerp(start, target, elapsed / duration));
        co_await NextFrame{};
    }
    // No frame passes between hiding the drag piece and ActiveCells, so the hand-over to the board
    // happens within one frame.
    moveBlock->DeactivateBlock();
    moveBlock->ResetMoveBlockCells();
    grid()->ActiveCells();
}

Routine BlockControl::ResetBlockPositionRoutine(Vec3 target) {
    hooks.playCue.Raise(GlobalValuables::invalid);
    const float duration = 0.15f;
    float elapsed = 0;
    // Local coordinates, because SlotPosition gives points in the tray's own space; the put-down
    // slide uses world positions.
    const Vec3 start = moveBlock->node()->localPosition;
    const Vec3 startScale = moveBlock->node()->localScale;
    while (elapsed < duration) {
        elapsed += 2 * Time::deltaTime();
        moveBlock->node()->localPosition = Lerp(start, target, elapsed / duration);
        moveBlock->node()->localScale = Lerp(startScale, Vec3::One(), elapsed / duration);
        co_await NextFrame{};
    }
    moveBlock->DeactivateBlock();
    // Asked after the slide, so the state at its end decides. The first test matters because
    // calling an empty std::function throws.
    const bool tutorial = inTutorial && inTutorial();
    // Outside the tutorial all three pieces are redrawn, dead ones with their death effect. In the
    // tutorial only the returned piece is touched.
    for (Block* b : startBlocks) {
        if (!tutorial) {
            if (b->isDeath) {
                b->DeathBlockEffect();
            } else {
                b->MakeBlockVisible();
            }
        } else if (b->Id == pickupBlockId) {
            b->MakeBlockVisible();
            b->isAvailable = true;
        }
    }
}

// Besides answering, it updates every filled slot's look and isDeath to match the board, so it
// should run after the board or the tray changes. During the tutorial it does nothing and returns
// false.
bool BlockControl::IsGameOver() {
    if (inTutorial && inTutorial()) {
        return false;
    }
    int unusable = 0;
    Block* lastUsable = nullptr;
    bool allDead = true;
    for (Block* b : startBlocks) {
        // An empty slot counts as unusable but does not clear allDead: two empty slots and one
        // dead piece still end the game.
        if (!b->isAvailable) {
            ++unusable;
            continue;
        }
        if (b->blInfo && !grid()->IsDeathBlock(*b->blInfo, b->isReverse)) {
            b->LiveBlockEffect();
            lastUsable = b;
            allDead = false;
        } else {
            b->DeathBlockEffect();
            ++unusable;
        }
    }
    // Two unusable out of three means exactly one piece fits, for example one empty slot, one dead
    // piece and one live piece.
    if (lastUsable && unusable == 2) {
        hooks.hint.Raise(grid()->ShowHint(*lastUsable->blInfo, lastUsable->isReverse));
    }
    if (allDead) {
        hooks.noPlacementLeft.Raise();
        return true;
    }
    return false;
}

void BlockControl::Tutorial(int numb) {
    if (numb < 0 || numb >= static_cast<int>(TutorialSteps().size())) {
        return;
    }
    const TutorialStep& step = TutorialSteps()[static_cast<std::size_t>(numb)];
    CreateBlockTutorial(static_cast<int>(step.type), step.slot, step.color);
}

// The piece is found by its slot, not its index. A type outside the table leaves the tray
// unchanged.
void BlockControl::CreateBlockTutorial(int type, int id, int color) {
    if (type < 0 || type >= static_cast<int>(blockData->blockInfos.size())) {
        return;
    }
    const BlockInfo* shape = &blockData->blockInfos[static_cast<std::size_t>(type)];
    for (Block* b : startBlocks) {
        if (b->Id == id) {
            b->CreateBlock(shape, GetCellSprite(color), color);
            b->isAvailable = true;
            b->StartRoutine(b->NewBlockEffectRoutine());
        }
    }
}

void BlockControl::LoadStartBlocks(const std::array<SavedPiece, 3>& saved) {
    // A saved piece the game cannot show (a type, slot or colour it does not have) is taken as
    // an empty slot rather than read past the end of a table.
    std::array<bool, 3> active{};
    bool anyUsable = false;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const SavedPiece& e = saved[i];
        if (!e.active) {
            continue;
        }
        if (e.type < 0 || e.type >= kBlockTypeCount || e.slot < 0 || e.slot > 2 ||
            !GetCellSprite(e.color)) {
            Log::Write("saved tray piece " + std::to_string(i) + " is unusable (type " +
                       std::to_string(e.type) + ", slot " + std::to_string(e.slot) + ", colour " +
                       std::to_string(e.color) + "); slot left empty");
            continue;
        }
        active[i] = true;
        // Dead pieces do not count, so a tray holding nothing but dead pieces starts a new game.
        anyUsable = anyUsable || !e.dead;
    }
    if (!anyUsable) {
        hooks.newGame.Raise();
        ResetAndCreateNewStartBlocks();
        return;
    }
    // Each slot holds one piece. A tray saved with two pieces in one slot (as a cancelled touch
    // could once leave it) would keep a slot empty for good: its pieces take the slots of their
    // places in the tray instead.
    // Only the pieces' slots count: an empty place takes whichever slot is left over.
    std::array<int, 3> ids{0, 1, 2};
    std::array<bool, 3> taken{};
    bool repeated = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (active[i]) {
            const int id = saved[i].slot;
            repeated = repeated || taken[static_cast<std::size_t>(id)];
            taken[static_cast<std::size_t>(id)] = true;
            ids[i] = id;
        }
    }
    if (repeated) {
        Log::Write("saved tray holds two pieces in one slot; each piece takes its own slot");
        ids = {0, 1, 2};
    } else {
        // Gives each empty place a slot no piece holds. If place 0 is empty and places 1 and 2
        // hold slots 0 and 2, free steps to 1 and ids becomes 1, 0, 2. Without repeats there are
        // as many free slots as empty places, so free stays below 3.
        std::size_t free = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!active[i]) {
                while (taken[free]) {
                    ++free;
                }
                taken[free] = true;
                ids[i] = static_cast<int>(free);
            }
        }
    }
    for (std::size_t i = 0; i < startBlocks.size(); ++i) {
        Block* b = startBlocks[i];
        // Set before the entry routine starts, since that routine takes its target from Id.
        b->Id = ids[i];
        if (!active[i]) {
            b->isAvailable = false;
            continue;
        }
        const SavedPiece& e = saved[i];
        b->CreateBlock(GetBlockInfoByType(static_cast<BlockType>(e.type)), GetCellSprite(e.color),
                       e.color);
        b->isAvailable = true;
        b->StartRoutine(b->NewBlockEffectRoutine());
        // Has to follow CreateBlock, which clears isDeath and activates the cells that the death
        // effect then changes.
        b->isDeath = e.dead;
        if (b->isDeath) {
            b->DeathBlockEffect();
        }
    }
}

} // namespace kb
