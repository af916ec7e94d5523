#pragma once
// Saved games the tests start from, as the record's text.
#include "game/SavedRecord.h"

#include <cstddef>
#include <string>

namespace kb::test {

// A game one drop from its end: only single squares are free, none beside another, and the
// tray holds one single square and two 3 × 3 pieces, so the one drop ends the game.
inline std::string OneDropFromGameOver(int score, int best = 0) {
    DataSaveModule d;
    d.score = score;
    d.bestScore = best;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if ((x + y) % 3 != 0) {
                d.gridInfos[static_cast<std::size_t>(x + 10 * y)] = {2, 1, 0};
            }
        }
    }
    d.blockInfo[0] = {3, 10, 1, 0, 0}; // One
    d.blockInfo[1] = {4, 8, 1, 0, 1};  // NineSquare
    d.blockInfo[2] = {5, 8, 1, 0, 2};  // NineSquare
    return d.ToJson();
}

} // namespace kb::test
