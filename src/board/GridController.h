#pragma once
#include "board/GlobalValuables.h"
#include "board/GridUnit.h"
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/Notification.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kb {

class ScoreEffect;

// The 10 × 10 board: finding the square under a point, the fit test, the landing preview with
// its line repaint, placing, the hint, and the clearing of completed lines.
class GridController : public Behaviour {
  public:
    static constexpr int maxX = 10;
    static constexpr int maxY = 10;

    std::array<std::array<GridUnit*, maxY>, maxX> grids{};
    Animator* handAnim = nullptr;
    ScoreEffect* scoreEffect = nullptr;
    // The square template: builds one square under the given parent.
    std::function<GridUnit*(Node* parent)> gridPrefab;
    GridUnit* putDownGrid = nullptr;
    // The one holder of the board's state as the rules see it: every square's presence, colour
    // and lock. The squares are views of it, and the fit tests and line checks read only it.
    BoardCore core;
    // The lines the last drop cleared, and whether it cleared any.
    int gain = 0;
    bool isMatched = false;
    std::vector<GridUnit*> matchedGrids;
    bool isDestroy = false;

    // What later parts of the game supply to the board. The two lookups answer a question, so
    // each has one provider (setting it again replaces it); empty, the stated default holds.
    struct SavedSquare {
        int color = 0;
        int filled = 0;
        int locked = 0;
    };
    struct DragLook {
        const Sprite* sprite = nullptr;
        int colorId = 0;
    };
    std::function<SavedSquare(int x, int y)> savedSquareLookup; // empty: empty and unlocked
    std::function<DragLook()> dragLook;                         // empty: no sprite, colour 0
    // A cell's sprite by colour id (the tray's); empty: the world's sprites "cell0" … "cell7".
    std::function<const Sprite*(int color)> cellSprite;
    const Sprite* CellSpriteOf(int color) const;

    // Moments the board announces. Each is multicast: handlers run synchronously in the order
    // attached, and with none attached nothing happens.
    struct Hooks {
        Notification<int, GridUnit*> piecePlaced; // cells placed, the target square
        Notification<> hintWithdrawn;
        // Where the clearing adds its points and plays its cue.
        Notification<int> addScore;
        Notification<const std::string&> playCue;
        // The number of lines each clearing drop completed, raised once its floating number is
        // in place.
        Notification<int> linesCleared;
        // The game-over sequence: every filled square has had its effect (the game-over look
        // belongs here), then, a moment later, the sequence is over.
        Notification<> gameOverLook;
        Notification<> gameOverShown;
    };
    Hooks hooks;

    void CreateGrid();
    GridUnit* FindPutDownPoint(const Vec3& pos);
    bool CheckPutDownPoint(GridUnit* grid, const BlockInfo& blockInfo, bool isReverse, bool isHint);
    bool IsCanPutDownGrid(const GridUnit* grid, const BlockInfo& blInfo, bool isReverse) const;
    bool IsDeathBlock(const BlockInfo& blInfo, bool isReverse) const;
    bool ShowHint(const BlockInfo& blInfo, bool isReverse);
    void ResetHintGrid();
    void ResetCellsColor();
    void ClearHintState();
    void ActiveCells();
    Vec3 GetPutDownGridPosition() const;

    // Line clearing and scoring of one drop.
    void OnPiecePlaced(int count, GridUnit* target);
    void DestroyCells();
    bool CheckMatch(GridUnit* grid);
    void DestroyHorizontal(int X, int Y);
    void DestroyVertical(int X, int Y);
    void GainScore();
    void ClearDestroyState();

    GridUnit* At(int x, int y) const {
        return x >= 0 && x < maxX && y >= 0 && y < maxY
                   ? grids[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]
                   : nullptr;
    }
    bool built() const { return grids[0][0] != nullptr; }

    // The restart wave and the game-over sequence.
    void RestartGame();
    Routine RestartGameRoutine();
    void DeactivateGrids();
    void GameOverEffect();
    Routine GameoverEffectRoutine();

    // The first-run tutorial's use of the board.
    void PracticeTutorial(int tutNumb);
    void EnableHandAnim(int tutNumb);
    void HighlightTutorial(int order);
    void ResetGridAfterTutorial();
    void ResetLockedGrids();
    bool AnyLocked() const;

  private:
    // The anchor masks of a shape's reading; a shape made without its masks is turned into
    // masks in scratch.
    static const AnchorMasks& ReadingOf(const BlockInfo& info, bool isReverse,
                                        std::unique_ptr<AnchorMasks>& scratch);
    void ClearDestroyStateOf(Mask100 squares);
    // Square by its bit in the core's masks; the masks hold no bit outside the board.
    GridUnit* AtIndex(int index) const { return byIndex_[static_cast<std::size_t>(index)]; }
    std::array<GridUnit*, maxX * maxY> byIndex_{};
    // The squares the last placed piece covers, until its clearing is done.
    Mask100 placed_ = 0;
    // The squares the landing preview marked as hints.
    Mask100 hinted_ = 0;
    // The squares the line repaint gave the dragged piece's sprite; the repaint's undoing
    // (`ResetCellsColor`) looks only at them.
    Mask100 painted_ = 0;
    void PaintCells();
    void CheckMatchToPaint(GridUnit* grid);
    void PaintHorizontal(int Y, const Sprite* sprite);
    void PaintVertical(int X, const Sprite* sprite);
    void MoveScoreEffect(GridUnit* square, int points);

    // A line's clears run in one routine rather than one per square: each square still waits
    // its own time from the moment the wave reached it, and its turn comes in the same frame
    // and order as a routine of its own would have given it.
    struct PendingClear {
        Cell* cell;
        float waitTime;
        std::uint32_t fillsAtClear; // a square filled again before its turn keeps its new cell
    };
    static constexpr std::size_t kMostClearsAWave = maxX > maxY ? maxX : maxY; // one line
    struct ClearWave {
        std::array<PendingClear, kMostClearsAWave> clears;
        std::size_t count = 0;
    };
    ClearWave wave_;
    void ClearInWave(GridUnit* square, float waitTime);
    void StartClearWave();
    Routine ClearWaveRoutine(const ClearWave& gathered);
    DragLook CurrentDragLook() const;
    int DragColorId() const;

    template <class F>
    void ForFootprint(int X, int Y, const BlockInfo& info, bool isReverse, F&& visit) const {
        for (int x = X - 2; x <= X + 2; ++x) {
            for (int y = Y - 2; y <= Y + 2; ++y) {
                if (info.Has(x - X + 2, y - Y + 2, isReverse)) {
                    visit(x, y);
                }
            }
        }
    }
};

} // namespace kb
