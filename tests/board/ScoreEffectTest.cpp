// The floating number of a drop's points: digit layout and its pop-up ending out of sight.
#include "board/BoardFixture.h"

namespace kb::boardtest {
namespace {

class ScoreEffectDigits : public BoardFixture {
  protected:
    // Drawn at all: the object is shown and at least one shown digit is not fully transparent.
    bool Visible(const ScoreEffect& fx) const {
        if (!fx.node()->activeInHierarchy()) {
            return false;
        }
        for (const SpriteRenderer* d : {fx.oneSprt, fx.twoSprt, fx.threeSprt}) {
            if (d->node()->activeInHierarchy() && d->enabled && d->color.a > 0) {
                return true;
            }
        }
        return false;
    }
};

struct DigitAt {
    bool shown;
    float x;
    int digit;
};

TEST_F(ScoreEffectDigits, ConfigLaysOutTheDigitsOfTheValue) {
    struct Case {
        int score;
        DigitAt hundreds, tens, units;
    } cases[] = {
        // Larger values first, so stale digits of a previous number would show.
        {150, {true, -0.45f, 1}, {true, 0, 5}, {true, 0.45f, 0}},
        {7, {false, 0, 0}, {false, 0, 0}, {true, 0, 7}},
        {110, {true, -0.3f, 1}, {true, 0, 1}, {true, 0.3f, 0}},
        {15, {false, 0, 0}, {true, -0.23f, 1}, {true, 0.1f, 5}},
        {60, {false, 0, 0}, {true, -0.23f, 6}, {true, 0.218f, 0}},
        {100, {true, -0.45f, 1}, {true, 0, 0}, {true, 0.45f, 0}},
    };
    ScoreEffect& fx = *board->scoreEffect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        fx.Config(c.score);
        EXPECT_TRUE(fx.node()->activeSelf());
        const std::pair<const SpriteRenderer*, DigitAt> digits[] = {
            {fx.oneSprt, c.hundreds}, {fx.twoSprt, c.tens}, {fx.threeSprt, c.units}};
        for (const auto& [drawer, want] : digits) {
            EXPECT_EQ(drawer->node()->activeSelf(), want.shown);
            if (want.shown) {
                EXPECT_EQ(drawer->sprite, Digit(want.digit));
                EXPECT_EQ(drawer->node()->localPosition, Vec3(want.x, 0, 0));
            }
        }
    }
}

TEST_F(ScoreEffectDigits, PopUpEndsOutOfSightAndPlaysAgain) {
    ScoreEffect& fx = *board->scoreEffect;
    fx.Config(30);
    Frames(6);
    EXPECT_TRUE(Visible(fx));

    Frames(180);
    EXPECT_FALSE(Visible(fx));

    fx.Config(4);
    Frames(6);
    EXPECT_TRUE(Visible(fx));
    Frames(180);
    EXPECT_FALSE(Visible(fx));
}

} // namespace
} // namespace kb::boardtest
