// Saves that a kill, a damaged record or a value at its limit must not break.
#include "support/SceneFixture.h"

#include <climits>
#include <set>

namespace kb::test {
namespace {

class NothingLost : public SceneFixture {
  protected:
    // Ends the game at once: the board full but for one square, no piece fitting it.
    void EndGame(int score) {
        FillAllBut({{0, 0}});
        game().SetScore(score);
        SetPiece(0, BlockType::RowTwo, 1, 0);
        SetPiece(1, BlockType::ColTwo, 2, 1);
        SetPiece(2, BlockType::NineSquare, 3, 2);
        ASSERT_TRUE(tray().IsGameOver());
    }
    std::unique_ptr<DataSaveModule> CommittedRecord() const {
        return DataSaveModule::FromJson(CommittedString(DataLoader::kKey));
    }
    int LockedSquares() {
        int n = 0;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                n += grid().At(x, y)->isLocked;
            }
        }
        return n;
    }
    int FilledSquares() {
        int n = 0;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                n += grid().At(x, y)->filled();
            }
        }
        return n;
    }
    std::vector<std::string> LogLinesWith(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : Log::Lines()) {
            if (l.find(part) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }
};

TEST_F(NothingLost, FinishedGameIsCommittedAtGameOverAndCountedOnce) {
    StartGame(3);
    Run("drag 0 4 4\nwait 0.5\napp pause\napp resume");
    ASSERT_GT(game().Score(), 0);
    const auto paused = CommittedRecord();
    ASSERT_TRUE(paused);
    ASSERT_GT(paused->score, 0);

    EndGame(500);
    // Killed at once, and again with the popup open: neither relaunch resumes the ended game.
    for (const char* before : {"frames 1", "wait 12"}) {
        SCOPED_TRACE(before);
        Run(before);
        const auto committed = CommittedRecord();
        ASSERT_TRUE(committed);
        EXPECT_EQ(committed->score, 0);
        EXPECT_EQ(committed->bestScore, 500);
        EXPECT_EQ(CommittedInt(Game::kGameoverCountKey), 1);
    }
    EXPECT_TRUE(game().GameoverPopupShown());
    EXPECT_EQ(CommittedRecord()->replayCount, 1) << "the popup's save is committed";

    Run("relaunch\nwait 1.2");
    EXPECT_EQ(game().Score(), 0);
    EXPECT_EQ(game().best, 500);
    EXPECT_EQ(game().gameState(), GameState::PLAY);
    EndGame(10);
    EXPECT_EQ(CommittedInt(Game::kGameoverCountKey), 2);
}

