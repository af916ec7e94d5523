#pragma once
#include "board/BoardCore.h"
#include "board/GlobalValuables.h"
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/SpriteRenderer.h"

#include <cstdint>
#include <functional>

namespace kb {

class GridController;

// Where a board square's state lives: its bit in the board's rules core. A cell of a piece has
// none and keeps its own values.
struct SquareRef {
    BoardCore* core = nullptr;
    int index = 0;
};

// A cell's presence, read and written like a plain field. On a board square it is a view of the
// core's filled bit and keeps no value of its own; a piece's cell keeps it here. Every write of
// Show is counted, so a clear that was still waiting can tell that its square has been filled
// again since it began.
class CellStateField {
  public:
    CellStateField& operator=(CellState s) {
        if (s == CellState::Show) {
            ++fills_;
        }
        if (square_.core) {
            square_.core->SetFilled(square_.index, s == CellState::Show);
        } else {
            value_ = s;
        }
        return *this;
    }
    operator CellState() const {
        if (square_.core) {
            return square_.core->IsFilled(square_.index) ? CellState::Show : CellState::Hide;
        }
        return value_;
    }
    std::uint32_t fills() const { return fills_; }
    // Unbinding keeps what the square showed last, as the cell's own value.
    void Bind(SquareRef square) {
        if (!square.core) {
            value_ = *this;
        }
        square_ = square;
    }

  private:
    CellState value_ = CellState::Hide;
    std::uint32_t fills_ = 0;
    SquareRef square_;
};

// A cell's colour id, read and written like a plain int; on a board square, a view of the core's
// colour.
class CellColorField {
  public:
    CellColorField& operator=(std::int32_t c) {
        if (square_.core) {
            square_.core->colors[static_cast<std::size_t>(square_.index)] = c;
        } else {
            value_ = c;
        }
        return *this;
    }
    operator std::int32_t() const {
        return square_.core ? square_.core->colors[static_cast<std::size_t>(square_.index)]
                            : value_;
    }
    void Bind(SquareRef square) {
        if (!square.core) {
            value_ = *this;
        }
        square_ = square;
    }

  private:
    std::int32_t value_ = 0;
    SquareRef square_;
};

// The one visible square of the game: a board square's tile or one frame position of a piece.
class Cell : public Behaviour {
  public:
    SpriteRenderer* spriteRenderer = nullptr;
    CellStateField state;
    bool isCheck = false;
    bool isHint = false;
    CellColorField colorId;
    std::int32_t grid_X = 0, grid_Y = 0;
    std::int32_t X = 0, Y = 0;
    // The board this cell belongs to; none for the cells of pieces.
    GridController* board = nullptr;

    // Makes the cell a view of the core's square (or, with no core, a cell of its own again).
    void BindSquare(SquareRef square) {
        state.Bind(square);
        colorId.Bind(square);
    }

    // The sprite of a colour id: the board's lookup, or for a cell of no board the world's
    // sprites "cell0" … "cell7".
    const Sprite* SpriteOf(int color) const;

    // The colour and sprite setters run for many cells every drop: written here, so they cost
    // their callers no call.
    void Activate() { spriteRenderer->color = GlobalValuables::whiteColor; }
    void Deactivate() { spriteRenderer->color = GlobalValuables::clearColor; }
    void SetShowState() { state = CellState::Show; }
    void SetHideState() { state = CellState::Hide; }
    void SetCellSprite(const Sprite* sprite) { spriteRenderer->sprite = sprite; }
    void SetColorId(int color) { colorId = color; }
    // Draws the cell in the sprite of its colour id (on a board square, the core's colour).
    void ResetColor();
    void SetHintColor();
    void DeathCell() { spriteRenderer->color = GlobalValuables::hintColor; }
    void SetPickupScale();
    void ResetCellScale();
    void ResetMoveBlockCellScale();
    void SetMoveBlockCellSortingOrder();
    void PutDownEffect();
    void ScaleCellWhenPutDown(float time);
    void DestroyCell(float waitTime, int color, Vec3 pos);
    // The end of a clear's wait: the cell vanishes behind its effects, unless the square was
    // filled again since the clear reached it (`fillsAtClear`).
    void FinishClear(std::uint32_t fillsAtClear);
    void DestroyEffect();
    void GameoverEffect();
    void SetTutorialCell(int color);

    Routine ScaleCellWhenPutDownRoutine(float time);
    Routine DestroyCellRoutine(float waitTime);
    Routine GameoverEffectRoutine();
};

// The shrinking, spinning copy of a cleared board cell.
class DestroyEffect : public Behaviour {
  public:
    SpriteRenderer* sprt = nullptr;
    void ClearEffect(const Sprite* sprite);
    Routine ClearRoutine();
};

// A burst of particles for a cleared cell, coloured by the sheet frame range of its colour.
class CellEffect : public Behaviour {
  public:
    ParticleEmitter* particles = nullptr;
    ParticleEmitter* subParticle = nullptr;
    void Config(int color);
    Routine CollectItem();
};

} // namespace kb
