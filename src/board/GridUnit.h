#pragma once
#include "board/Cell.h"
#include "platform/Behaviour.h"
#include "platform/SpriteRenderer.h"

namespace kb {

// A square's lock, written like a plain bool and mirrored into the board's rules core.
class LockField {
  public:
    LockField& operator=(bool on) {
        value_ = on;
        if (core_) {
            core_->SetLocked(index_, on);
        }
        return *this;
    }
    operator bool() const { return value_; }
    void Bind(BoardCore* core, int index) {
        core_ = core;
        index_ = index;
        *this = value_;
    }

  private:
    bool value_ = false;
    BoardCore* core_ = nullptr;
    int index_ = 0;
};

// One square of the board: its cell, its highlight, its clear effect, its hit area and the marks
// the placement and clearing use.
class GridUnit : public Behaviour {
  public:
    SpriteRenderer* sprtRender = nullptr;
    int X = 0, Y = 0;
    Cell* cell = nullptr;
    Node* subCell = nullptr;
    class DestroyEffect* destroyEffect = nullptr;
    CellEffect* cellEffect = nullptr;
    BoxCollider* boxCollider = nullptr;
    bool isVertical = false;
    bool isHorizontal = false;
    bool isDestroy = false;
    bool isPaint = false;
    bool isHinting = false;
    LockField isLocked;

    bool filled() const { return cell->state == CellState::Show; }

    bool CheckIfPointOverlapCollider(const Vec3& pos) const;
    void HintGrid();
    void ResetGrid();
    void DestroyCell(float waitTime, int color);
    void ClearDestroyState();

    // Restart and game-over looks of the square.
    void DeactivateGrid();
    void Shuffle();
    Routine ShuffleRoutine();
    void GameoverEffect();
    void DisableSubcell();
    void Highlight(int order) { sprtRender->sortingOrder = order; }
};

} // namespace kb