// In play the game ends inside a frame's step, and its commit waits for that frame's end: a kill
// after the frame (here: as soon as the drag's frames are over) finds the ended game committed.
TEST_F(NothingLost, AGameEndedByADragIsCommittedByTheEndOfItsFrame) {
    StartGame(3);
    // Four holes in two rows and two columns: the single cell fills one without completing a
    // line, and the two 3 × 3 pieces left fit nowhere.
    FillAllBut({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    game().SetScore(70);
    SetPiece(0, BlockType::One, 1, 0);
    SetPiece(1, BlockType::NineSquare, 2, 1);
    SetPiece(2, BlockType::NineSquare, 3, 2);
    Run("drag 0 1 1");
    ASSERT_EQ(game().gameState(), GameState::GAMEOVER);
    const auto committed = CommittedRecord();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->score, 0);
    EXPECT_EQ(committed->bestScore, 71);
    EXPECT_EQ(committed->gridInfos[1 + 10 * 1].isFilled, 1) << "the ended game's last piece";
    EXPECT_EQ(CommittedInt(Game::kGameoverCountKey), 1);
    Run("relaunch\nwait 1.2");
    EXPECT_EQ(game().gameState(), GameState::PLAY);
    EXPECT_EQ(game().Score(), 0);
    EXPECT_EQ(game().best, 71);
}

// Every drop that lands is committed with its frame, without a pause: the board, the tray and
// the score of the last one are what a kill right after it leaves. So is the tutorial's end.
TEST_F(NothingLost, EveryFinishedDropAndTheTutorialsEndAreCommittedWithTheirFrames) {
    Session(2);
    Run("wait 1.5\npress skip\nwait 1.5");
    ASSERT_FALSE(game().isTutorial);
    EXPECT_EQ(CommittedInt(GameManager::kTutorialKey), 1) << "the tutorial's end";
    ASSERT_TRUE(CommittedRecord());
    EXPECT_EQ(CommittedRecord()->tutStep, 10);
    EXPECT_EQ(CommittedRecord()->gridInfos[55].isLocked, 0) << "the game after it, with the key";
    int landed = 0;
    for (const char* drag : {"drag 0 2 2", "drag 0 7 7", "drag 0 2 7", "drag 0 7 2"}) {
        SCOPED_TRACE(drag);
        const int before = game().Score();
        Run(drag); // the drop's frame, and nothing after it
        if (game().Score() == before) {
            continue; // the piece did not fit there
        }
        ++landed;
        const auto committed = CommittedRecord();
        ASSERT_TRUE(committed);
        EXPECT_EQ(committed->score, game().Score());
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(committed->gridInfos[static_cast<std::size_t>(i)].isFilled == 1,
                      grid().At(i % 10, i / 10)->filled())
                << "square " << i;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const Block* b = tray().startBlocks[i];
            const auto& e = committed->blockInfo[i];
            EXPECT_EQ(e.active != 0, b->isAvailable && b->blInfo) << "piece " << i;
            if (e.active) {
                EXPECT_EQ(e.blockType, static_cast<int>(b->blInfo->type)) << "piece " << i;
                EXPECT_EQ(e.blockColor, b->ColorId) << "piece " << i;
            }
        }
    }
    ASSERT_GE(landed, 2);
    const int score = game().Score();
    Run("relaunch\nwait 1.2");
    EXPECT_EQ(game().Score(), score);
    EXPECT_FALSE(game().isTutorial);
}

TEST_F(NothingLost, SkippedTutorialThenGameOverRelaunchesAPlayableGame) {
    Session(2);
    Run("wait 1.5\napp pause\napp resume");
    ASSERT_TRUE(game().isTutorial);
    ASSERT_GT(LockedSquares(), 0);
    ASSERT_GT(CommittedRecord()->gridInfos[0].isLocked + CommittedRecord()->gridInfos[55].isLocked,
              0);
    Run("press skip\nwait 1.5");
    ASSERT_FALSE(game().isTutorial);
    EndGame(40);
    Run("relaunch\nwait 1.2");
    EXPECT_FALSE(game().isTutorial);
    EXPECT_EQ(LockedSquares(), 0);
    EXPECT_EQ(game().gameState(), GameState::PLAY);
    // A piece can be placed, and the game can end again.
    Run("drag 0 4 4\nwait 0.6");
    EXPECT_GT(FilledSquares() + game().Score(), 0);

    // A record that still has locks when the tutorial is over is mended as it is restored.
    DataSaveModule d;
    for (auto& g : d.gridInfos) {
        g.isLocked = 1;
    }
    Run("kv set data string " + d.ToJson() + "\nrelaunch\nframes 1");
    EXPECT_EQ(LockedSquares(), 0);
    EXPECT_EQ(LogLinesWith("locked outside the tutorial").size(), 1u);
}

TEST_F(NothingLost, TheTutorialsEndIsCommittedAtOnceWithItsRecord) {
    Session(2);
    Run("wait 1.5\napp pause\napp resume");
    ASSERT_TRUE(game().isTutorial);
    Run("press skip\nwait 1.5");
    ASSERT_FALSE(game().isTutorial);
    // Nothing after the end has committed: the end did, the key with the record.
    EXPECT_EQ(CommittedInt("tutorial"), 1);
    const auto record = CommittedRecord();
    ASSERT_TRUE(record);
    EXPECT_GE(record->tutStep, 5);
    Run("relaunch\nwait 1.2");
    EXPECT_FALSE(game().isTutorial) << "a kill after the end keeps it ended";
    EXPECT_EQ(LockedSquares(), 0);
}

