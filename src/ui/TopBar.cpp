#include "ui/TopBar.h"

#include "engine/KeyValueStore.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "game/Game.h"
#include "ui/GameoverPopup.h"
#include "ui/RatePopup.h"
#include "ui/SoundManager.h"
#include "ui/TopBarButtons.h"

#include <algorithm>
#include <charconv>

namespace kb {

namespace {
// The number written over the label's text, as std::to_string writes it: a count-up sets the
// score at every step, and the label's string already has the room.
void SetNumberText(std::string& text, int value) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.assign(digits, static_cast<std::size_t>(end - digits));
}
} // namespace

void TopBar::Awake() {
    anim = node()->GetComponent<Animator>();
    auto add = [this](auto* button, void (TopBar::*handler)()) {
        if (button) {
            subscriptions_.push_back(
                button->notification.Subscribe([this, handler] { (this->*handler)(); }));
        }
    };
    add(pauseButton, &TopBar::OnPauseButton);
    add(soundButton, &TopBar::OnSoundButton);
    add(replayButton, &TopBar::OnReplayButton);
    add(rankButton, &TopBar::RankButton_onRankButton);
    add(helpButton, &TopBar::HelpButton_onHelpButton);
    subscriptions_.push_back(
        game->onGainScore.Subscribe([this](int value) { GameManager_onGainScore(value); }));
    subscriptions_.push_back(
        game->onPickupBlock.Subscribe([this] { GameManager_onPickupBlock(); }));
    subscriptions_.push_back(
        game->onClickBackButton.Subscribe([this] { GameManager_onClickBackButton(); }));
    const KeyValueStore* store = node()->world().store;
    SetBest(store ? store->GetInt(GlobalValuables::bestscore, 0) : 0);
}

void TopBar::Start() {
    // The game manager's first frame has run: the saved game's score and best are in, so the
    // count-up that restores the score is no new best.
    bestBefore_ = std::max(best_, game->best);
    armed_ = true;
}

void TopBar::SetScore(int value) {
    score_ = value;
    if (ScoreText) {
        SetNumberText(ScoreText->text, value);
    }
    if (value == 0 && armed_) {
        bestBefore_ = best_; // a new game has the best so far to beat
        celebrated_ = false;
    }
    if (value > best_) {
        // Only a best that was there to beat, in a game being played (the tutorial's points are
        // a lesson, and the first game of all has nothing to beat).
        if (armed_ && !celebrated_ && bestBefore_ > 0 && value > bestBefore_ && !game->isTutorial &&
            game->gameState() == GameState::PLAY) {
            celebrated_ = true;
            if (newBest) {
                newBest();
            }
        }
        SetBest(value);
    }
}

void TopBar::SetBest(int value) {
    // The display lags the game during a count-up and may start from an older stored value; it
    // must never take the game's best score down with it.
    value = std::max(value, game->best);
    best_ = value;
    game->best = value;
    if (BestText) {
        SetNumberText(BestText->text, value);
    }
}

void TopBar::GameManager_onGainScore(int value) {
    if (game->best > best_) {
        SetBest(game->best); // the saved game knew a higher best than the store
    }
    if (value > score_) {
        StartRoutine(GainScoreRoutine(value));
    } else {
        SetScore(value);
    }
}

Routine TopBar::GainScoreRoutine(int value) {
    const long long d = static_cast<long long>(value) - score_;
    const int step = d > 10 ? static_cast<int>(d / 10) : 1;
    while (score_ < value) {
        // A new game (replay, or play after a game over) took the score below this count's
        // target: the count stops on the score as it is, not on the old game's total.
        if (game->Score() < value) {
            if (score_ > game->Score()) {
                SetScore(game->Score());
            }
            co_return;
        }
        SetScore(std::min(SaturatingAdd(score_, step), value));
        co_await Seconds{GlobalValuables::gainTime};
    }
}

void TopBar::OnPauseButton() {
    onPauseClick.Raise();
    game->PlaySound(GlobalValuables::click);
    const bool muted = sound && sound->isMute();
    soundCount = muted ? GlobalValuables::OFF : GlobalValuables::ON;
    if (soundRender) {
        soundRender->sprite = soundSprites[muted ? 1 : 0];
    }
    if (isShow) {
        if (anim) {
            anim->SetInteger("state", 2);
        }
        isShow = false;
    } else {
        if (anim) {
            anim->SetInteger("state", 1);
        }
        isShow = true;
    }
}

void TopBar::GameManager_onPickupBlock() {
    if (isShow) {
        OnPauseButton();
    }
}

void TopBar::GameManager_onClickBackButton() {
    // The rating popup is on top of everything the menu would slide over: the key is its close.
    if (ratePopup && ratePopup->shown()) {
        ratePopup->Close();
        return;
    }
    OnPauseButton();
}

void TopBar::OnSoundButton() {
    game->PlaySound(GlobalValuables::click);
    soundCount += 1;
    if (soundRender) {
        soundRender->color = GlobalValuables::whiteColor;
    }
    const bool off = soundCount % 2 != 0;
    if (soundRender) {
        soundRender->sprite = soundSprites[off ? 1 : 0];
    }
    if (sound) {
        sound->SetIsMute(off);
    }
}

void TopBar::OnReplayButton() {
    onReplayClick.Raise();
    game->PlaySound(GlobalValuables::click);
    GameManager_onPickupBlock();
    if (game->gameState() != GameState::PLAY || !onRestartGame.HasHandlers()) {
        return;
    }
    if (DataSaveModule* save = game->records ? game->records->dataSave.get() : nullptr) {
        save->replayCount = SaturatingAdd(save->replayCount, 1);
        save->replayNumber = SaturatingAdd(save->replayNumber, 1);
    }
    onRestartGame.Raise(false);
}

void TopBar::RankButton_onRankButton() {
    game->PlaySound(GlobalValuables::click);
}

void TopBar::HelpButton_onHelpButton() {
    onHomeClick.Raise();
    game->PlaySound(GlobalValuables::click);
    game->isBackToHome = true;
    // The panel that opens covers the board; a menu left out would peek from behind its edge.
    if (isShow) {
        if (anim) {
            anim->SetInteger("state", 2);
        }
        isShow = false;
    }
    StartRoutine(HomeRoutine());
}

Routine TopBar::HomeRoutine() {
    if (game->anim) {
        game->anim->SetInteger("state", 1);
    }
    co_await Seconds{0.8f};
    if (gameoverPopup) {
        gameoverPopup->OpenPopup(true);
    }
}

void TopBar::OnApplicationPause(bool paused) {
    if (paused) {
        if (KeyValueStore* store = node()->world().store) {
            store->SetInt(GlobalValuables::bestscore, best_);
        }
    }
}

} // namespace kb
