// The cell tile and its effects: the timed clear, the put-down scale, the game-over fade, the
// particle ranges and the shrinking copy of a cleared square.
#include "board/BoardFixture.h"

namespace kb::boardtest {
namespace {

class CellTile : public BoardFixture {};
class CellEffectRanges : public BoardFixture {};

// The wait of 0.25 s falls between the second and third steps of 0.1 s: at 0.2 s the cell is still
// drawn, and at 0.3 s the effect has taken over.
TEST_F(CellTile, ClearWaitsGameTimeThenShowsTheSpriteOfThatMoment) {
    Fill(3, 3, 3);
    GridUnit* square = Sq(3, 3);
    Node* effect = square->destroyEffect->node();

    square->DestroyCell(0.25f, 3);
    EXPECT_EQ(square->cell->state, CellState::Hide); // absent at once

    // Long frames: a wait counted in frames at the target rate would not be over yet.
    world.Step(0.1f);
    // The effect reads the sprite when the wait ends, not when the clear is ordered, so it must
    // show 6 instead of 3.
    square->cell->SetCellSprite(CellSprite(6)); // repainted during the wait
    world.Step(0.1f);
    EXPECT_EQ(square->cell->spriteRenderer->color, GlobalValuables::whiteColor);
    EXPECT_FALSE(effect->activeSelf());

    world.Step(0.1f);
    EXPECT_TRUE(effect->activeSelf());
    EXPECT_EQ(square->destroyEffect->sprt->sprite, CellSprite(6));
    EXPECT_EQ(square->cell->spriteRenderer->color, GlobalValuables::clearColor);
}

TEST_F(CellTile, PutDownScaleRunsAtDoubleSpeedAndZeroDurationDoesNothing) {
    Cell* cell = Sq(0, 0)->cell;
    // The scaling takes its first step inside the call, using the length of the last frame, so a
    // frame of known length has to pass first.
    world.Step(0.025f);

    cell->node()->localScale = {0.5f, 0.5f, 0.5f};
    cell->ScaleCellWhenPutDown(0);
    world.Step(0.025f);
    EXPECT_EQ(cell->node()->localScale, Vec3(0.5f, 0.5f, 0.5f));

    // Duration 0.1 reaches full size after 0.05 s: the first step already covers half.
    cell->ScaleCellWhenPutDown(0.1f);
    // No frame passes between the call and this check. The value is halfway from 0.9 to 1, so the
    // scaling starts at 0.9 and ignores the 0.5 set earlier.
    EXPECT_NEAR(cell->node()->localScale.x, 0.95f, 1e-5f);
    world.Step(0.025f);
    EXPECT_EQ(cell->node()->localScale, Vec3::One());
}

TEST_F(CellTile, GameoverFadeFlashesAnInvisibleCellWhiteThenFadesToHideColor) {
    Fill(2, 2);
    Cell* cell = Sq(2, 2)->cell;
    // Starts from a cell that is not drawn, to show that the flash does not depend on the tint it
    // had.
    cell->Deactivate();
    Frames(1);

    cell->GameoverEffect();
    EXPECT_EQ(cell->state, CellState::Hide);
    const Color first = cell->spriteRenderer->color;
    EXPECT_EQ(first.r, 1);
    EXPECT_EQ(first.g, 1);
    EXPECT_EQ(first.b, 1);
    EXPECT_GT(first.a, 0.9f);

    // The alpha is near one half after these frames, so the 20 that follow carry the fade well
    // past its end, where the tint must equal hideColor exactly.
    Frames(11);
    const Color mid = cell->spriteRenderer->color;
    EXPECT_EQ(mid.r, 1);
    EXPECT_NEAR(mid.a, 0.5f, 0.05f);

    Frames(20);
    EXPECT_EQ(cell->spriteRenderer->color, GlobalValuables::hideColor);
}

// Starting the effect again resets its size and sprite but does not cancel the first run. When
// that run ends it switches the node off, which cuts the second run short.
TEST_F(CellTile, RestartedClearEffectEndsWhenTheFirstRunEnds) {
    DestroyEffect* fx = Sq(0, 0)->destroyEffect;
    Node* n = fx->node();
    Frames(1);

    fx->ClearEffect(CellSprite(2));
    Frames(10);
    const float shrunk = n->localScale.x;
    EXPECT_LT(shrunk, 0.75f);

    fx->ClearEffect(CellSprite(3));
    EXPECT_GT(n->localScale.x, 0.9f);
    EXPECT_EQ(fx->sprt->sprite, CellSprite(3));

    // The first run ends about 0.5 s after its start, well before the second would.
    Frames(25);
    EXPECT_FALSE(n->activeSelf());
    const Vec3 scale = n->localScale;
    const float angle = n->localEulerAngles.z;
    // Unchanged scale and angle over 30 more frames show that the second run has stopped too, and
    // is not merely hidden.
    Frames(30);
    EXPECT_EQ(n->localScale, scale);
    EXPECT_EQ(n->localEulerAngles.z, angle);
    EXPECT_FALSE(n->activeSelf());
}

// The wave starts at (0,0) and reaches (9,0) after 0.1 + 9 × 0.05 = 0.55 s. The square is refilled
// at 0.2 s, so the pending clear must no longer touch it.
TEST_F(CellTile, ClearOvertakenByARefillLeavesTheSquareVisible) {
    FillRow(0, {0}, 1);
    ASSERT_TRUE(Drop(Shape({{2, 2}}), 0, 0));
    board->ActiveCells();
    ASSERT_EQ(Look(9, 0).state, CellState::Hide); // its clear waits 0.55 s

    Advance(0.2f, 0.01f);
    // A different look makes the refilled cell distinguishable from the one being cleared.
    look = {CellSprite(6), 6};
    ASSERT_TRUE(Drop(Shape({{2, 2}}), 9, 0));
    board->ClearHintState();
    board->ActiveCells();

    bool refillEffectSeen = false;
    bool neighbourEffectSeen = false;
    // The effect is short, so it is watched in every frame. The neighbour (8,0), due at 0.5 s,
    // proves that the wave itself was still running.
    for (int i = 0; i < 80; ++i) {
        world.Step(0.01f);
        refillEffectSeen |= Sq(9, 0)->destroyEffect->node()->activeSelf();
        neighbourEffectSeen |= Sq(8, 0)->destroyEffect->node()->activeSelf();
    }
    EXPECT_TRUE(neighbourEffectSeen);
    EXPECT_FALSE(refillEffectSeen);
    const SquareLook refilled = Look(9, 0);
    EXPECT_EQ(refilled.state, CellState::Show);
    EXPECT_EQ(refilled.tint, GlobalValuables::whiteColor);
    EXPECT_EQ(refilled.sprite, CellSprite(6));
}

// Unlike a refill, a preview leaves the square empty, so the clear still plays its effect, but it
// must not take the preview's tint or sprite.
TEST_F(CellTile, ClearEndingUnderTheLandingPreviewKeepsThePreviewShown) {
    FillRow(0, {0}, 1);
    ASSERT_TRUE(Drop(Shape({{2, 2}}), 0, 0));
    board->ActiveCells();
    Advance(0.2f, 0.01f);
    // (9, 0) still waits for its clear when the next piece is dragged over it.
    look = {CellSprite(6), 6};
    ASSERT_TRUE(board->CheckPutDownPoint(Sq(9, 0), Shape({{2, 2}}), false, true));
    // Brings the time since the drop to 0.7 s, past the 0.55 s wait of (9,0).
    Advance(0.5f, 0.01f);
    // Accepts an effect that is still running or one that has already shrunk and finished.
    EXPECT_TRUE(Sq(9, 0)->destroyEffect->node()->activeSelf() ||
                Sq(9, 0)->destroyEffect->node()->localScale.x < 1);
    const SquareLook previewed = Look(9, 0);
    EXPECT_TRUE(previewed.isHint);
    EXPECT_EQ(previewed.tint, GlobalValuables::hintColor);
    EXPECT_EQ(previewed.sprite, CellSprite(6));
    board->ClearHintState();
    EXPECT_EQ(Look(9, 0).tint, GlobalValuables::clearColor);
}

// The ranges do not rise with the colour number: 3 starts at 0.6, while 0 and 5 share the range
// from 0.4.
TEST_F(CellEffectRanges, ConfigPicksTheSheetRangeOfTheColour) {
    Node* n = root->AddChild("CellEffect");
    auto* fx = n->AddComponent<CellEffect>();
    fx->particles = n->AddComponent<ParticleEmitter>();
    fx->subParticle = n->AddChild("Sub")->AddComponent<ParticleEmitter>();
    n->SetActive(false);

    struct Case {
        int color;
        float lo, hi;
    } cases[] = {
        {1, 0, 0.171f}, {2, 0.2f, 0.371f}, {3, 0.6f, 0.771f},
        {4, 0.8f, 1},   {0, 0.4f, 0.571f}, {5, 0.4f, 0.571f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        // Switched off before each case, so the active check proves that Config itself turns the
        // node on.
        n->SetActive(false);
        fx->Config(c.color);
        EXPECT_TRUE(n->activeSelf());
        for (const ParticleEmitter* e : {fx->particles, fx->subParticle}) {
            EXPECT_FLOAT_EQ(e->minFrame, c.lo);
            EXPECT_FLOAT_EQ(e->maxFrame, c.hi);
        }
    }
}

} // namespace
} // namespace kb::boardtest
