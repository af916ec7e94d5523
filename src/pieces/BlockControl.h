#pragma once
#include "board/GridController.h"
#include "engine/Behaviour.h"
#include "engine/Notification.h"
#include "pieces/Block.h"
#include "pieces/BlockData.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kb {

// A piece as a saved game keeps it, in the tray's own terms.
struct SavedPiece {
    int type = 14; // ColFive
    int color = 0;
    bool active = false;
    bool dead = false;
    int slot = 0;
};

// The tray: three pieces below the board and the drag piece. Picks up, drags, returns or lays
// down the drag piece, refills the tray as a queue, and tells alive from dead pieces.
class BlockControl : public Behaviour {
  public:
    const BlockData* blockData = nullptr;
    std::array<Block*, 3> startBlocks{};
    Block* moveBlock = nullptr;
    Block::CellPrefab cellPrefab;
    std::vector<const Sprite*> cellSprites;
    int pickupBlockId = 0;
    // The board the tray tests against and lays pieces onto.
    GridController* board = nullptr;
    // Whether the first-run tutorial is on (empty: it is not).
    std::function<bool()> inTutorial;

    // Moments the tray announces (multicast, in the order attached; none attached: nothing).
    struct Hooks {
        // A loaded saved game holds no usable piece: a new game must start.
        Notification<> newGame;
        Notification<const std::string&> playCue;
        // Whether the one piece left that fits is being shown on the board.
        Notification<bool> hint;
        // No piece in the tray fits anywhere.
        Notification<> noPlacementLeft;
    };
    Hooks hooks;

    GridController* grid() const { return board; }

    void SetupBlockCells();
    // The saved pieces, by their places in the tray.
    void LoadStartBlocks(const std::array<SavedPiece, 3>& saved);

    void CreateStartBlocks(int score);
    void CreateStartBlocksAfterTutorial(int score);
    void RestartGame(int score);
    void ResetAndCreateNewStartBlocks();
    void CheckAndCreateNewBlock(int score);

    const BlockInfo* GetBlockInfoByType(BlockType type) const;
    const Sprite* GetCellSprite(int color) const;
    const Sprite* GetPickupBlockSprite() const;

    bool PickupBlock(const Vec3& mousePos);
    void MoveBlockToPickupPoint(const Vec3& mousePos);
    void MoveBlock(float x, float y);
    void ConfigMoveBlock();
    void ResetBlockPosition(bool isClear);

    bool IsGameOver();

    // The tutorial's fixed pieces.
    void Tutorial(int numb);
    void CreateBlockTutorial(int type, int id, int color);

    // Which slot a touch at this world point would pick up: 0, 1, 2, or -1 outside the areas.
    static int SlotAt(const Vec3& mousePos);
    // The middle of a slot's pick-up area.
    static Vec3 PickupAreaCentre(int slot);

    Routine MoveBlockToPickupPointRoutine(Vec3 mousePos);
    Routine MoveBlockToPutdownPosition();
    Routine ResetBlockPositionRoutine(Vec3 target);

    static constexpr float kDragScale = 1.895652f;
    static constexpr float kDragOffsetX = 0.872f;
    static constexpr float kDragOffsetY = 0.5f;
};

} // namespace kb
