/*
 * Translates piece types to their written names and back through one table, so both directions
 * agree.
 */
#include "board/GlobalValuables.h"

namespace kb {
namespace {
// An entry's place is the enum's number, so the two lists must keep the same order: entry 10,
// "One", is BlockType::One. A missing entry would leave a null pointer, which the name search
// would then compare with a string.
constexpr std::array<const char*, kBlockTypeCount> kNames = {
    "L3_rightdown",      "L3_rightup", "L3_leftup",   "L3_leftdown",
    "L5_leftdown",       "L5_leftup",  "L5_rightup",  "L5_rightdown",
    "NineSquare",        "FourSquare", "One",         "ColTwo",
    "ColThree",          "ColFour",    "ColFive",     "RowTwo",
    "RowThree",          "RowFour",    "RowFive",     "L4_rightdown",
    "L4_rightup",        "L4_leftup",  "L4_leftdown", "T4_up",
    "T4_down",           "T4_right",   "T4_left",     "Z4_up",
    "Z4_down",           "Z4_left",    "Z4_right",    "Rectangle_horizontal",
    "Rectangle_vertical"};
}

const char* BlockTypeName(BlockType t) {
    const auto i = static_cast<int>(t);
    return i >= 0 && i < kBlockTypeCount ? kNames[static_cast<std::size_t>(i)] : "";
}

int BlockTypeFromName(const std::string& name) {
    for (int i = 0; i < kBlockTypeCount; ++i) {
        if (name == kNames[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

} // namespace kb
