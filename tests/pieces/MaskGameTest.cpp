// The mask game's rules on their own: its deals and refills are the catalogue's draws from the
// game's stream, its drops score and clear as the board's masks say, and its tray's test marks
// dead pieces, the hint and the game over.
#include "pieces/MaskGame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kb {
namespace {

BlockData ShippedCatalogue() {
    std::string error;
    auto data = BlockData::Load(std::string(KB_CONTENT_DIR) + "/catalogue.json", error);
    EXPECT_TRUE(data) << error;
    return data ? std::move(*data) : BlockData{};
}

TEST(MaskGame, DealsScoresAndTestsTheTrayAsTheRulesSay) {
    struct Case {
        const char* name;
        std::vector<Level> bands; // none: as shipped
    };
    const std::vector<Case> cases = {
        {"the shipped bands", {}},
        // Weights past what the game keeps a table of are drawn as the catalogue draws them.
        {"heavy weights",
         {Level{
             100000,
             {{BlockType::One, 3000}, {BlockType::NineSquare, 1500}, {BlockType::RowFive, 900}}}}},
        // Weights of 0 still draw once, and give the first shape.
        {"weights of nothing", {Level{100000, {{BlockType::NineSquare, 0}, {BlockType::One, 0}}}}},
    };
    for (const Case& c : cases) {
        BlockData catalogue = ShippedCatalogue();
        if (!c.bands.empty()) {
            catalogue.levels = c.bands;
        }
        for (const std::uint64_t seed : {3ull, 99ull}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            MaskGame game(catalogue);
            game.NewGame(seed);
            RandomStream draws(seed);
            for (std::size_t i = 0; i < 3; ++i) {
                const MaskGame::Piece& p = game.tray()[i];
                EXPECT_EQ(p.info, &catalogue.GetRandomBlock(0, draws)) << i;
                EXPECT_EQ(p.color, draws.Range(0, 8)) << i;
                EXPECT_EQ(p.slot, static_cast<int>(i));
                EXPECT_FALSE(p.dead);
            }
            int drops = 0;
            while (!game.over() && drops < 1000) {
                // Turn by turn the first, second and third piece that fits, on its lowest anchor.
                int piece = drops % 3;
                while (game.tray()[static_cast<std::size_t>(piece)].fits == 0) {
                    piece = (piece + 1) % 3;
                }
                const MaskGame::Piece used = game.tray()[static_cast<std::size_t>(piece)];
                const int anchor = boardmask::Lowest(used.fits);
                // Somewhere it does not fit, the drop is refused and nothing changes.
                const Mask100 elsewhere = ~used.fits & boardmask::kAll;
                if (elsewhere) {
                    const MaskGame before = game;
                    ASSERT_FALSE(game.Drop(piece, boardmask::Lowest(elsewhere)));
                    ASSERT_EQ(game.board().filled, before.board().filled);
                    ASSERT_EQ(game.score(), before.score());
                }
                const Mask100 board = game.board().filled;
                const int score = game.score();
                const std::array<MaskGame::Piece, 3> tray = game.tray();
                ASSERT_TRUE(game.Drop(piece, anchor)) << "drop " << drops;
                ++drops;
                SCOPED_TRACE("drop " + std::to_string(drops));
                FullLines cleared;
                ASSERT_EQ(game.board().filled,
                          boardmask::PlaceAndClear(board, used.reading(), anchor, &cleared));
                const int lines = cleared.count();
                ASSERT_EQ(game.lines(), lines);
                ASSERT_EQ(game.score(),
                          score + used.reading().cellCount + 10 * lines * (lines + 1) / 2);
                // The used piece's slot closes up; the new piece comes in at slot 2.
                int usable = 0, lastFits = 0;
                for (std::size_t i = 0; i < 3; ++i) {
                    const MaskGame::Piece& p = game.tray()[i];
                    if (static_cast<int>(i) == piece) {
                        ASSERT_EQ(p.slot, 2);
                        ASSERT_EQ(p.info, &catalogue.GetRandomBlock(game.score(), draws));
                        ASSERT_EQ(p.color, draws.Range(0, 8));
                    } else {
                        ASSERT_EQ(p.info, tray[i].info);
                        ASSERT_EQ(p.slot, tray[i].slot - (tray[i].slot > used.slot ? 1 : 0));
                    }
                    BoardCore core;
                    core.filled = game.board().filled;
                    const Mask100 fits = core.FittingAnchors(p.reading());
                    ASSERT_EQ(p.fits, fits);
                    ASSERT_EQ(p.dead, fits == 0);
                    if (fits) {
                        ++usable;
                        lastFits = boardmask::Count(fits);
                    }
                }
                ASSERT_EQ(game.hint(), usable == 1 && lastFits == 1);
                ASSERT_EQ(game.over(), usable == 0);
            }
            EXPECT_TRUE(game.over()) << drops << " drops";
            EXPECT_GT(drops, 5);
        }
    }
}

} // namespace
} // namespace kb