TEST_F(NothingLost, PauseDuringTheRestartWaveSavesTheNewGamesBoard) {
    StartGame(4);
    FillAllBut({{0, 0}, {9, 9}});
    game().OnRestartGame(false);
    // Part way through the wave most squares still wait for their turn.
    for (const char* during : {"frames 2", "frames 20", "frames 60"}) {
        SCOPED_TRACE(during);
        Run(during);
        Run("app pause\napp resume");
        const auto saved = CommittedRecord();
        ASSERT_TRUE(saved);
        int old = 0;
        for (const auto& g : saved->gridInfos) {
            old += g.isFilled;
        }
        EXPECT_EQ(old, 0);
    }
    Run("relaunch\nwait 1.2");
    EXPECT_EQ(FilledSquares(), 0);
}

TEST_F(NothingLost, APieceKeepsItsSlotWhenTheOtherSlotsAreEmpty) {
    // The tray a relaunch restores after a single piece was used and refilled into slot 2.
    DataSaveModule d;
    d.blockInfo[0] = {1, 10, 1, 0, 2};
    d.blockInfo[1] = {0, 14, 0, 0, 1};
    d.blockInfo[2] = {0, 14, 0, 0, 0};
    Session(8);
    Run("kv set tutorial int 1\nkv set data string " + d.ToJson() + "\nframes 1");
    EXPECT_EQ(PieceInSlot(2), tray().startBlocks[0]);
    std::set<int> slots;
    for (const Block* b : tray().startBlocks) {
        slots.insert(b->Id);
    }
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2})) << "every place keeps a slot of its own";
    EXPECT_TRUE(LogLinesWith("two pieces in one slot").empty());
}

TEST_F(NothingLost, ValuesAtTheThirtyTwoBitLimitSaturate) {
    DataSaveModule d;
    d.openGameCount = INT_MAX;
    d.score = INT_MAX;
    d.bestScore = INT_MAX;
    d.replayCount = INT_MAX;
    d.replayNumber = INT_MAX;
    d.isRated = true;
    d.blockInfo[0] = {1, 10, 1, 0, 0}; // single cells: they fit
    d.blockInfo[1] = {2, 10, 1, 0, 1};
    d.blockInfo[2] = {3, 10, 1, 0, 2};
    Session(6);
    Run("kv set tutorial int 1\nkv set gameover_count int 2147483647\nkv set data string " +
        d.ToJson() + "\nwait 1.2");
    EXPECT_EQ(records().dataSave->openGameCount, INT_MAX);
    EXPECT_EQ(game().Score(), INT_MAX);
    Run("drag 0 4 4\nwait 1");
    EXPECT_EQ(game().Score(), INT_MAX);
    EXPECT_EQ(game().best, INT_MAX);
    Run("press pause\nwait 0.5\npress replay\nwait 1.2");
    EXPECT_EQ(records().dataSave->replayCount, INT_MAX);
    EXPECT_EQ(records().dataSave->replayNumber, INT_MAX);
    game().SetScore(INT_MAX - 3);
    EndGame(INT_MAX - 3);
    Run("wait 12");
    EXPECT_EQ(CommittedInt(Game::kGameoverCountKey), INT_MAX);
    const auto saved = CommittedRecord();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->bestScore, INT_MAX);
    EXPECT_EQ(saved->replayCount, INT_MAX);

    // Values no game can reach are brought into range as the record is read, and said so.
    DataSaveModule bad;
    bad.score = -5;
    bad.bestScore = -1;
    bad.openGameCount = INT_MIN;
    bad.tutStep = 99;
    Log::Clear();
    Run("kv set data string " + bad.ToJson() + "\nrelaunch\nframes 1");
    EXPECT_EQ(game().Score(), 0);
    EXPECT_EQ(game().best, 0);
    EXPECT_EQ(records().dataSave->openGameCount, 1);
    EXPECT_EQ(records().dataSave->tutStep, DataSaveModule::kTutorialOver);
    const auto lines = LogLinesWith("brought into range");
    ASSERT_EQ(lines.size(), 1u);
    for (const char* field : {"score", "bestScore", "openGameCount", "tutStep"}) {
        EXPECT_NE(lines[0].find(field), std::string::npos) << field << " in " << lines[0];
    }
}

