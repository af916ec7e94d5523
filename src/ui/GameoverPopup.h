#pragma once
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/Canvas.h"
#include "engine/Notification.h"

#include <functional>
#include <string>

namespace kb {

class Game;

// The panel at the end of a game (and after the home button): fades in, shows the best score,
// counts the score up, then starts the next game or resumes the interrupted one.
class GameoverPopup : public Behaviour {
  public:
    bool canOpen = false;
    CanvasGroup* canvasGr = nullptr;
    Text* scoreText = nullptr;
    Text* bestText = nullptr;
    AnimationPlayer* anim = nullptr;
    // The title reads as a pause while the game it interrupts can still be resumed.
    Text* titleText = nullptr;
    std::string gameOverTitle = "Game Over";
    std::string pausedTitle = "Paused";
    // The terms-of-use page, a build setting.
    std::string termsOfUseUrl;
    // Over the best score: its caption, which says so when the ended game beat the best there was
    // before it (the question the scene answers; empty: never).
    Text* bestLabel = nullptr;
    std::string bestCaption = "Best";
    std::string newBestCaption = "New Record!";
    std::function<bool()> endedWithNewBest;
    bool showsNewBest() const { return showsNewBest_; }

    // Raised when the popup opens with an interstitial to show.
    Notification<> onShowIad;
    // The game the popup ends or resumes, handed over by the scene's builder.
    Game* game = nullptr;

    void Awake() override;
    void OpenPopup(bool isOpenAd);
    void PlayButton();
    void TermOfUse();
    bool shown() const { return node()->activeInHierarchy(); }
    int shownScore() const { return score_; }
    int shownBest() const { return best_; }

    Routine ScoreRoutine();

  private:
    void SetScore(int v);
    void SetBest(int v);
    void Close();
    int score_ = 0;
    int best_ = 0;
    bool showsNewBest_ = false;
};

} // namespace kb
