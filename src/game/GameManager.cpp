#include "game/GameManager.h"

#include "board/GridController.h"
#include "game/DataLoader.h"
#include "pieces/BlockControl.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/World.h"

namespace kb {

void GameplayInstances::Config() {
    GameManager::soundManager = soundManager;
    GameManager::blockControl = blockControl;
    GameManager::gridController = gridController;
}

void GameManager::OnRestartGame(bool isLoad) {
    PlaySound(GlobalValuables::startgame);
    gamestate_ = GameState::PLAY;
    if (isLoad) {
        return;
    }
    SetScore(0);
    bestAtStart = Best;
    if (blockControl) {
        blockControl->CreateStartBlocksAfterTutorial();
    }
    if (gridController) {
        gridController->RestartGame();
    }
}

void GameManager::ResetClassState() {
    blockControl = nullptr;
    gridController = nullptr;
    gameoverPopup = nullptr;
    ratePopup = nullptr;
    soundManager = nullptr;
    onGainScore.Clear();
    onClickBackButton.Clear();
    onPickupBlock.Clear();
    anim = nullptr;
    isTutorial = false;
    isBackToHome = false;
    Best = 0;
    bestAtStart = 0;
    isHint = false;
    tutNumb = 0;
    isDone = false;
    previousGrid = nullptr;
    currentGrid = nullptr;
    isPickingBlock = false;
    gamestate_ = GameState::PLAY;
    score_ = 0;
    hooks.Clear();
    gameoverPopupShown = nullptr;
    Cell::GetCellSprite = nullptr;
}

void GameManager::Awake() {
    // Joining the top bar's restart notification is the scene's business: the game does not
    // see the top bar.
    anim = node()->GetComponent<Animator>();
}

namespace {
// Connects the board's and the tray's hooks to each other, the saved record and the game state.
void WireBoard(GridController* grid, BlockControl* tray, std::vector<Subscription>& wiring) {
    Cell::GetCellSprite = [tray](int color) { return tray->GetCellSprite(color); };
    grid->savedSquareLookup = [tray](int x, int y) {
        GridController::SavedSquare s;
        const DataSaveModule* d = DataLoader::dataSave.get();
        if (!d) {
            return s;
        }
        const auto& e = d->gridInfos[static_cast<std::size_t>(x + 10 * y)];
        s.locked = e.isLocked;
        // A colour the sprite table does not have would show nothing: the square is empty.
        if (e.isFilled == 1 && tray->GetCellSprite(e.color)) {
            s.filled = 1;
            s.color = e.color;
        } else if (e.isFilled == 1) {
            Log::Write("saved square (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") has colour " + std::to_string(e.color) +
                       ", which no cell sprite has; left empty");
        }
        return s;
    };
    grid->dragLook = [tray] {
        return GridController::DragLook{tray->GetPickupBlockSprite(), tray->moveBlock->ColorId};
    };
    auto& hooks = grid->hooks;
    wiring.push_back(hooks.piecePlaced.Subscribe(
        [grid](int count, GridUnit* target) { grid->OnPiecePlaced(count, target); }));
    wiring.push_back(hooks.hintWithdrawn.Subscribe([] { GameManager::isHint = false; }));
    wiring.push_back(hooks.addScore.Subscribe(
        [](int points) { GameManager::SetScore(SaturatingAdd(GameManager::Score(), points)); }));
    // What a game over commits with its count.
    wiring.push_back(
        GameManager::hooks.saveRecord.Subscribe([] { DataLoader::SaveForFrameCommit(); }));
    wiring.push_back(
        hooks.playCue.Subscribe([](const std::string& cue) { GameManager::PlaySound(cue); }));
    wiring.push_back(tray->hooks.newGame.Subscribe([] { GameManager::OnRestartGame(false); }));
}
} // namespace

