#include "game/Game.h"

#include "board/GridController.h"
#include "engine/Math.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "pieces/BlockControl.h"

#include <algorithm>

namespace kb {

void Game::SetScore(int value) {
    score_ = value;
    onGainScore.Raise(score_); // with nothing attached, nothing happens
}

void Game::SetGameState(GameState value) {
    gamestate_ = value;
    if (value != GameState::GAMEOVER) {
        return;
    }
    if (gridController) {
        gridController->GameOverEffect();
    }
    if (bestAtStart < score_) {
        bestAtStart = score_; // reported once a game
        best = std::max(best, score_);
        hooks.reportHighScore.Raise(score_);
    }
    hooks.reportGameOver.Raise(score_);
    int count = 0;
    if (store) {
        count = SaturatingAdd(store->GetInt(gameoverCountKey_, 0), 1);
        store->SetInt(gameoverCountKey_, count);
        // The finished game (best score, the score of 0 that starts the next one) is committed
        // with its count before this frame ends, so a kill after it can neither resume the game
        // nor count it twice; the text and the commit wait for the frame's end, so the drop
        // that ended the game does not carry them.
        if (records) {
            records->SaveForFrameCommit();
        }
        if (world) {
            world->CommitBeforeFrameEnd();
        }
    }
    hooks.reportGameOverCount.Raise(count);
    PlaySound(GlobalValuables::gameover);
}

void Game::OnRestartGame(bool isLoad) {
    PlaySound(GlobalValuables::startgame);
    gamestate_ = GameState::PLAY;
    if (isLoad) {
        return;
    }
    SetScore(0);
    bestAtStart = best;
    if (blockControl) {
        blockControl->CreateStartBlocksAfterTutorial(Score());
    }
    if (gridController) {
        gridController->RestartGame();
    }
}

void Game::ShowGameoverPopup() {
    DataSaveModule* save = records ? records->dataSave.get() : nullptr;
    const int threshold = replayThreshold;
    // Without a rating popup in the scene the game-over popup opens, or the game would stall.
    if (save && !save->isRated && save->replayNumber >= threshold &&
        hooks.openRatePopup.HasHandlers()) {
        save->replayNumber = 0;
        hooks.openRatePopup.Raise();
        return;
    }
    hooks.openGameoverPopup.Raise(true);
}

} // namespace kb
