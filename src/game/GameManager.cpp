#include "game/GameManager.h"

#include "board/GridController.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "pieces/BlockControl.h"

namespace kb {

namespace {
// The record's tray as the tray's own plain data.
std::array<SavedPiece, 3> SavedPieces(const DataSaveModule& record) {
    std::array<SavedPiece, 3> pieces{};
    for (std::size_t i = 0; i < pieces.size() && i < record.blockInfo.size(); ++i) {
        const auto& e = record.blockInfo[i];
        pieces[i] = {e.blockType, e.blockColor, e.active != 0, e.dead != 0, e.Id};
    }
    return pieces;
}

// Connects the board's and the tray's hooks to each other, the saved record and the game state.
void WireBoard(Game& game, std::vector<Subscription>& wiring) {
    GridController* grid = game.gridController;
    BlockControl* tray = game.blockControl;
    DataLoader* records = game.records;
    grid->cellSprite = [tray](int color) { return tray->GetCellSprite(color); };
    grid->savedSquareLookup = [tray, records](int x, int y) {
        GridController::SavedSquare s;
        const DataSaveModule* d = records ? records->dataSave.get() : nullptr;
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
    wiring.push_back(hooks.hintWithdrawn.Subscribe([&game] { game.isHint = false; }));
    wiring.push_back(hooks.addScore.Subscribe(
        [&game](int points) { game.SetScore(SaturatingAdd(game.Score(), points)); }));
    wiring.push_back(
        hooks.playCue.Subscribe([&game](const std::string& cue) { game.PlaySound(cue); }));
    // The game-over sequence's look and its end: the popup decision is the game's.
    wiring.push_back(hooks.gameOverLook.Subscribe([&game] {
        if (game.anim) {
            game.anim->SetInteger("state", 1);
        }
    }));
    wiring.push_back(hooks.gameOverShown.Subscribe([&game] { game.ShowGameoverPopup(); }));
    auto& trayHooks = tray->hooks;
    wiring.push_back(trayHooks.newGame.Subscribe([&game] { game.OnRestartGame(false); }));
    wiring.push_back(
        trayHooks.playCue.Subscribe([&game](const std::string& cue) { game.PlaySound(cue); }));
    wiring.push_back(trayHooks.hint.Subscribe([&game](bool shown) { game.isHint = shown; }));
    wiring.push_back(
        trayHooks.noPlacementLeft.Subscribe([&game] { game.SetGameState(GameState::GAMEOVER); }));
    tray->inTutorial = [&game] { return game.isTutorial; };
}
} // namespace

void GameManager::Start() {
    // From the first frame on, a save takes this game.
    game->records->game = game;
    if (!game->anim) {
        game->anim = node()->GetComponent<Animator>();
    }
    WireBoard(*game, wiring_);
    game->PlaySound(GlobalValuables::startgame);
    // Normally the service host has loaded the record by now; a scene started without it
    // loads it here rather than building the game from nothing.
    DataLoader& records = *game->records;
    if (!records.dataSave) {
        records.LoadData();
    }
    const DataSaveModule& record = *records.dataSave;
    game->SetScore(record.score);
    game->best = record.bestScore;
    // The top bar's stored best counts too: the saved record may lag it.
    const KeyValueStore* bestStore = node()->world().store;
    game->bestAtStart =
        std::max(game->best, bestStore ? bestStore->GetInt(GlobalValuables::bestscore, 0) : 0);
    game->tutNumb = record.tutStep;
    if (game->tutNumb < 0) {
        // No step comes before the first: a record that says so is read as one without a step.
        Log::Write("saved tutorial step " + std::to_string(game->tutNumb) +
                   " is below 0; taken as 0");
        game->tutNumb = 0;
    }
    game->blockControl->SetupBlockCells();
    game->gridController->CreateGrid();
    KeyValueStore* store = node()->world().store;
    game->isTutorial = !(store && store->HasKey(kTutorialKey));
    if (game->isTutorial && game->tutNumb > 4) {
        // The tutorial was finished in a run whose "tutorial" key never reached the disk: take
        // it as done instead of leaving the game without a tray.
        if (store) {
            store->SetInt(kTutorialKey, 1);
        }
        game->isTutorial = false;
    }
    if (!game->isTutorial) {
        // Only the tutorial locks squares and nothing else unlocks them: locks restored after
        // it would leave squares no piece can fill and a game that can never end.
        if (game->gridController->AnyLocked()) {
            Log::Write("saved squares locked outside the tutorial; unlocked");
            game->gridController->ResetLockedGrids();
        }
        game->tutNumb = 10;
        game->blockControl->LoadStartBlocks(SavedPieces(record));
    } else {
        StartRoutine(Tutorial(game->tutNumb));
    }
    game->gamestate_ = GameState::PLAY;
}

void GameManager::SaveData() {
    game->records->SaveData();
}

void GameManager::UpdatePreview() {
    GridController* grid = game->gridController;
    Block* drag = game->blockControl->moveBlock;
    if (game->previousGrid && game->currentGrid) {
        if (game->previousGrid->X != game->currentGrid->X ||
            game->previousGrid->Y != game->currentGrid->Y) {
            grid->ResetCellsColor();
            grid->ClearHintState();
            if (drag->blInfo) {
                grid->CheckPutDownPoint(game->currentGrid, *drag->blInfo, drag->isReverse, true);
            }
            game->previousGrid = game->currentGrid;
        }
    } else if (game->previousGrid && !game->currentGrid) {
        grid->ResetCellsColor();
        grid->ClearHintState();
        game->previousGrid = nullptr;
    } else if (!game->previousGrid && game->currentGrid) {
        if (drag->blInfo) {
            grid->CheckPutDownPoint(game->currentGrid, *drag->blInfo, drag->isReverse, true);
        }
        game->previousGrid = game->currentGrid;
    }
}

bool GameManager::DropOn(GridUnit* square) {
    GridController* grid = game->gridController;
    Block* drag = game->blockControl->moveBlock;
    bool placed = false;
    // The line repaint belongs to the last preview; a drop anywhere else (the piece moved on
    // after that preview, or left the board) must not leave other lines in the piece's colour.
    if (square != game->previousGrid) {
        grid->ResetCellsColor();
    }
    if (square && drag->blInfo &&
        grid->CheckPutDownPoint(square, *drag->blInfo, drag->isReverse, false)) {
        placed = true;
        if (game->isHint) {
            grid->ResetHintGrid();
        }
        game->PlaySound(grid->isDestroy ? GlobalValuables::explode : GlobalValuables::place);
        grid->isDestroy = false;
        if (game->isTutorial) {
            game->isDone = true;
            // The tutorial does not refill the tray: the used piece is gone, not hidden, so an
            // empty slot cannot be picked up again.
            for (Block* b : game->blockControl->startBlocks) {
                if (b->isPickup) {
                    b->isAvailable = false;
                }
            }
        } else {
            game->blockControl->CreateStartBlocks(game->Score());
            game->blockControl->IsGameOver();
        }
        game->blockControl->ResetBlockPosition(true);
        // Every finished drop is committed at the end of its frame, so a kill or a reload
        // loses at most the piece still being dragged. (A drop that ended the game took its
        // save with the game over; the tutorial's drops are saved when it ends.)
        if (!game->isTutorial && game->gameState() != GameState::GAMEOVER) {
            game->records->SaveForFrameCommit();
        }
    } else if (square) {
        game->blockControl->ResetBlockPosition(false);
        if (game->isTutorial) {
            grid->EnableHandAnim(game->tutNumb + 1);
        }
    } else {
        if (game->isTutorial) {
            grid->EnableHandAnim(game->tutNumb + 1);
        }
        game->blockControl->ResetBlockPosition(false);
    }
    grid->ClearHintState();
    game->isPickingBlock = false;
    return placed;
}

void GameManager::Update() {
    Input& input = node()->world().input;
    // A touch that went down on something drawn over the board (a button, a popup's shade, an
    // ad) is that thing's, never a move in the game.
    if (input.touchCount() > 0 && !node()->world().touchOnCanvas() &&
        game->gamestate_ == GameState::PLAY && cam) {
        const Touch touch = input.GetTouch(0);
        const Vec3 world = cam->ScreenToWorldPoint({touch.position.x, touch.position.y, 0});
        switch (touch.phase) {
        case TouchPhase::Began:
            if (game->blockControl->PickupBlock(world)) {
                // A drag left open by a cancelled touch may still show its landing preview.
                if (game->isPickingBlock && game->previousGrid) {
                    game->gridController->ResetCellsColor();
                    game->gridController->ClearHintState();
                }
                game->isPickingBlock = true;
                game->previousGrid = nullptr;
                game->currentGrid = nullptr;
                game->onPickupBlock.Raise();
                if (game->isTutorial && game->gridController->handAnim) {
                    game->gridController->handAnim->node()->SetActive(false);
                }
            }
            break;
        case TouchPhase::Moved:
            if (game->isPickingBlock) {
                game->blockControl->MoveBlock(world.x, world.y);
                game->currentGrid = game->gridController->FindPutDownPoint(
                    game->blockControl->moveBlock->GetCenterPoint());
                UpdatePreview();
            }
            break;
        case TouchPhase::Ended:
            if (game->isPickingBlock) {
                DropOn(game->gridController->FindPutDownPoint(
                    game->blockControl->moveBlock->GetCenterPoint()));
            }
            break;
        case TouchPhase::Stationary:
        case TouchPhase::Canceled:
            break;
        }
    }
    if (input.TakeBackKey()) {
        if (game->GameoverPopupShown()) {
            game->records->SaveData();
            if (KeyValueStore* store = node()->world().store) {
                store->Flush();
            }
            node()->world().Quit();
        } else {
            game->onClickBackButton.Raise();
        }
    }
}

// ---- first-run tutorial ----

void GameManager::HighlightTutorial() {
    if (skipTut) {
        skipTut->SetActive(true);
    }
    game->gridController->HighlightTutorial(1001);
    for (Block* b : game->blockControl->startBlocks) {
        b->HighLight(1001);
    }
    game->blockControl->moveBlock->HighLight(1002);
    if (board) {
        board->sortingOrder = 999;
    }
}

Routine GameManager::PracticeTutorial(int step) {
    game->isDone = false;
    game->blockControl->Tutorial(step);
    game->gridController->PracticeTutorial(step);
    while (!game->isDone) {
        co_await NextFrame{};
    }
}

Routine GameManager::Tutorial(int /*step*/) {
    HighlightTutorial();
    while (game->tutNumb < 5) {
        co_await PracticeTutorial(game->tutNumb);
        game->gridController->ResetGridAfterTutorial();
        if (game->tutNumb >= 5) {
            break;
        }
        game->tutNumb += 1;
        // Long enough for the line clears of the first two steps to finish.
        co_await Seconds{game->tutNumb < 3 ? 1.0f : 0.5f};
    }
    game->isTutorial = false;
    if (!isSkip) {
        EndTutorial();
    }
    if (skipTut) {
        skipTut->SetActive(false);
    }
    if (game->gridController->handAnim) {
        game->gridController->handAnim->node()->SetActive(false);
    }
    if (KeyValueStore* store = node()->world().store) {
        store->SetInt(kTutorialKey, 1);
    }
    game->blockControl->CreateStartBlocksAfterTutorial(game->Score());
    // The key and the record belong together: whichever commit carries the key must carry the
    // record of the game that follows, not a mid-tutorial one with its locked squares. Both are
    // committed at this frame's end, so a kill after it does not bring the tutorial back.
    game->records->SaveForFrameCommit();
}

void GameManager::LowerTutorialOrders() {
    game->gridController->HighlightTutorial(1);
    for (Block* b : game->blockControl->startBlocks) {
        b->HighLight(1);
    }
    game->blockControl->moveBlock->HighLight(2);
}

void GameManager::EndTutorial() {
    game->hooks.tutorialCompleted.Raise();
    if (skipTut) {
        skipTut->SetActive(false);
    }
    LowerTutorialOrders();
    if (board) {
        board->sortingOrder = -1;
    }
}

void GameManager::SkipTutorial() {
    game->hooks.tutorialSkipped.Raise();
    isSkip = true;
    if (skipTut) {
        skipTut->SetActive(false);
    }
    game->tutNumb = 10;
    game->isDone = true;
    LowerTutorialOrders();
    game->gridController->RestartGame();
    if (board) {
        board->sortingOrder = -1;
    }
}

void GameManager::ResetBlockedGrids() {
    game->gridController->ResetLockedGrids();
}

} // namespace kb
