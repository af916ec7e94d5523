/*
 * Checks how a score leads to a block type and which catalogues are accepted. A score picks a
 * band, one random number is drawn against the sum of that band's weights, and the type it lands
 * on is looked up among the catalogue's shapes. Small catalogues built by hand pin down each of
 * these steps, with Random seeded wherever a draw is made. The last two tests load the authored
 * file and feed in broken JSON texts, which must each give no catalogue and an error message.
 */
#include "pieces/BlockData.h"
#include "engine/Random.h"

#include <gtest/gtest.h>
#include <map>

namespace kb {
namespace {

// The tally tests pass a maxScore of 0 because they hand the band straight to TypeForDraw, where
// no score is looked up.
Level Band(int maxScore, std::vector<Level::BlockRate> rates) {
    return Level{maxScore, std::move(rates)};
}

TEST(PiecesCatalogue, BandIsFirstWhoseMaxScoreIsAboveTheScore) {
    BlockData data;
    data.levels = {Band(100, {{BlockType::One, 1}}), Band(300, {{BlockType::RowTwo, 1}})};
    struct Case {
        int score;
        std::size_t band;
    };
    // maxScore is exclusive: 99 is still in band 0, but 100 is not below 100 and moves on to band
    // 1. No band lies above 300 or 5000, so those scores stay in the last one.
    for (const Case c :
         {Case{0, 0}, Case{99, 0}, Case{100, 1}, Case{299, 1}, Case{300, 1}, Case{5000, 1}}) {
        EXPECT_EQ(data.LevelIndex(c.score), c.band) << "score " << c.score;
    }
    // Each band here holds a single type, so the result shows which band was used, whatever number
    // is drawn.
    Random::Seed(4);
    EXPECT_EQ(data.GetBlockType(99), BlockType::One);
    EXPECT_EQ(data.GetBlockType(100), BlockType::RowTwo);
    EXPECT_EQ(data.GetBlockType(300), BlockType::RowTwo);
}

// Every draw value of a band, counted by the type it picks.
std::map<BlockType, int> Tally(const Level& level) {
    int sum = 0;
    for (const auto& r : level.blockRates) {
        sum += r.percent;
    }
    std::map<BlockType, int> tally;
    // A band that is empty or has only zero weights sums to 0, and the max still gives it the one
    // draw value 0.
    for (int a = 0; a < std::max(sum, 1); ++a) {
        ++tally[BlockData::TypeForDraw(level, a)];
    }
    return tally;
}

TEST(PiecesCatalogue, GreaterOrEqualRuleGivesTheFirstRateOneDrawMore) {
    // A type is picked while the running sum of weights is at least the draw. Of the draws 0 to
    // 99, One takes 0 to 50, which is 51 values, and RowTwo is left with 51 to 99, which is 49.
    auto even = Tally(Band(0, {{BlockType::One, 50}, {BlockType::RowTwo, 50}}));
    EXPECT_EQ(even[BlockType::One], 51);
    EXPECT_EQ(even[BlockType::RowTwo], 49);

    // Draw 0 already satisfies a running sum of 0, so a first rate of weight 0 still gets that one
    // draw.
    auto zeroFirst = Tally(Band(0, {{BlockType::One, 0}, {BlockType::RowTwo, 100}}));
    EXPECT_EQ(zeroFirst[BlockType::One], 1);
    EXPECT_EQ(zeroFirst[BlockType::RowTwo], 99);

    // A zero weight in the middle is never chosen.
    auto three =
        Tally(Band(0, {{BlockType::One, 10}, {BlockType::ColTwo, 0}, {BlockType::RowTwo, 10}}));
    // The draws run from 0 to 19. One takes 0 to 10; ColTwo's running sum is still 10, so no draw
    // is left for it; RowTwo takes 11 to 19.
    EXPECT_EQ(three[BlockType::One], 11);
    EXPECT_EQ(three.count(BlockType::ColTwo), 0u);
    EXPECT_EQ(three[BlockType::RowTwo], 9);
}

TEST(PiecesCatalogue, EmptyAndZeroBands) {
    BlockData data;
    data.blockInfos.push_back(BlockInfo{BlockType::L3_rightdown, std::vector<bool>(25, false)});
    data.levels = {Band(10, {}), Band(20, {{BlockType::NineSquare, 0}, {BlockType::RowTwo, 0}})};
    Random::Seed(9);
    // Score 0 falls in the band without rates, which gives One. Score 15 falls in the band of zero
    // weights, which gives its first type. Repeating the draws shows that neither answer depends
    // on the random number.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(data.GetBlockType(0), BlockType::One);
        EXPECT_EQ(data.GetBlockType(15), BlockType::NineSquare);
    }
    // A drawn type the catalogue has no shape for falls back to its first shape.
    EXPECT_EQ(data.GetRandomBlock(0).type, BlockType::L3_rightdown);
}

TEST(PiecesCatalogue, EachDrawUsesExactlyOneNumber) {
    BlockData data;
    data.levels = {Band(10, {}), Band(100, {{BlockType::One, 3}, {BlockType::RowTwo, 5}})};
    // Score 0 uses the empty band and 50 the weighted one. Even a band with nothing to choose from
    // must consume a number, or the later draws of a seeded game would shift.
    for (int score : {0, 50}) {
        Random::Seed(77);
        data.GetBlockType(score);
        // The number after one block draw must equal the second number of a fresh stream with the
        // same seed. Drawing none or two would leave the stream at another place.
        const auto next = Random::Next();
        Random::Seed(77);
        Random::Next();
        EXPECT_EQ(Random::Next(), next) << "score " << score;
    }
}

TEST(PiecesCatalogue, AuthoredCatalogueHasEveryShapeInOrderAroundItsAnchor) {
    std::string error;
    // The build's content folder (the program may be pointed elsewhere; the test reads its own).
    auto data = BlockData::Load(std::string(KB_CONTENT_DIR) + "/catalogue.json", error);
    ASSERT_TRUE(data) << error;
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
    // A shape's position must equal its type's enum value, since the checks below index blockInfos
    // by type.
    for (std::size_t i = 0; i < data->blockInfos.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(data->blockInfos[i].type), i);
    }
    for (const Expect& e : expected) {
        const BlockInfo& info = data->blockInfos[static_cast<std::size_t>(e.type)];
        // The minimums start above and the maximums below the grid's range of 0 to 4, so the first
        // filled cell sets all four.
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
    // This fixes the axes: the corner is at (2, 2), right is x + 1 and down is y - 1. The T's stem
    // cell at (2, 3) is therefore up.
    EXPECT_TRUE(rightDown.Has(2, 2, false) && rightDown.Has(3, 2, false) &&
                rightDown.Has(2, 1, false));
    const BlockInfo& tUp = data->blockInfos[static_cast<std::size_t>(BlockType::T4_up)];
    EXPECT_TRUE(tUp.Has(2, 3, false) && !tUp.Has(2, 1, false));
    ASSERT_GE(data->levels.size(), 2u);
    // Limits must rise strictly, because the first band above the score wins: a band whose limit
    // is no higher than the one before could not be reached by that search.
    for (std::size_t i = 1; i < data->levels.size(); ++i) {
        EXPECT_LT(data->levels[i - 1].maxScore, data->levels[i].maxScore);
    }
}

TEST(PiecesCatalogue, RejectsCataloguesTheGameCannotUse) {
    std::string error;
    // The first texts are not JSON, have no shapes, have four rows instead of five, or list RowTwo
    // alone with one cell. The last three keep the same shape and vary only the levels: none at
    // all, limits falling from 9 to 3, and a weight of -1.
    const char* bad[] = {
        "not json",
        R"({"blockInfos":[],"levels":[{"maxScore":1}]})",
        R"({"blockInfos":[{"type":"One","rows":[".....",".....","..#..","....."]}],"levels":[{"maxScore":1}]})",
        R"({"blockInfos":[{"type":"RowTwo","rows":[".....",".....","..#..",".....","....."]}],"levels":[{"maxScore":1}]})",
        R"({"blockInfos":[{"type":"L3_rightdown","rows":[".....",".....","..#..",".....","....."]}],"levels":[]})",
        R"({"blockInfos":[{"type":"L3_rightdown","rows":[".....",".....","..#..",".....","....."]}],"levels":[{"maxScore":9},{"maxScore":3}]})",
        R"({"blockInfos":[{"type":"L3_rightdown","rows":[".....",".....","..#..",".....","....."]}],"levels":[{"maxScore":9,"blockRates":[{"type":"One","percent":-1}]}]})",
    };
    for (const char* text : bad) {
        // Cleared each time so that a message left by the previous text cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(BlockData::FromJson(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
} // namespace kb
