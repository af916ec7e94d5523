#include "board/Cell.h"

#include "board/GridController.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace kb {

const Sprite* Cell::SpriteOf(int color) const {
    if (board) {
        return board->CellSpriteOf(color);
    }
    return node()->world().sprites.Get("cell" + std::to_string(color));
}

void Cell::ResetColor() {
    SetCellSprite(SpriteOf(colorId));
}
void Cell::SetHintColor() {
    spriteRenderer->color = GlobalValuables::hintColor;
}
void Cell::SetPickupScale() {
    node()->localScale = {0.9f, 0.9f, 0.9f};
}
void Cell::ResetCellScale() {
    node()->localScale = Vec3::One();
}
void Cell::ResetMoveBlockCellScale() {
    node()->localScale = {0.9f, 0.9f, 0.9f};
}
void Cell::SetMoveBlockCellSortingOrder() {
    spriteRenderer->sortingOrder = 2;
}

void Cell::PutDownEffect() {
    isCheck = false;
    Activate();
}

void Cell::ScaleCellWhenPutDown(float time) {
    StartRoutine(ScaleCellWhenPutDownRoutine(time));
}

void Cell::DestroyCell(float waitTime, int /*color*/, Vec3 /*pos*/) {
    StartRoutine(DestroyCellRoutine(waitTime));
}

void Cell::DestroyEffect() {
    if (!board) {
        return;
    }
    GridUnit* square = board->grids[grid_X][grid_Y];
    if (square && square->destroyEffect) {
        square->destroyEffect->ClearEffect(spriteRenderer->sprite);
    }
    // The burst starts with the shrinking copy, in the colour of the cell that leaves.
    if (square && square->cellEffect) {
        square->cellEffect->Config(colorId);
    }
}

void Cell::GameoverEffect() {
    StartRoutine(GameoverEffectRoutine());
}

void Cell::SetTutorialCell(int color) {
    Activate();
    state = CellState::Show;
    colorId = color;
    ResetColor();
}

Routine Cell::ScaleCellWhenPutDownRoutine(float time) {
    float t = 0;
    const Vec3 start{0.9f, 0.9f, 0.9f};
    const Vec3 end = Vec3::One();
    while (t < time) {
        t += 2 * Time::deltaTime();
        node()->localScale = Lerp(start, end, t / time);
        co_await NextFrame{};
    }
}

Routine Cell::DestroyCellRoutine(float waitTime) {
    // A later drop may fill this square again before the wait ends; the clear is then overtaken
    // and must leave the new cell alone.
    const std::uint32_t fillsAtClear = state.fills();
    co_await Seconds{waitTime};
    FinishClear(fillsAtClear);
}

void Cell::FinishClear(std::uint32_t fillsAtClear) {
    if (state.fills() != fillsAtClear) {
        return;
    }
    DestroyEffect();
    // Under the landing preview the square shows the dragged piece; the clear must not hide it.
    if (!isHint) {
        spriteRenderer->color = GlobalValuables::clearColor;
    }
    // A placed cell can be cleared before its piece has settled (a long frame right after the
    // drop); the settle must not show it again.
    isCheck = false;
}

Routine Cell::GameoverEffectRoutine() {
    state = CellState::Hide;
    float t = 0;
    const float duration = GlobalValuables::loseEffect;
    while (t < duration) {
        t += Time::deltaTime();
        spriteRenderer->color =
            Lerp(GlobalValuables::whiteColor, GlobalValuables::hideColor, t / duration);
        co_await NextFrame{};
    }
}

void DestroyEffect::ClearEffect(const Sprite* sprite) {
    node()->SetActive(true);
    sprt->sprite = sprite;
    StartRoutine(ClearRoutine());
}

Routine DestroyEffect::ClearRoutine() {
    float t = 0;
    node()->localScale = Vec3::One();
    for (;;) {
        if (t >= 1) {
            // Ends every other run of the effect too: they all live on this object.
            node()->SetActive(false);
            co_return;
        }
        t += 2 * Time::deltaTime();
        node()->localScale = Lerp(Vec3::One(), Vec3::Zero(), t);
        // Per frame, not per second: the spin is part of the look at the target frame rate.
        node()->localEulerAngles.z += 5;
        co_await NextFrame{};
    }
}

void CellEffect::Config(int color) {
    float lo = 0.4f, hi = 0.571f;
    switch (color) {
    case 1:
        lo = 0, hi = 0.171f;
        break;
    case 2:
        lo = 0.2f, hi = 0.371f;
        break;
    case 3:
        lo = 0.6f, hi = 0.771f;
        break;
    case 4:
        lo = 0.8f, hi = 1;
        break;
    default:
        break;
    }
    for (ParticleEmitter* e : {particles, subParticle}) {
        if (e) {
            e->minFrame = lo;
            e->maxFrame = hi;
        }
    }
    node()->SetActive(true);
    for (ParticleEmitter* e : {particles, subParticle}) {
        if (e) {
            e->Play();
        }
    }
    StartRoutine(CollectItem());
}

Routine CellEffect::CollectItem() {
    co_await Seconds{2.5f};
}

} // namespace kb