TEST_F(NothingLost, AnythingDroppedFromARecordIsKeptAsideAndNamed) {
    std::string badTray;
    {
        DataSaveModule d;
        d.score = 8;
        d.blockInfo[0] = {9, 10, 1, 0, 0};  // no such colour
        d.blockInfo[1] = {1, 99, 1, 0, 1};  // no such type
        d.blockInfo[2] = {1, 10, 1, 0, -2}; // no such slot
        badTray = d.ToJson();
    }
    struct Case {
        const char* name;
        std::string set; // the kv command that stores the record
        std::string kept;
        std::vector<std::string> named;
        int best; // after the restore
    };
    const std::vector<Case> cases = {
        {"an array that is text",
         "string {\"bestScore\":5,\"gridInfos\":\"oops\"}",
         "{\"bestScore\":5,\"gridInfos\":\"oops\"}",
         {"gridInfos"},
         5},
        {"a score with a fraction",
         "string {\"score\":7.0,\"bestScore\":9}",
         "{\"score\":7.0,\"bestScore\":9}",
         {"score"},
         9},
        {"a score past any integer", "string {\"score\":1e308}", "{\"score\":1e308}", {"score"}, 0},
        {"a square entry of the wrong kind",
         "string {\"bestScore\":4,\"gridInfos\":[1,{\"isFilled\":\"yes\"}]}",
         "{\"bestScore\":4,\"gridInfos\":[1,{\"isFilled\":\"yes\"}]}",
         {"gridInfos[0]", "gridInfos[1].isFilled"},
         4},
        {"every tray entry unusable",
         "string " + badTray,
         badTray,
         {"blockInfo[0]", "blockInfo[1]", "blockInfo[2]"},
         0},
    };
    Session(7);
    Run("kv set tutorial int 1\nframes 1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log::Clear();
        Run("kv delete data_unreadable\nkv set data " + c.set + "\nrelaunch\nframes 1");
        EXPECT_EQ(session_->app().store()->GetString(DataLoader::kUnreadableKey), c.kept);
        const auto lines = LogLinesWith("dropped");
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(Log::Lines());
        for (const auto& field : c.named) {
            EXPECT_NE(lines[0].find(field), std::string::npos) << field << " in " << lines[0];
        }
        EXPECT_EQ(game().best, c.best);
        for (const Block* b : tray().startBlocks) {
            EXPECT_TRUE(b->isAvailable && b->blInfo) << "a game to play";
        }
    }

    // A record stored as a number is kept as its text.
    Log::Clear();
    Run("kv delete data_unreadable\nkv set data int 5\nrelaunch\nframes 1");
    EXPECT_EQ(session_->app().store()->GetString(DataLoader::kUnreadableKey), "5");
    EXPECT_EQ(LogLinesWith("unreadable").size(), 1u);

    // A sound record leaves nothing aside and says nothing.
    Log::Clear();
    Run("kv delete data_unreadable\napp pause\nrelaunch\nframes 1");
    EXPECT_FALSE(session_->app().store()->HasKey(DataLoader::kUnreadableKey));
    EXPECT_TRUE(LogLinesWith("saved game").empty()) << testing::PrintToString(Log::Lines());
}

} // namespace
} // namespace kb::test
