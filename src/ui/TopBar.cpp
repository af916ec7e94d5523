#include "ui/TopBar.h"

#include "game/DataLoader.h"
#include "game/GameManager.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"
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

TopBar::~TopBar() {
    // The notifications outlive the scene; a new scene's top bar must not find this one there.
    for (auto& [notification, token] : tokens_) {
        notification->Remove(token);
    }
    GameManager::onGainScore.Remove(gainToken_);
}

void TopBar::ResetClassState() {
    soundCount = 0;
    isShow = false;
    onRestartGame.Clear();
    onPauseClick.Clear();
    onHomeClick.Clear();
    onReplayClick.Clear();
}

void TopBar::Awake() {
    anim = node()->GetComponent<Animator>();
    auto add = [this](Notification<>& n, void (TopBar::*handler)()) {
        tokens_.emplace_back(&n, n.Add([this, handler] { (this->*handler)(); }));
    };
    add(PauseButton::onPauseButton, &TopBar::OnPauseButton);
    add(SoundButton::onSoundButton, &TopBar::OnSoundButton);
    add(ReplayButton::onReplayButton, &TopBar::OnReplayButton);
    add(RankButton::onRankButton, &TopBar::RankButton_onRankButton);
    add(HelpButton::onHelpButton, &TopBar::HelpButton_onHelpButton);
    gainToken_ =
        GameManager::onGainScore.Add([this](int value) { GameManager_onGainScore(value); });
    add(GameManager::onPickupBlock, &TopBar::GameManager_onPickupBlock);
    add(GameManager::onClickBackButton, &TopBar::GameManager_onClickBackButton);
    const KeyValueStore* store = node()->world().store;
    SetBest(store ? store->GetInt(GlobalValuables::bestscore, 0) : 0);
}

void TopBar::Start() {
    // The game manager's first frame has run: the saved game's score and best are in, so the
    // count-up that restores the score is no new best.
    bestBefore_ = std::max(best_, GameManager::Best);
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
        if (armed_ && !celebrated_ && bestBefore_ > 0 && value > bestBefore_ &&
            !GameManager::isTutorial && GameManager::gameState() == GameState::PLAY) {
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
    value = std::max(value, GameManager::Best);
    best_ = value;
    GameManager::Best = value;
    if (BestText) {
        SetNumberText(BestText->text, value);
    }
}

void TopBar::GameManager_onGainScore(int value) {
    if (GameManager::Best > best_) {
        SetBest(GameManager::Best); // the saved game knew a higher best than the store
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
        if (GameManager::Score() < value) {
            if (score_ > GameManager::Score()) {
                SetScore(GameManager::Score());
            }
            co_return;
        }
        SetScore(std::min(SaturatingAdd(score_, step), value));
        co_await Seconds{GlobalValuables::gainTime};
    }
}

void TopBar::OnPauseButton() {
    onPauseClick.Raise();
    GameManager::PlaySound(GlobalValuables::click);
    const bool muted = GameManager::soundManager && GameManager::soundManager->isMute();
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
    if (GameManager::ratePopup && GameManager::ratePopup->shown()) {
        GameManager::ratePopup->Close();
        return;
    }
    OnPauseButton();
}

void TopBar::OnSoundButton() {
    GameManager::PlaySound(GlobalValuables::click);
    soundCount += 1;
    if (soundRender) {
        soundRender->color = GlobalValuables::whiteColor;
    }
    const bool off = soundCount % 2 != 0;
    if (soundRender) {
        soundRender->sprite = soundSprites[off ? 1 : 0];
    }
    if (GameManager::soundManager) {
        GameManager::soundManager->SetIsMute(off);
    }
}

void TopBar::OnReplayButton() {
    onReplayClick.Raise();
    GameManager::PlaySound(GlobalValuables::click);
    GameManager_onPickupBlock();
    if (GameManager::gameState() != GameState::PLAY || !onRestartGame.HasHandlers()) {
        return;
    }
    if (DataSaveModule* save = DataLoader::dataSave.get()) {
        save->replayCount = SaturatingAdd(save->replayCount, 1);
        save->replayNumber = SaturatingAdd(save->replayNumber, 1);
    }
    onRestartGame.Raise(false);
}

void TopBar::RankButton_onRankButton() {
    GameManager::PlaySound(GlobalValuables::click);
}

void TopBar::HelpButton_onHelpButton() {
    onHomeClick.Raise();
    GameManager::PlaySound(GlobalValuables::click);
    GameManager::isBackToHome = true;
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
    if (GameManager::anim) {
        GameManager::anim->SetInteger("state", 1);
    }
    co_await Seconds{0.8f};
    if (GameManager::gameoverPopup) {
        GameManager::gameoverPopup->OpenPopup(true);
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