void GameManager::Start() {
    if (instances) {
        instances->Config();
    }
    WireBoard(gridController, blockControl, wiring_);
    PlaySound(GlobalValuables::startgame);
    // Normally the service host has loaded the record by now; a scene started without it
    // loads it here rather than building the game from nothing.
    if (!DataLoader::dataSave) {
        DataLoader::LoadData();
    }
    SetScore(DataLoader::dataSave->score);
    Best = DataLoader::dataSave->bestScore;
    // The top bar's stored best counts too: the saved record may lag it.
    const KeyValueStore* bestStore = node()->world().store;
    bestAtStart = std::max(Best, bestStore ? bestStore->GetInt(GlobalValuables::bestscore, 0) : 0);
    tutNumb = DataLoader::dataSave->tutStep;
    if (tutNumb < 0) {
        // No step comes before the first: a record that says so is read as one without a step.
        Log::Write("saved tutorial step " + std::to_string(tutNumb) + " is below 0; taken as 0");
        tutNumb = 0;
    }
    blockControl->SetupBlockCells();
    gridController->CreateGrid();
    KeyValueStore* store = node()->world().store;
    isTutorial = !(store && store->HasKey(kTutorialKey));
    if (isTutorial && tutNumb > 4) {
        // The tutorial was finished in a run whose "tutorial" key never reached the disk: take
        // it as done instead of leaving the game without a tray.
        if (store) {
            store->SetInt(kTutorialKey, 1);
        }
        isTutorial = false;
    }
    if (!isTutorial) {
        // Only the tutorial locks squares and nothing else unlocks them: locks restored after
        // it would leave squares no piece can fill and a game that can never end.
        if (gridController->AnyLocked()) {
            Log::Write("saved squares locked outside the tutorial; unlocked");
            gridController->ResetLockedGrids();
        }
        tutNumb = 10;
        blockControl->LoadStartBlocks();
    } else {
        StartRoutine(Tutorial(tutNumb));
    }
    gamestate_ = GameState::PLAY;
}

void GameManager::SaveData() {
    DataLoader::SaveData();
}

void GameManager::UpdatePreview() {
    GridController* grid = gridController;
    Block* drag = blockControl->moveBlock;
    if (previousGrid && currentGrid) {
        if (previousGrid->X != currentGrid->X || previousGrid->Y != currentGrid->Y) {
            grid->ResetCellsColor();
            grid->ClearHintState();
            if (drag->blInfo) {
                grid->CheckPutDownPoint(currentGrid, *drag->blInfo, drag->isReverse, true);
            }
            previousGrid = currentGrid;
        }
    } else if (previousGrid && !currentGrid) {
        grid->ResetCellsColor();
        grid->ClearHintState();
        previousGrid = nullptr;
    } else if (!previousGrid && currentGrid) {
        if (drag->blInfo) {
            grid->CheckPutDownPoint(currentGrid, *drag->blInfo, drag->isReverse, true);
        }
        previousGrid = currentGrid;
    }
}

bool GameManager::DropOn(GridUnit* square) {
    GridController* grid = gridController;
    Block* drag = blockControl->moveBlock;
    bool placed = false;
    // The line repaint belongs to the last preview; a drop anywhere else (the piece moved on
    // after that preview, or left the board) must not leave other lines in the piece's colour.
    if (square != previousGrid) {
        grid->ResetCellsColor();
    }
    if (square && drag->blInfo &&
        grid->CheckPutDownPoint(square, *drag->blInfo, drag->isReverse, false)) {
        placed = true;
        if (isHint) {
            grid->ResetHintGrid();
        }
        PlaySound(grid->isDestroy ? GlobalValuables::explode : GlobalValuables::place);
        grid->isDestroy = false;
        if (isTutorial) {
            isDone = true;
            // The tutorial does not refill the tray: the used piece is gone, not hidden, so an
            // empty slot cannot be picked up again.
            for (Block* b : blockControl->startBlocks) {
                if (b->isPickup) {
                    b->isAvailable = false;
                }
            }
        } else {
            blockControl->CreateStartBlocks(Score());
            blockControl->IsGameOver();
        }
        blockControl->ResetBlockPosition(true);
        // Every finished drop is committed at the end of its frame, so a kill or a reload
        // loses at most the piece still being dragged. (A drop that ended the game took its
        // save with the game over; the tutorial's drops are saved when it ends.)
        if (!isTutorial && gameState() != GameState::GAMEOVER) {
            DataLoader::SaveForFrameCommit();
        }
    } else if (square) {
        blockControl->ResetBlockPosition(false);
        if (isTutorial) {
            grid->EnableHandAnim(tutNumb + 1);
        }
    } else {
        if (isTutorial) {
            grid->EnableHandAnim(tutNumb + 1);
        }
        blockControl->ResetBlockPosition(false);
    }
    grid->ClearHintState();
    isPickingBlock = false;
    return placed;
}

