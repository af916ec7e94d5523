/*
 * Checks the stored `data` record in both directions: what a played game leaves in it, and what
 * the scene makes of a record put there. Tests of the first kind drag, pause, save or relaunch and
 * read the text back through DataSaveModule::FromJson. The others fill a DataSaveModule or write
 * the text by hand and store it with a `kv set` script line. Those lines must come before the
 * frame that starts the scene, or after them a `relaunch` is needed, because the record is read at
 * that point.
 */
#include "support/SceneFixture.h"

namespace kb::test {
namespace {

class GameSave : public SceneFixture {};

TEST_F(GameSave, PlayedGameSurvivesAPauseAndAKill) {
    StartGame(11);
    Run("drag 0 1 1\nwait 0.5\ndrag 1 6 6\nwait 0.5");
    ASSERT_GT(game().Score(), 0);
    const int score = game().Score();
    std::vector<std::string> board;
    // A hidden cell is written as "." so that its colour, which has no meaning while the square is
    // empty, takes no part in the comparison. Index i is x + 10·y: 66 is square (6, 6).
    for (int i = 0; i < 100; ++i) {
        const Cell* c = grid().At(i % 10, i / 10)->cell;
        board.push_back(c->state == CellState::Show ? std::to_string(c->colorId) : ".");
    }
    struct Piece {
        BlockType type;
        int color, id;
        // EXPECT_EQ below needs an equality; the defaulted one compares type, colour and slot.
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    for (const Block* b : tray().startBlocks) {
        pieces.push_back({b->blInfo->type, b->ColorId, b->Id});
    }
    Run("app pause\nrelaunch\nframes 1");
    EXPECT_EQ(game().Score(), score);
    // The count is 1 after this relaunch and 2 after the one that ends the test: each relaunch
    // adds one.
    EXPECT_EQ(records().dataSave->openGameCount, 1);
    for (int i = 0; i < 100; ++i) {
        const Cell* c = grid().At(i % 10, i / 10)->cell;
        EXPECT_EQ(c->state == CellState::Show ? std::to_string(c->colorId) : ".",
                  board[static_cast<std::size_t>(i)])
            << "square " << i % 10 << "," << i / 10;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Block* b = tray().startBlocks[i];
        EXPECT_EQ((Piece{b->blInfo->type, b->ColorId, b->Id}), pieces[i]);
    }
    // The square entries are X + 10·Y.
    const std::string text = session_->app().store()->GetString("data");
    auto saved = DataSaveModule::FromJson(text);
    ASSERT_TRUE(saved);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(saved->gridInfos[static_cast<std::size_t>(i)].isFilled,
                  board[static_cast<std::size_t>(i)] == "." ? 0 : 1);
    }

    // Without a pause too: a drop is committed with its frame, the launch count with it.
    Run("wait 1.2\ndrag 2 8 1");
    const int dropped = game().Score();
    // A refused drop would leave the score as it was, and the comparison after the relaunch would
    // then pass without showing that the drop was saved.
    ASSERT_GT(dropped, score) << "the drop was placed";
    Run("relaunch\nframes 1");
    EXPECT_EQ(game().Score(), dropped);
    EXPECT_EQ(records().dataSave->openGameCount, 2);
}

TEST_F(GameSave, SaveDuringGameOverStoresScoreZeroAndTheBest) {
    StartGame();
    game().SetScore(77);
    // The state is set by hand on a board that is still playable, so the zero score in the record
    // follows from the state alone.
    game().SetGameState(GameState::GAMEOVER);
    Run("app pause");
    auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->score, 0);
    EXPECT_EQ(saved->bestScore, 77);
}

// A drop's save is taken as the drop scores, before the top bar's count-up has raised the best
// to the new score: the saved best is the one the count-up ends on, never below the score.
TEST_F(GameSave, SaveDuringTheScoresCountUpStoresTheBestItEndsOn) {
    StartGame();
    game().best = 40;
    game().SetScore(75);
    ASSERT_LT(game().best, 75) << "the count-up has not reached the best yet";
    // No frame runs between SetScore and this save, so the record has to take the larger of 40 and
    // 75 for its best.
    records().SaveData();
    auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->score, 75);
    EXPECT_EQ(saved->bestScore, 75);
}

TEST_F(GameSave, UnreadableRecordIsKeptAndTheGameStartsFresh) {
    Session();
    // The stored value runs to the end of the script line, spaces included, as the kept copy
    // shows.
    Run("kv set tutorial int 1\nkv set data string {not json at all\nframes 1\nstate");
    EXPECT_EQ(session_->app().store()->GetString(DataLoader::kUnreadableKey), "{not json at all");
    EXPECT_EQ(game().Score(), 0);
    int lines = 0;
    for (const auto& l : Log::Lines()) {
        lines += l.find("unreadable") != std::string::npos;
    }
    EXPECT_EQ(lines, 1) << testing::PrintToString(Log::Lines());
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(b->isAvailable); // a new game was dealt
    }
}

