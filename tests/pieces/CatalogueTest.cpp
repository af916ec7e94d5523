// The catalogue the program loads: every shape in order, each drawn around its anchor.
#include "app/App.h"
#include "pieces/BlockData.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(PiecesCatalogue, AuthoredCatalogueHasEveryShapeInOrderAroundItsAnchor) {
    std::string error;
    // Goes through the app's own loader and content folder, so a wrong path or a failed load shows
    // up here as well as a wrong shape.
    auto data = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    ASSERT_TRUE(data) << error;
    // Must hold before the lookups below, which use enum values as indexes into blockInfos.
    ASSERT_EQ(data->blockInfos.size(), static_cast<std::size_t>(kBlockTypeCount));
    struct Expect {
        BlockType type;
        int cells, width, height;
    };
    const Expect expected[] = {
        {BlockType::L3_rightdown, 3, 2, 2},
        {BlockType::L5_leftup, 5, 3, 3},
        {BlockType::NineSquare, 9, 3, 3},
        {BlockType::FourSquare, 4, 2, 2},
        {BlockType::One, 1, 1, 1},
        {BlockType::ColFive, 5, 1, 5},
        {BlockType::RowFour, 4, 4, 1},
        {BlockType::T4_up, 4, 3, 2},
        {BlockType::Z4_left, 4, 2, 3},
        {BlockType::L4_rightdown, 4, 2, 3},
        {BlockType::Rectangle_horizontal, 6, 3, 2},
        {BlockType::Rectangle_vertical, 6, 2, 3},
    };
    for (std::size_t i = 0; i < data->blockInfos.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(data->blockInfos[i].type), i);
    }
    for (const Expect& e : expected) {
        const BlockInfo& info = data->blockInfos[static_cast<std::size_t>(e.type)];
        // Starting values lie outside the 5 by 5 grid. For ColFive, x stays at one column and y
        // spans 0 to 4, giving width 1 and height 4 - 0 + 1 = 5.
        int cells = 0, minX = 5, maxX = -1, minY = 5, maxY = -1;
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                if (info.Has(x, y, false)) {
                    ++cells;
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            }
        }
        EXPECT_EQ(cells, e.cells) << BlockTypeName(e.type);
        EXPECT_EQ(maxX - minX + 1, e.width) << BlockTypeName(e.type);
        EXPECT_EQ(maxY - minY + 1, e.height) << BlockTypeName(e.type);
    }
    // The L and T names say where the arms point from the corner or stem.
    const BlockInfo& rightDown =
        data->blockInfos[static_cast<std::size_t>(BlockType::L3_rightdown)];
    // With the corner at (2, 2), the arms reach x = 3 for right and y = 1 for down, so y grows
    // upwards.
    EXPECT_TRUE(rightDown.Has(2, 2, false) && rightDown.Has(3, 2, false) &&
                rightDown.Has(2, 1, false));
    const BlockInfo& tUp = data->blockInfos[static_cast<std::size_t>(BlockType::T4_up)];
    EXPECT_TRUE(tUp.Has(2, 3, false) && !tUp.Has(2, 1, false));
    // At least two bands are needed for the loop below to compare anything; it then requires each
    // limit to be strictly higher than the one before.
    ASSERT_GE(data->levels.size(), 2u);
    for (std::size_t i = 1; i < data->levels.size(); ++i) {
        EXPECT_LT(data->levels[i - 1].maxScore, data->levels[i].maxScore);
    }
}

} // namespace
} // namespace kb
