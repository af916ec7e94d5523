/*
 * Holds the tutorial's fixed steps in one table and works out, square by square, what a step does
 * to the board. Targets come from the table, while the filling around them is coded per step, so
 * moving a target means changing its surroundings too.
 */
#include "board/TutorialLayouts.h"

namespace kb {

const std::vector<TutorialStep>& TutorialSteps() {
    static const std::vector<TutorialStep> steps = {
        {BlockType::RowThree, 1, 0, 1, {{2, 3}, {3, 3}, {4, 3}}},
        {BlockType::ColFour, 1, 3, 2, {{4, 3}, {4, 4}, {4, 5}, {4, 6}}},
        {BlockType::RowThree, 0, 1, 3, {{0, 4}, {1, 4}, {2, 4}}},
        {BlockType::RowFour, 2, 3, 4, {{6, 4}, {7, 4}, {8, 4}, {9, 4}}},
        {BlockType::NineSquare,
         1,
         4,
         5,
         {{3, 3}, {3, 4}, {3, 5}, {4, 3}, {4, 4}, {4, 5}, {5, 3}, {5, 4}, {5, 5}}},
    };
    return steps;
}

TutorialSquare TutorialLayout(int step, int x, int y) {
    TutorialSquare sq;
    if (step < 0 || step >= static_cast<int>(TutorialSteps().size())) {
        return sq;
    }
    // Targets are tested first, so the fills below cannot colour a square the piece must land on.
    for (const auto& t : TutorialSteps()[static_cast<std::size_t>(step)].targets) {
        if (t.x == x && t.y == y) {
            sq.target = true;
            sq.unlocked = true;
            return sq;
        }
    }
    if (step == 0) {
        // Columns 2 to 4 are filled but for the target row, colour by row.
        static const int byRow[10] = {7, 7, 1, -1, 1, 3, 6, 1, 7, 7};
        if (x >= 2 && x <= 4) {
            // The row indexes the table unchecked, so y must be 0 to 9 here.
            sq.color = byRow[y];
            sq.unlocked = true;
        }
    } else if (step == 1) {
        // Rows 3 to 6 are filled but for the target column.
        if (y >= 3 && y <= 6) {
            sq.color = x < 4 ? 2 : (y == 3 || y == 5 ? 4 : 5);
            sq.unlocked = true;
        }
    } else {
        // The closing layout the last three steps build on.
        const bool sides = x <= 2 || x >= 6;
        const bool middle = x >= 3 && x <= 5;
        // These squares stay locked; only targets are unlocked. Once steps 2 and 3 have filled the
        // sides of row 4, step 4's nine squares complete rows 3 to 5.
        if (y == 3 && sides) {
            sq.color = 6;
        } else if (y == 5 && sides) {
            sq.color = 7;
        } else if (middle && y <= 2) {
            sq.color = 5;
        } else if (middle && y >= 6) {
            sq.color = 6;
        }
    }
    return sq;
}

} // namespace kb