void GameManager::Update() {
    Input& input = node()->world().input;
    // A touch that went down on something drawn over the board (a button, a popup's shade, an
    // ad) is that thing's, never a move in the game.
    if (input.touchCount() > 0 && !node()->world().touchOnCanvas() &&
        gamestate_ == GameState::PLAY && cam) {
        const Touch touch = input.GetTouch(0);
        const Vec3 world = cam->ScreenToWorldPoint({touch.position.x, touch.position.y, 0});
        switch (touch.phase) {
        case TouchPhase::Began:
            if (blockControl->PickupBlock(world)) {
                // A drag left open by a cancelled touch may still show its landing preview.
                if (isPickingBlock && previousGrid) {
                    gridController->ResetCellsColor();
                    gridController->ClearHintState();
                }
                isPickingBlock = true;
                previousGrid = nullptr;
                currentGrid = nullptr;
                onPickupBlock.Raise();
                if (isTutorial && gridController->handAnim) {
                    gridController->handAnim->node()->SetActive(false);
                }
            }
            break;
        case TouchPhase::Moved:
            if (isPickingBlock) {
                blockControl->MoveBlock(world.x, world.y);
                currentGrid =
                    gridController->FindPutDownPoint(blockControl->moveBlock->GetCenterPoint());
                UpdatePreview();
            }
            break;
        case TouchPhase::Ended:
            if (isPickingBlock) {
                DropOn(gridController->FindPutDownPoint(blockControl->moveBlock->GetCenterPoint()));
            }
            break;
        case TouchPhase::Stationary:
        case TouchPhase::Canceled:
            break;
        }
    }
    if (input.TakeBackKey()) {
        if (GameoverPopupShown()) {
            DataLoader::SaveData();
            if (KeyValueStore* store = node()->world().store) {
                store->Flush();
            }
            node()->world().Quit();
        } else {
            onClickBackButton.Raise();
        }
    }
}

// ---- first-run tutorial ----

void GameManager::HighlightTutorial() {
    if (skipTut) {
        skipTut->SetActive(true);
    }
    gridController->HighlightTutorial(1001);
    for (Block* b : blockControl->startBlocks) {
        b->HighLight(1001);
    }
    blockControl->moveBlock->HighLight(1002);
    if (board) {
        board->sortingOrder = 999;
    }
}

Routine GameManager::PracticeTutorial(int step) {
    isDone = false;
    blockControl->Tutorial(step);
    gridController->PracticeTutorial(step);
    while (!isDone) {
        co_await NextFrame{};
    }
}

Routine GameManager::Tutorial(int /*step*/) {
    HighlightTutorial();
    while (tutNumb < 5) {
        co_await PracticeTutorial(tutNumb);
        gridController->ResetGridAfterTutorial();
        if (tutNumb >= 5) {
            break;
        }
        tutNumb += 1;
        // Long enough for the line clears of the first two steps to finish.
        co_await Seconds{tutNumb < 3 ? 1.0f : 0.5f};
    }
    isTutorial = false;
    if (!isSkip) {
        EndTutorial();
    }
    if (skipTut) {
        skipTut->SetActive(false);
    }
    if (gridController->handAnim) {
        gridController->handAnim->node()->SetActive(false);
    }
    if (KeyValueStore* store = node()->world().store) {
        store->SetInt(kTutorialKey, 1);
    }
    blockControl->CreateStartBlocksAfterTutorial();
    // The key and the record belong together: whichever commit carries the key must carry the
    // record of the game that follows, not a mid-tutorial one with its locked squares. Both are
    // committed at this frame's end, so a kill after it does not bring the tutorial back.
    DataLoader::SaveForFrameCommit();
}

void GameManager::LowerTutorialOrders() {
    gridController->HighlightTutorial(1);
    for (Block* b : blockControl->startBlocks) {
        b->HighLight(1);
    }
    blockControl->moveBlock->HighLight(2);
}

void GameManager::EndTutorial() {
    hooks.tutorialCompleted.Raise();
    if (skipTut) {
        skipTut->SetActive(false);
    }
    LowerTutorialOrders();
    if (board) {
        board->sortingOrder = -1;
    }
}

void GameManager::SkipTutorial() {
    hooks.tutorialSkipped.Raise();
    isSkip = true;
    if (skipTut) {
        skipTut->SetActive(false);
    }
    tutNumb = 10;
    isDone = true;
    LowerTutorialOrders();
    gridController->RestartGame();
    if (board) {
        board->sortingOrder = -1;
    }
}

void GameManager::ResetBlockedGrids() {
    gridController->ResetLockedGrids();
}

} // namespace kb
