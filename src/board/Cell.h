#pragma once
#include "board/GlobalValuables.h"
#include "platform/Animator.h"
#include "platform/Behaviour.h"
#include "platform/SpriteRenderer.h"

#include <cstdint>
#include <functional>

namespace kb {

class GridController;

// A cell's presence. Written like a plain field; every change to Show is counted, so a clear
// that was still waiting can tell that its square has been filled again since it began. A board
// square's field is bound to its bit in the board's rules core, so the core always holds what
// the cells show.
class CellStateField {
  public:
    CellStateField& operator=(CellState s) {
        if (s == CellState::Show) {
            ++fills_;
        }
        value_ = s;
        if (core_) {
            core_->SetFilled(index_, s == CellState::Show);
        }
        return *this;
    }
    operator CellState() const { return value_; }
    std::uint32_t fills() const { return fills_; }
    void Bind(BoardCore* core, int index) {
        core_ = core;
        index_ = index;
        if (core_) {
            core_->SetFilled(index_, value_ == CellState::Show);
        }
    }

  private:
    CellState value_ = CellState::Hide;
    std::uint32_t fills_ = 0;
    BoardCore* core_ = nullptr;
    int index_ = 0;
};

// A cell's colour id, written like a plain int; on a board square it is also the core's colour.
class CellColorField {
  public:
    CellColorField& operator=(std::int32_t c) {
        value_ = c;
        if (core_) {
            core_->colors[static_cast<std::size_t>(index_)] = c;
        }
        return *this;
    }
    operator std::int32_t() const { return value_; }
    void Bind(BoardCore* core, int index) {
        core_ = core;
        index_ = index;
        *this = value_;
    }

  private:
    std::int32_t value_ = 0;
    BoardCore* core_ = nullptr;
    int index_ = 0;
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

    // The sprite of a colour id: the board's lookup, or for a cell of no board the world's
    // sprites "cell0" … "cell7".
    const Sprite* SpriteOf(int color) const;

    // The colour and sprite setters run for many cells every drop: written here, so they cost
    // their callers no call.
    void Activate() { spriteRenderer->color = GlobalValuables::whiteColor; }
    void Deactivate() { spriteRenderer->color = GlobalValuables::clearColor; }
    void SetShowState() { state = CellState::Show; }
    void SetHideState() { state = CellState::Hide; }
    void SetHintState() { state = CellState::Hint; }
    void SetCellSprite(const Sprite* sprite) { spriteRenderer->sprite = sprite; }
    void SetColorId(int color) { colorId = color; }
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
