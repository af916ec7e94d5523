#pragma once
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/Canvas.h"
#include "engine/Notification.h"
#include "engine/SpriteRenderer.h"

#include <array>
#include <functional>
#include <vector>

namespace kb {

class Game;
class GameoverPopup;
class PauseButton;
class HelpButton;
class RankButton;
class ReplayButton;
class RatePopup;
class SoundButton;
class SoundManager;

// The strip above the board: the score counted up, the best score, and the slide-out menu with
// sound, replay, rank and home.
class TopBar : public Behaviour {
  public:
    SpriteRenderer* soundRender = nullptr;
    std::array<const Sprite*, 2> soundSprites{};
    Text* ScoreText = nullptr;
    Text* BestText = nullptr;
    int soundCount = 0;
    Notification<bool> onRestartGame;
    Animator* anim = nullptr;
    bool isShow = false;

    Notification<> onPauseClick;
    Notification<> onHomeClick;
    Notification<> onReplayClick;

    // What the scene's builder hands the bar before its first frame: the game, the sound player,
    // the popups it opens and closes, and the buttons whose presses it takes (any may be none).
    Game* game = nullptr;
    SoundManager* sound = nullptr;
    GameoverPopup* gameoverPopup = nullptr;
    RatePopup* ratePopup = nullptr;
    PauseButton* pauseButton = nullptr;
    SoundButton* soundButton = nullptr;
    ReplayButton* replayButton = nullptr;
    RankButton* rankButton = nullptr;
    HelpButton* helpButton = nullptr;

    // Raised once a game when the shown score passes the best score there was before it.
    std::function<void()> newBest;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

    int shownScore() const { return score_; }
    int shownBest() const { return best_; }
    // The game being played has passed the best score there was before it (shown as "New best!").
    bool beatBestThisGame() const { return celebrated_; }

    void OnPauseButton();
    void OnSoundButton();
    void OnReplayButton();
    void RankButton_onRankButton();
    void HelpButton_onHelpButton();
    void GameManager_onGainScore(int value);
    void GameManager_onPickupBlock();
    void GameManager_onClickBackButton();

    Routine GainScoreRoutine(int value);
    Routine HomeRoutine();

  private:
    void SetScore(int value);
    void SetBest(int value);
    int score_ = 0;
    int best_ = 0;
    // The best score this game has to beat, and whether it has been beaten yet.
    int bestBefore_ = 0;
    bool armed_ = false;
    bool celebrated_ = false;
    std::vector<Subscription> subscriptions_;
};

} // namespace kb
