#pragma once
#include "board/GlobalValuables.h"
#include "platform/Animator.h"
#include "platform/Behaviour.h"
#include "platform/Input.h"
#include "platform/Notification.h"
#include "platform/SpriteRenderer.h"

#include <functional>
#include <string>

namespace kb {

class BlockControl;
class GridController;
class GridUnit;
class SoundManager;
class GameoverPopup;
class RatePopup;

// Hands the scene's sound player, tray and board to the game state.
class GameplayInstances : public Behaviour {
  public:
    SoundManager* soundManager = nullptr;
    BlockControl* blockControl = nullptr;
    GridController* gridController = nullptr;
    void Config();
};

// Starts the gameplay scene and turns touches into play. Its class-wide members are the game's
// one global state: there is exactly one game at a time.
class GameManager : public Behaviour {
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
    static inline bool isHint = false;
    static inline int tutNumb = 0;
    static inline bool isDone = false;
    static inline GridUnit* previousGrid = nullptr;
    static inline GridUnit* currentGrid = nullptr;
    static inline bool isPickingBlock = false;

    static GameState gameState() { return gamestate_; }
    static void SetGameState(GameState value);
    static int Score() { return score_; }
    static void SetScore(int value);
    static void OnRestartGame(bool isLoad);

    // Plays a cue through the sound player, when the scene has one.
    static void PlaySound(const std::string& cue);

    // Seams for the parts of the game-over entry that later parts supply: analytics reports.
    static inline std::function<void(int best)> reportHighScore;
    static inline std::function<void(int score)> reportGameOver;
    static inline std::function<void(int count)> reportGameOverCount;
    // Whether the game-over popup is on screen.
    static bool GameoverPopupShown();
    // Raised first thing when the tutorial is skipped or completed (analytics attaches later).
    static inline std::function<void()> tutorialSkipped;
    static inline std::function<void()> tutorialCompleted;

    // A relaunch starts from the values a fresh process has.
    static void ResetClassState();

    GameplayInstances* instances = nullptr;
    Camera* cam = nullptr;
    SpriteRenderer* board = nullptr;
    Node* skipTut = nullptr;
    bool isSkip = false;

    ~GameManager() override;
    void Awake() override;
    void Start() override;
    void Update() override;
    void SaveData();

    // The first-run tutorial.
    Routine Tutorial(int step);
    Routine PracticeTutorial(int tutNumb);
    void HighlightTutorial();
    void SkipTutorial();
    void EndTutorial();
    void ResetBlockedGrids();
    // Board, tray and drag piece back to their sorting orders of normal play.
    void LowerTutorialOrders();

    // The drop of the drag piece onto a square (none: off the board): places it when it fits,
    // refills and re-tests the tray, or sends the piece back. True when it was placed.
    static bool DropOn(GridUnit* square);

    static constexpr const char* kGameoverCountKey = "gameover_count";
    static constexpr const char* kTutorialKey = "tutorial";

  private:
    void UpdatePreview();
    NotificationToken restartToken_ = 0;
    static inline GameState gamestate_ = GameState::PLAY;
    static inline int score_ = 0;
};

} // namespace kb
