#pragma once
// The game's class-wide state. The board and the tray read and write it directly (there is one
// game at a time), so this header stands apart from the game manager and includes nothing above
// the board: it is the one place below game/ that game/ reaches into.
#include "board/GlobalValuables.h"
#include "board/GridController.h"
#include "platform/Animator.h"
#include "platform/KeyValueStore.h"
#include "platform/Notification.h"
#include "platform/World.h"

#include <algorithm>
#include <string>

namespace kb {

class BlockControl;
class GridUnit;
class SoundManager;
class GameoverPopup;
class RatePopup;

// Moments the game announces to parts built after it (sound, analytics). Each is multicast:
// handlers run synchronously in the order attached, and with none attached nothing happens.
struct GameHooks {
    // A sound cue to play; the scene attaches the sound player.
    Notification<const std::string&> playCue;
    // The game-over entry actions' reports.
    Notification<int> reportHighScore;
    Notification<int> reportGameOver;
    Notification<int> reportGameOverCount;
    // Raised first thing when the tutorial is skipped or completed.
    Notification<> tutorialSkipped;
    Notification<> tutorialCompleted;
    // Saves the record for the game-over commit, which the world makes before the frame ends;
    // the game manager attaches the loader's save.
    Notification<> saveRecord;

    void Clear() {
        playCue.Clear();
        reportHighScore.Clear();
        reportGameOver.Clear();
        reportGameOverCount.Clear();
        tutorialSkipped.Clear();
        tutorialCompleted.Clear();
        saveRecord.Clear();
    }
};

// `GameManager` derives from this, so the whole game names these members `GameManager::...`;
// the board and the tray, which may not see the game manager, name them through this class.
class GameManagerState {
  public:
    static inline BlockControl* blockControl = nullptr;
    static inline GridController* gridController = nullptr;
    static inline GameoverPopup* gameoverPopup = nullptr;
    static inline RatePopup* ratePopup = nullptr;
    static inline SoundManager* soundManager = nullptr;
    static inline Notification<int> onGainScore;
    static inline Notification<> onClickBackButton;
    static inline Notification<> onPickupBlock;
    static inline Animator* anim = nullptr;
    static inline bool isTutorial = false;
    static inline bool isBackToHome = false;
    static inline int Best = 0;
    // The best score as it stood when this game started: the top bar raises `Best` while it
    // counts the score up, so only this tells whether the game ended on a new best.
    static inline int bestAtStart = 0;
    static inline bool isHint = false;
    static inline int tutNumb = 0;
    static inline bool isDone = false;
    static inline GridUnit* previousGrid = nullptr;
    static inline GridUnit* currentGrid = nullptr;
    static inline bool isPickingBlock = false;
    static inline GameHooks hooks;

    static constexpr const char* kGameoverCountKey = "gameover_count";

    static GameState gameState() { return gamestate_; }
    static int Score() { return score_; }

    static void SetScore(int value) {
        score_ = value;
        onGainScore.Raise(score_); // with nothing attached, nothing happens
    }

    // Plays a cue through whatever sound player the scene attached.
    static void PlaySound(const std::string& cue) { hooks.playCue.Raise(cue); }

    // Writing GAMEOVER runs the game-over entry actions, in their fixed order.
    static void SetGameState(GameState value) {
        gamestate_ = value;
        if (value != GameState::GAMEOVER) {
            return;
        }
        if (gridController) {
            gridController->GameOverEffect();
        }
        if (bestAtStart < score_) {
            bestAtStart = score_; // reported once a game
            Best = std::max(Best, score_);
            hooks.reportHighScore.Raise(score_);
        }
        hooks.reportGameOver.Raise(score_);
        int count = 0;
        if (KeyValueStore* store = World::Current().store) {
            // Found in the store once, not searched for again every game.
            static KeyValueStore::Key key{kGameoverCountKey};
            count = SaturatingAdd(store->GetInt(key, 0), 1);
            store->SetInt(key, count);
            // The finished game (best score, the score of 0 that starts the next one) is
            // committed with its count before this frame ends, so a kill after it can neither
            // resume the game nor count it twice; the text and the commit wait for the frame's
            // end, so the drop that ended the game does not carry them.
            hooks.saveRecord.Raise();
            World::Current().CommitBeforeFrameEnd();
        }
        hooks.reportGameOverCount.Raise(count);
        PlaySound(GlobalValuables::gameover);
    }

  protected:
    static inline GameState gamestate_ = GameState::PLAY;
    static inline int score_ = 0;
};

} // namespace kb
