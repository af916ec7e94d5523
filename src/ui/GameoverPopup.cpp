/*
 * Runs the panel from opening to the player's choice. OpenPopup picks the captions, saves the
 * replay counts, raises the ad notification if asked and starts ScoreRoutine, which fades the
 * panel in and counts the score up. canOpen links the two halves: PlayButton ignores presses until
 * the count has finished, then restarts or resumes the game and hides the panel.
 */
#include "ui/GameoverPopup.h"

#include "board/GlobalValuables.h"
#include "engine/Device.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "game/Game.h"

#include <algorithm>

namespace kb {

void GameoverPopup::Awake() {
    node()->SetActive(false);
    if (canvasGr) {
        canvasGr->interactable = false;
    }
}

void GameoverPopup::SetScore(int v) {
    score_ = v;
    if (scoreText) {
        scoreText->text = std::to_string(v);
    }
}

void GameoverPopup::SetBest(int v) {
    best_ = v;
    if (bestText) {
        bestText->text = std::to_string(v);
    }
}

void GameoverPopup::OpenPopup(bool isOpenAd) {
    node()->SetActive(true);
    const bool resumable = game->isBackToHome && game->gameState() != GameState::GAMEOVER;
    if (titleText) {
        titleText->text = resumable ? pausedTitle : gameOverTitle;
    }
    // Only the panel of an ended game speaks of its result; the pause panel has none yet.
    showsNewBest_ = !resumable && game->gameState() == GameState::GAMEOVER && endedWithNewBest &&
                    endedWithNewBest();
    if (bestLabel) {
        bestLabel->text = showsNewBest_ ? newBestCaption : bestCaption;
        bestLabel->color =
            showsNewBest_ ? Color{1, 0.84f, 0.35f, 1} : Color{0.75f, 0.78f, 0.95f, 1};
    }
    if (showsNewBest_) {
        game->PlaySound(GlobalValuables::newrecord);
    }
    // Both counts rise at every opening, pauses included, and stop at the type's limit instead of
    // wrapping.
    if (DataSaveModule* save = game->records ? game->records->dataSave.get() : nullptr) {
        save->replayCount = SaturatingAdd(save->replayCount, 1);
        save->replayNumber = SaturatingAdd(save->replayNumber, 1);
        game->records->SaveAndCommit();
    }
    if (isOpenAd) {
        onShowIad.Raise();
    }
    StartRoutine(ScoreRoutine());
}

Routine GameoverPopup::ScoreRoutine() {
    // An earlier opening leaves this true, which would let a press through during the new fade.
    canOpen = false;
    SetBest(game->best);
    SetScore(0);
    const int target = game->Score();
    float t = 0;
    // Integer division: 50 gives steps of 2 and 25 ticks, 39 gives steps of 1 and 39 ticks. Below
    // 20 the quotient would be 0 and the count would never end, hence the 1.
    const int step = target >= 20 ? target / 20 : 1;
    if (canvasGr) {
        canvasGr->interactable = true;
    }
    while (t < 1) {
        t += Time::deltaTime();
        if (canvasGr) {
            canvasGr->alpha = std::min(t, 1.0f);
        }
        co_await NextFrame{};
    }
    while (score_ < target) {
        // The cap lands the last step on the target: 45 counts by 2 to 44, then shows 45. A score
        // of 0 skips the loop.
        SetScore(std::min(SaturatingAdd(score_, step), target));
        game->PlaySound(GlobalValuables::scorecount);
        co_await Seconds{0.03f};
    }
    canOpen = true;
}

void GameoverPopup::PlayButton() {
    if (!canOpen) {
        return;
    }
    // Only a game still in play can be resumed: after a game over (even one the home button
    // interrupted) the board is spent, so play starts the next game.
    const bool resume = game->isBackToHome && game->gameState() != GameState::GAMEOVER;
    game->OnRestartGame(resume);
    // OpenPopup reads this flag too, so it is cleared once the choice has been passed on.
    game->isBackToHome = false;
    if (game->anim) {
        game->anim->SetInteger("state", 2);
    }
    if (anim) {
        anim->Play();
    }
    Close();
}

void GameoverPopup::Close() {
    if (canvasGr) {
        canvasGr->alpha = 0;
        canvasGr->interactable = false;
    }
    node()->SetActive(false);
}

void GameoverPopup::TermOfUse() {
    node()->world().services().device->OpenURL(termsOfUseUrl);
}

} // namespace kb
