#pragma once
#include "board/BoardCore.h"
#include "engine/Math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kb {

enum class GameState : std::int32_t { PLAY = 0, HINT = 1, PAUSE = 2, GAMEOVER = 3 };

enum class CellState : std::int32_t { Show = 0, Hide = 1, Hint = 2 };

enum class BlockType : std::int32_t {
    L3_rightdown = 0,
    L3_rightup,
    L3_leftup,
    L3_leftdown,
    L5_leftdown,
    L5_leftup,
    L5_rightup,
    L5_rightdown,
    NineSquare,
    FourSquare,
    One,
    ColTwo,
    ColThree,
    ColFour,
    ColFive,
    RowTwo,
    RowThree,
    RowFour,
    RowFive,
    L4_rightdown,
    L4_rightup,
    L4_leftup,
    L4_leftdown,
    T4_up,
    T4_down,
    T4_right,
    T4_left,
    Z4_up,
    Z4_down,
    Z4_left,
    Z4_right,
    Rectangle_horizontal,
    Rectangle_vertical,
};
constexpr int kBlockTypeCount = 33;

// The name of a piece type as written in content and state lines; empty for a value out of range.
const char* BlockTypeName(BlockType t);
// The type of that name, or -1.
int BlockTypeFromName(const std::string& name);

// The shape of one piece type: 25 entries, entry n is frame cell (n mod 5, n div 5).
struct BlockInfo {
    BlockType type = BlockType::One;
    std::vector<bool> grid;
    // Both readings as per-anchor masks, made when the catalogue loads (BuildMasks); a shape
    // put together without them is turned into masks where it is used.
    std::shared_ptr<const ShapeMasks> masks;

    BlockInfo() = default;
    BlockInfo(BlockType t, std::vector<bool> frame) : type(t), grid(std::move(frame)) {}
    void BuildMasks() {
        ShapeMasks m{AnchorMasks::Build(grid, false), AnchorMasks::Build(grid, true)};
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < 5; ++x) {
                for (int y = 0; y < 5; ++y) {
                    if (Has(x, y, r == 1)) {
                        m.frameCells[static_cast<std::size_t>(r)] |= 1u << (5 * x + y);
                    }
                }
            }
        }
        masks = std::make_shared<const ShapeMasks>(m);
    }

    // Whether frame cell (x, y) belongs to the shape, read plainly or transposed.
    bool Has(int x, int y, bool isReverse) const {
        const int n = isReverse ? 5 * x + y : x + 5 * y;
        return n >= 0 && n < static_cast<int>(grid.size()) && grid[static_cast<std::size_t>(n)];
    }
};

struct GlobalValuables {
    static constexpr int maxBlockUnit = 5;
    static constexpr int matchPoint = 10;
    static constexpr int ON = 0;
    static constexpr int OFF = 1;

    static constexpr float putDownTime = 0.2f;
    static constexpr float newBlockEffectTime = 0.25f;
    static constexpr float waitTime = 0.05f;
    static constexpr float fadeTime = 0.3f;
    static constexpr float moveBlockTime = 0.1f;
    static constexpr float shuffleTime = 0.1f;
    static constexpr float shuffleTurn = 0.05f;
    static constexpr float gainTime = 0.07f;
    static constexpr float loseEffect = 0.4f;

    static constexpr Color whiteColor{1, 1, 1, 1};
    static constexpr Color clearColor{0, 0, 0, 0};
    static constexpr Color hideColor{1, 1, 1, 0};
    static constexpr Color hintColor{1, 1, 1, 0.6f};

    static inline const std::string soundCount = "soundcount";
    static inline const std::string bestscore = "bestscore";
    static inline const std::string background = "background";
    // The sound cues' names, all in one table: a cue named by one of these strings is known
    // by its place in the table (CueOf), so a sound player can find its clip once instead of
    // at every play.
    static constexpr int kCueCount = 10;
    static inline const std::array<std::string, kCueCount> cueNames = {
        "selectblock", "place",     "explode", "click",      "gameover",
        "newrecord",   "startgame", "invalid", "scorecount", "newblock"};
    static inline const std::string& selectblock = cueNames[0];
    static inline const std::string& place = cueNames[1];
    static inline const std::string& explode = cueNames[2];
    static inline const std::string& click = cueNames[3];
    static inline const std::string& gameover = cueNames[4];
    static inline const std::string& newrecord = cueNames[5];
    static inline const std::string& startgame = cueNames[6];
    static inline const std::string& invalid = cueNames[7];
    static inline const std::string& scorecount = cueNames[8];
    static inline const std::string& newblock = cueNames[9];
    static constexpr int kSelectblockCue = 0;

    // The place in cueNames of a name that is one of its strings (the very string, not one
    // with the same text); -1 for any other.
    static int CueOf(const std::string& name) {
        const std::less<const std::string*> before;
        const std::string* first = cueNames.data();
        if (before(&name, first) || !before(&name, first + kCueCount)) {
            return -1;
        }
        return static_cast<int>(&name - first);
    }
};

} // namespace kb
