#pragma once
#include "board/GlobalValuables.h"

#include <vector>

namespace kb {

// The five fixed steps of the first-run tutorial: the piece, where it goes, and the board
// laid out around its targets.
struct TutorialStep {
    BlockType type;
    int slot;
    int color;
    int hand; // the hand's animator state "Tut_0" + hand
    struct Square {
        int x, y;
    };
    std::vector<Square> targets;
};

const std::vector<TutorialStep>& TutorialSteps();

// What a step does to one square: fill it with a colour (-1: leave it), unlock it, make it a
// target.
struct TutorialSquare {
    int color = -1;
    bool unlocked = false;
    bool target = false;
};
TutorialSquare TutorialLayout(int step, int x, int y);

} // namespace kb