TEST_F(GameSave, ValuesTheGameCannotUseAreTakenAsEmpty) {
    DataSaveModule d;
    d.score = 5;
    // A square entry is colour, filled, locked, and entries 0 to 2 are squares (0, 0), (1, 0) and
    // (2, 0). A tray entry is colour, type, active, dead, slot.
    d.gridInfos[0] = {3, 1, 0};        // fine
    d.gridInfos[1] = {12, 1, 0};       // no such colour
    d.gridInfos[2] = {-1, 1, 1};       // no such colour, locked stays
    d.blockInfo[0] = {2, 40, 1, 0, 0}; // no such type
    d.blockInfo[1] = {1, 10, 1, 0, 7}; // no such slot
    d.blockInfo[2] = {1, 10, 1, 0, 2}; // fine
    Session();
    Run("kv set tutorial int 1\nkv set data string " + d.ToJson() + "\nframes 1");
    EXPECT_EQ(game().Score(), 5);
    EXPECT_EQ(grid().At(0, 0)->cell->state, CellState::Show);
    EXPECT_EQ(grid().At(1, 0)->cell->state, CellState::Hide);
    EXPECT_EQ(grid().At(2, 0)->cell->state, CellState::Hide);
    EXPECT_FALSE(grid().At(2, 0)->isLocked) << "only the tutorial locks squares";
    // One usable piece is enough to go on with the saved game: the score of 5 stays, and the two
    // unusable pieces are left empty instead of being dealt anew.
    EXPECT_FALSE(tray().startBlocks[0]->isAvailable);
    EXPECT_FALSE(tray().startBlocks[1]->isAvailable);
    EXPECT_TRUE(tray().startBlocks[2]->isAvailable);

    // A colour the sprite table lacks: with no other usable piece a new game starts at 0.
    d.blockInfo = std::vector<DataSaveModule::BlockDataSave>(3);
    d.blockInfo[0] = {9, 10, 1, 0, 0};
    Run("kv set data string " + d.ToJson() + "\nrelaunch\nframes 1");
    EXPECT_EQ(game().Score(), 0);
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(b->isAvailable);
        ASSERT_NE(b->blInfo, nullptr);
    }

    // Arrays of the wrong length.
    Run("kv set data string "
        "{\"score\":3,\"gridInfos\":[{\"isFilled\":1,\"color\":2}],\"blockInfo\":[{\"active\":1,"
        "\"blockType\":10,\"blockColor\":1,\"Id\":0}]}\nrelaunch\nframes 1");
    EXPECT_EQ(game().Score(), 3);
    EXPECT_EQ(grid().At(0, 0)->cell->state, CellState::Show);
    EXPECT_TRUE(tray().startBlocks[0]->isAvailable);
    EXPECT_EQ(tray().startBlocks[0]->blInfo->type, BlockType::One);
    EXPECT_FALSE(tray().startBlocks[1]->isAvailable);
    EXPECT_FALSE(tray().startBlocks[2]->isAvailable);
}

TEST_F(GameSave, FinishedTutorialWithoutItsKeyRestoresTheTray) {
    DataSaveModule d;
    d.tutStep = 7;
    d.score = 20;
    d.blockInfo[0] = {1, 10, 1, 0, 0};
    d.blockInfo[1] = {2, 15, 1, 0, 1};
    d.blockInfo[2] = {3, 11, 1, 0, 2};
    Session();
    // The tutorial key is left out of this script: step 7 in the record has to be enough to end
    // the tutorial and write the key. The score of 20 and the RowTwo show that the saved tray was
    // restored and no new game dealt.
    Run("kv set data string " + d.ToJson() + "\nframes 1");
    EXPECT_TRUE(session_->app().store()->HasKey(GameManager::kTutorialKey));
    EXPECT_FALSE(game().isTutorial);
    EXPECT_EQ(game().tutNumb, 10);
    EXPECT_EQ(game().Score(), 20);
    EXPECT_EQ(tray().startBlocks[1]->blInfo->type, BlockType::RowTwo);
}

TEST_F(GameSave, SceneStartedBeforeTheRecordWasLoadedLoadsIt) {
    DataSaveModule d;
    d.score = 9;
    d.bestScore = 30;
    d.blockInfo[0] = {1, 10, 1, 0, 0};
    Session();
    Run("kv set tutorial int 1\nkv set data string " + d.ToJson() + "\nstate");
    // The record is dropped before the script has asked for a frame, so the scene's first frame
    // finds none in memory and has to read the stored text again.
    records().dataSave.reset();
    Run("frames 1");
    EXPECT_EQ(game().Score(), 9);
    EXPECT_EQ(game().best, 30);
}

} // namespace
} // namespace kb::test
