#pragma once
#include "board/GlobalValuables.h"
#include "engine/KeyValueStore.h"
#include "engine/Notification.h"

#include <functional>
#include <string>

namespace kb {

class Animator;
class BlockControl;
class DataLoader;
class GridController;
class GridUnit;
class World;

// Moments the game announces to parts built after it (sound, analytics, the popups). Each is
// multicast: handlers run synchronously in the order attached, and with none attached nothing
// happens.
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
    // The popup decision's outcome, once the board's game-over sequence has run.
    Notification<> openRatePopup;
    Notification<bool> openGameoverPopup; // show an interstitial
};

// One game: its score and best, its state with the game-over entry actions, the flags of play and
// the tutorial, and the parts it plays on. The gameplay scene owns it and hands it by reference
// to what it builds; a relaunch builds a new one.
class Game {
  public:
    // The parts the game plays on, and the record keeper it saves through (none: nothing saved).
    BlockControl* blockControl = nullptr;
    GridController* gridController = nullptr;
    DataLoader* records = nullptr;
    // The store the game-over count is kept in and the world whose frame commits it (none: the
    // count stays 0 and nothing is committed).
    KeyValueStore* store = nullptr;
    World* world = nullptr;
    // The game manager's look: its state 1 is the game-over look, 2 the look of play.
    Animator* anim = nullptr;

    Notification<int> onGainScore;
    Notification<> onClickBackButton;
    Notification<> onPickupBlock;
    GameHooks hooks;

    bool isTutorial = false;
    bool isBackToHome = false;
    int best = 0;
    // The best score as it stood when this game started: the top bar raises `best` while it
    // counts the score up, so only this tells whether the game ended on a new best.
    int bestAtStart = 0;
    bool isHint = false;
    int tutNumb = 0;
    bool isDone = false;
    GridUnit* previousGrid = nullptr;
    GridUnit* currentGrid = nullptr;
    bool isPickingBlock = false;

    // Whether the game-over popup is on screen; the scene supplies the answer (none: never).
    std::function<bool()> gameoverPopupShown;
    bool GameoverPopupShown() const { return gameoverPopupShown && gameoverPopupShown(); }
    // The games between rating popups: the remote "replay_number", set by the scene.
    int replayThreshold = 0;

    static constexpr const char* kGameoverCountKey = "gameover_count";

    GameState gameState() const { return gamestate_; }
    int Score() const { return score_; }
    void SetScore(int value);
    // Plays a cue through whatever sound player the scene attached.
    void PlaySound(const std::string& cue) { hooks.playCue.Raise(cue); }
    // Writing GAMEOVER runs the game-over entry actions, in their fixed order.
    void SetGameState(GameState value);
    // Back to play: a loaded game as it stands, or a fresh game (score 0, new pieces, the
    // restart wave).
    void OnRestartGame(bool isLoad);
    // The end of the board's game-over sequence: opens the rating popup when it is due and
    // someone attached to open it, else the game-over popup.
    void ShowGameoverPopup();

  private:
    GameState gamestate_ = GameState::PLAY;
    int score_ = 0;
    // Found in the store once, not searched for again every game.
    KeyValueStore::Key gameoverCountKey_{kGameoverCountKey};
    friend class GameManager;
};

} // namespace kb
