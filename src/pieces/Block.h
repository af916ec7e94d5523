#pragma once
#include "board/Cell.h"
#include "board/GlobalValuables.h"
#include "engine/Behaviour.h"

#include <array>
#include <bit>
#include <cstdint>
#include <functional>

namespace kb {

// A piece: one shape shown on a 5 × 5 frame of cells. Three sit in the tray; the fourth is the
// enlarged drag piece that follows the finger.
class Block : public Behaviour {
  public:
    std::int32_t Id = 0;
    std::int32_t ColorId = 0;
    bool isReverse = false;
    const BlockInfo* blInfo = nullptr;
    bool isAvailable = false;
    bool isDeath = false;
    bool isPickup = false;

    // The cell template: builds one cell under the given parent.
    using CellPrefab = std::function<Cell*(Node* parent)>;
    void SetupCellBoard(const CellPrefab& cellPrefab, bool isMoveBlock);
    void CreateBlock(const BlockInfo* blockInfo, const Sprite* sprite, int color);
    void CreateMoveBlock(const BlockInfo* blockInfo, const Sprite* sprite, int color, bool reverse);

    Vec3 GetCenterPoint() const;
    Cell* cellAt(int x, int y) const { return cells_[static_cast<std::size_t>(x * 5 + y)]; }

    void DeactivateBlock();
    void MakeBlockInvisible();
    void MakeBlockVisible();
    void DeathBlockEffect();
    void LiveBlockEffect();
    void HighLight(int order);

    void ScaleupMoveBlock(float time);
    void ResetMoveBlockCells();
    void SetPickupScale();
    void ResetCellsScale();

    void MoveToNewPosition();
    void NewBlockEffect();
    Routine MoveToNewPosRoutine();
    Routine NewBlockEffectRoutine();

    static Vec3 SlotPosition(int id);

  private:
    template <class F> void ForCells(F&& f) const {
        for (Cell* c : cells_) {
            if (c) {
                f(c);
            }
        }
    }
    // The cells the shape shows, one bit a cell in the frame's order (column by column): the
    // tint and scale effects of every drop touch only these, not the whole frame.
    template <class F> void ForShownCells(F&& f) const {
        for (std::uint32_t bits = shown_; bits != 0; bits &= bits - 1) {
            Cell* c = cells_[static_cast<std::size_t>(std::countr_zero(bits))];
            if (c && c->state == CellState::Show) {
                f(c);
            }
        }
    }
    static constexpr std::uint32_t BitOf(int x, int y) { return 1u << (x * 5 + y); }
    void LayOut(const BlockInfo& info, const Sprite* sprite, bool reverse);
    // Frame cell (x, y) at 5x + y: the frame's bit order, so a bit's number is its cell's place.
    std::array<Cell*, 25> cells_{};
    std::uint32_t shown_ = 0;
};

} // namespace kb
