/*
 * Plays a whole seeded game through the same drag commands a scene test uses, choosing random
 * legal drops until no piece fits. After each drop it checks that the score rose and that the grid
 * and tray are back in a resting state. At the end it checks the game-over state, the stored count
 * and the best score.
 */
#include "support/SceneFixture.h"

#include <random>

namespace kb::test {
namespace {

class GameFullGame : public SceneFixture {
  protected:
    // Checks what must hold between two drops.
    void CheckInvariants(int drop) {
        SCOPED_TRACE("after drop " + std::to_string(drop));
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                const GridUnit* g = grid().At(x, y);
                ASSERT_FALSE(g->cell->isCheck || g->cell->isHint || g->isPaint || g->isDestroy ||
                             g->isVertical || g->isHorizontal)
                    << "marks left on square " << x << "," << y;
                if (g->filled()) {
                    ASSERT_EQ(g->cell->spriteRenderer->color, GlobalValuables::whiteColor)
                        << x << "," << y;
                }
            }
        }
        // Each piece sets the bit of its slot, so Ids 0, 1 and 2 give 0b111. A duplicate Id leaves
        // a bit unset and fails the check below.
        int ids = 0, picked = 0;
        for (const Block* b : tray().startBlocks) {
            ids |= 1 << b->Id;
            picked += b->isPickup;
            if (b->isAvailable) {
                ASSERT_NE(b->blInfo, nullptr);
                // The stored flag must match a fresh test against the current grid, since a drop
                // can change whether a waiting piece fits.
                ASSERT_EQ(b->isDeath, grid().IsDeathBlock(*b->blInfo, b->isReverse))
                    << "piece " << b->Id << " " << BlockTypeName(b->blInfo->type);
            }
        }
        ASSERT_EQ(ids, 0b111) << "each slot held by one piece";
        ASSERT_EQ(picked, 0);
        ASSERT_FALSE(game().isPickingBlock);
    }
};

TEST_F(GameFullGame, SeededGamePlayedByTouchesReachesGameOver) {
    StartGame(2024);
    std::mt19937 bot(7);
    int lastScore = game().Score();
    int drops = 0;
    // The limit ends a game that never finishes; the game-over check after the loop then fails.
    for (; drops < 500 && game().gameState() == GameState::PLAY; ++drops) {
        struct Move {
            int slot, x, y;
        };
        std::vector<Move> moves;
        for (const Block* b : tray().startBlocks) {
            // Used pieces and those that fit nowhere offer no moves, so in PLAY at least one other
            // piece must remain.
            if (!b->isAvailable || b->isDeath) {
                continue;
            }
            for (int x = 0; x < 10; ++x) {
                for (int y = 0; y < 10; ++y) {
                    if (grid().IsCanPutDownGrid(grid().At(x, y), *b->blInfo, b->isReverse)) {
                        moves.push_back({b->Id, x, y});
                    }
                }
            }
        }
        ASSERT_FALSE(moves.empty()) << "in PLAY some piece must fit";
        // The standard fixes the output of mt19937, so the plain remainder picks the same moves on
        // every platform for the same lists.
        const Move m = moves[bot() % moves.size()];
        const std::string cmd = "drag " + std::to_string(m.slot) + " " + std::to_string(m.x) + " " +
                                std::to_string(m.y);
        Run(cmd + "\nwait 0.1");
        ASSERT_GT(game().Score(), lastScore) << "the drop was placed: " << cmd;
        lastScore = game().Score();
        CheckInvariants(drops);
        // A failed ASSERT only leaves CheckInvariants, so the test has to stop itself here.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    EXPECT_EQ(game().gameState(), GameState::GAMEOVER);
    EXPECT_GT(drops, 5);
    // The game may end only when each piece left in the tray fits nowhere.
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(!b->isAvailable || b->isDeath);
    }
    EXPECT_EQ(session_->app().store()->GetInt(Game::kGameoverCountKey), 1);
    EXPECT_EQ(game().best, game().Score());
}

} // namespace
} // namespace kb::test
