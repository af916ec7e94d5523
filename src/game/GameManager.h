#pragma once
#include "board/GlobalValuables.h"
#include "game/GameState.h"
#include "platform/Animator.h"
#include "platform/Behaviour.h"
#include "platform/Input.h"
#include "platform/Notification.h"
#include "platform/SpriteRenderer.h"

#include <functional>
#include <string>
#include <vector>

namespace kb {

class BlockControl;
class GridController;
class GridUnit;
class SoundManager;

// Hands the scene's sound player, tray and board to the game state.
class GameplayInstances : public Behaviour {
  public:
    SoundManager* soundManager = nullptr;
    BlockControl* blockControl = nullptr;
    GridController* gridController = nullptr;
    void Config();
};

// Starts the gameplay scene and turns touches into play. Its class-wide members (inherited from
// GameManagerState) are the game's one global state: there is exactly one game at a time.
class GameManager : public Behaviour, public GameManagerState {
  public:
    static void OnRestartGame(bool isLoad);

    // Whether the game-over popup is on screen; the scene supplies the answer (none: never).
    static inline std::function<bool()> gameoverPopupShown;
    static bool GameoverPopupShown() { return gameoverPopupShown && gameoverPopupShown(); }

    // A relaunch starts from the values a fresh process has.
    static void ResetClassState();

    GameplayInstances* instances = nullptr;
    Camera* cam = nullptr;
    SpriteRenderer* board = nullptr;
    Node* skipTut = nullptr;
    bool isSkip = false;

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

    static constexpr const char* kTutorialKey = "tutorial";

  private:
    void UpdatePreview();
    // The board's and the tray's hooks this manager attached on its first frame.
    std::vector<Subscription> wiring_;
};

} // namespace kb
