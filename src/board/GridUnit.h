#pragma once
#include "board/Cell.h"
#include "platform/Behaviour.h"
#include "platform/SpriteRenderer.h"

namespace kb {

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
    bool isLocked = false;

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
