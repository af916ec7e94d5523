#pragma once
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/SpriteRenderer.h"

#include <array>

namespace kb {

// The floating number that shows the points of a drop over the board.
class ScoreEffect : public Behaviour {
  public:
    std::array<const Sprite*, 10> scoreSprts{};
    SpriteRenderer* oneSprt = nullptr;   // hundreds
    SpriteRenderer* twoSprt = nullptr;   // tens
    SpriteRenderer* threeSprt = nullptr; // units
    AnimationPlayer* anim = nullptr;

    void Config(int score);

  private:
    void Show(SpriteRenderer* digit, int value, float x);
};

} // namespace kb
