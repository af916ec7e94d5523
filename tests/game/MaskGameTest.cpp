// The mask game `simulate` plays on, against the gameplay scene it stands for: the bot's whole
// games played on both, the scene's through a finger's drags, compared drop by drop.
#include "pieces/MaskGame.h"
#include "app/harness/Bot.h"
#include "engine/Random.h"
#include "support/SceneFixture.h"

#include <string>

namespace kb::test {
namespace {

class MaskGameAgainstScene : public SceneFixture {
  protected:
    // Where the scene's board, tray, score, hint and game state stand apart from the mask
    // game's; empty when they agree.
    std::string Difference(const MaskGame& fast) {
        for (int i = 0; i < 100; ++i) {
            const GridUnit* g = grid().At(i % 10, i / 10);
            if (g->filled() != fast.board().IsFilled(i)) {
                return "square " + std::to_string(i);
            }
            if (g->filled() &&
                g->cell->colorId != fast.board().colors[static_cast<std::size_t>(i)]) {
                return "colour of square " + std::to_string(i);
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const Block* b = tray().startBlocks[i];
            const MaskGame::Piece& p = fast.tray()[i];
            if (b->blInfo->type != p.info->type || b->ColorId != p.color || b->Id != p.slot ||
                b->isDeath != p.dead) {
                return "tray piece " + std::to_string(i);
            }
        }
        if (game().Score() != fast.score()) {
            return "score";
        }
        if (game().isHint != fast.hint()) {
            return "hint";
        }
        if ((game().gameState() == GameState::GAMEOVER) != fast.over()) {
            return "game over";
        }
        return {};
    }
};

TEST_F(MaskGameAgainstScene, TheBotsWholeGamesGoTheSameWayDropByDrop) {
    // The session's seed deals the first game; each next game starts on the same scene from a
    // seed of its own, as simulate starts them.
    const std::uint64_t first = 11;
    const std::uint64_t next[] = {5, 2027, 0x9E3779B97F4A7C15ull};
    StartGame(first);
    MaskGame fast(Session().app().catalogue());
    fast.NewGame(first);
    ASSERT_EQ(Difference(fast), "");
    for (std::size_t g = 0; g <= std::size(next); ++g) {
        SCOPED_TRACE("game " + std::to_string(g));
        int drops = 0, sceneLines = 0, fastLines = 0;
        while (!fast.over()) {
            BotTray view;
            for (std::size_t i = 0; i < 3; ++i) {
                view.readings[i] = &fast.tray()[i].reading();
                view.fits[i] = fast.tray()[i].fits;
            }
            const BotMove move = ChooseMove(fast.board().filled, view);
            ASSERT_GE(move.piece, 0);
            const int slot = fast.tray()[static_cast<std::size_t>(move.piece)].slot;
            ASSERT_TRUE(fast.Drop(move.piece, move.anchor));
            Run("drag " + std::to_string(slot) + " " + std::to_string(move.anchor % 10) + " " +
                std::to_string(move.anchor / 10));
            ++drops;
            sceneLines += grid().gain;
            fastLines += fast.lines();
            ASSERT_EQ(Difference(fast), "") << "drop " << drops;
        }
        EXPECT_EQ(sceneLines, fastLines);
        EXPECT_GT(drops, 50); // whole games, not a move or two
        if (g == std::size(next)) {
            break;
        }
        // The game-over sequence would draw from the next game's stream; nothing is shown.
        world().EndRoutines();
        Random::Seed(next[g]);
        game().OnRestartGame(false);
        fast.NewGame(next[g]);
        Run("wait 1.2");
        ASSERT_EQ(Difference(fast), "");
    }
}

} // namespace
} // namespace kb::test
