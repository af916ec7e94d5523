/*
 * Lays a score out as one to three digit sprites at positions set by the digit count, hides the
 * digits it does not need, then plays the animation if there is one.
 */
#include "board/ScoreEffect.h"

namespace kb {

void ScoreEffect::Show(SpriteRenderer* digit, int value, float x) {
    digit->node()->SetActive(true);
    digit->sprite = scoreSprts[static_cast<std::size_t>(value % 10)];
    digit->node()->localPosition = {x, 0, 0};
}

void ScoreEffect::Config(int score) {
    node()->SetActive(true);
    if (score < 10) {
        oneSprt->node()->SetActive(false);
        twoSprt->node()->SetActive(false);
        Show(threeSprt, score, 0);
    } else if (score < 100) {
        oneSprt->node()->SetActive(false);
        const int tens = score / 10;
        Show(twoSprt, tens, -0.23f);
        Show(threeSprt, score % 10, tens == 1 ? 0.1f : 0.218f);
    } else {
        const int tens = (score % 100) / 10;
        Show(twoSprt, tens, 0);
        // For 215 the tens digit is 1, so the outer digits sit at -0.3 and 0.3 instead of 0.45
        // out.
        const float off = tens == 1 ? 0.3f : 0.45f;
        Show(oneSprt, score / 100, -off);
        Show(threeSprt, score % 10, off);
    }
    if (anim) {
        anim->Play();
    }
}

} // namespace kb
