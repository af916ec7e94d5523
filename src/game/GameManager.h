#pragma once
#include "board/GlobalValuables.h"
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/Input.h"
#include "engine/Notification.h"
#include "engine/SpriteRenderer.h"
#include "game/Game.h"

#include <functional>
#include <string>
#include <vector>

namespace kb {

class BlockControl;
class GridController;
class GridUnit;

// Starts the gameplay scene and turns touches into play, on the scene's one game.
class GameManager : public Behaviour {
  public:
    // The game this manager plays, the scene's; set before the scene's first frame.
    Game* game = nullptr;
    Camera* cam = nullptr;
    SpriteRenderer* board = nullptr;
    Node* skipTut = nullptr;
    bool isSkip = false;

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
    bool DropOn(GridUnit* square);

    static constexpr const char* kTutorialKey = "tutorial";

  private:
    void UpdatePreview();
    // The board's and the tray's hooks this manager attached on its first frame.
    std::vector<Subscription> wiring_;
};

} // namespace kb
