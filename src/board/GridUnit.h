#pragma once
#include "board/Cell.h"
#include "engine/Behaviour.h"
#include "engine/SpriteRenderer.h"

namespace kb {

// A square's lock, read and written like a plain bool: a view of the core's locked bit once the
// square is bound to it.
class LockField {
  public:
    LockField& operator=(bool on) {
        if (square_.core) {
            square_.core->SetLocked(square_.index, on);
        } else {
            value_ = on;
        }
        return *this;
    }
    operator bool() const { return square_.core ? square_.core->IsLocked(square_.index) : value_; }
    void Bind(SquareRef square) {
        if (!square.core) {
            value_ = *this;
        }
        square_ = square;
    }

  private:
    bool value_ = false;
    SquareRef square_;
};

// One square of the board: its cell, its highlight, its clear effect, its hit area and the marks
// the placement and clearing use. What the rules read (filled, colour, lock) is not kept here but
// in the board's core; the square and its cell read it from there.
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

    // Makes the square, its cell and its lock, a view of the core's square (or, with no core,
    // a square of its own again).
    void BindSquare(SquareRef square) {
        cell->BindSquare(square);
        isLocked.Bind(square);
    }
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
