#include "SceneFixture.h"
#include "platform/Random.h"

#include <nlohmann/json.hpp>

namespace kb::test {
namespace {

std::string FreshRecordText() {
    std::string s = R"({"isRated":false,"tutStep":0,"openGameCount":0,"bestScore":0,"score":0,)"
                    R"("replayCount":0,"replayNumber":0,"lastLogin":"","gridInfos":[)";
    for (int i = 0; i < 100; ++i) {
        s += std::string(i ? "," : "") + R"({"color":0,"isFilled":0,"isLocked":0})";
    }
    s += R"(],"blockInfo":[)";
    for (int i = 0; i < 3; ++i) {
        s += std::string(i ? "," : "") +
             R"({"blockColor":0,"blockType":14,"active":0,"dead":0,"Id":0})";
    }
    return s + "]}";
}

TEST(GameSavedRecord, FreshRecordTextIsExact) {
    EXPECT_EQ(DataSaveModule{}.ToJson(), FreshRecordText());
    auto back = DataSaveModule::FromJson(FreshRecordText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ToJson(), FreshRecordText());
}

// The record as the JSON library writes it from a document: the text the written-out save must
// equal byte for byte, since saves already on phones were made this way.
std::string LibraryText(const DataSaveModule& d) {
    nlohmann::ordered_json j;
    j["isRated"] = d.isRated;
    j["tutStep"] = d.tutStep;
    j["openGameCount"] = d.openGameCount;
    j["bestScore"] = d.bestScore;
    j["score"] = d.score;
    j["replayCount"] = d.replayCount;
    j["replayNumber"] = d.replayNumber;
    j["lastLogin"] = d.lastLogin;
    j["gridInfos"] = nlohmann::ordered_json::array();
    for (const auto& g : d.gridInfos) {
        j["gridInfos"].push_back(
            {{"color", g.color}, {"isFilled", g.isFilled}, {"isLocked", g.isLocked}});
    }
    j["blockInfo"] = nlohmann::ordered_json::array();
    for (const auto& b : d.blockInfo) {
        j["blockInfo"].push_back({{"blockColor", b.blockColor},
                                  {"blockType", b.blockType},
                                  {"active", b.active},
                                  {"dead", b.dead},
                                  {"Id", b.Id}});
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(GameSavedRecord, WrittenTextIsTheJsonLibrarysToTheByte) {
    const std::string logins[] = {"",
                                  "2026-12-23T17:41:32",
                                  "quote \" and backslash \\",
                                  std::string("tab\tnewline\n\x01\x7f", 15),
                                  "h\xC3\xA9llo \xE2\x9C\x93",
                                  "cut \xC3 and stray \xFF bytes",
                                  std::string("nul\0inside", 11)};
    Random::Seed(8);
    int n = 0;
    for (const std::string& login : logins) {
        DataSaveModule d;
        d.isRated = n % 2 == 1;
        d.tutStep = n - 3;
        d.openGameCount = n == 1 ? INT32_MAX : n * 37;
        d.bestScore = n == 2 ? INT32_MIN : 1000 * n;
        d.score = -n;
        d.replayCount = n % 3 ? 7 : 0;
        d.replayNumber = INT32_MAX - n;
        d.lastLogin = login;
        for (auto& g : d.gridInfos) {
            g = {Random::Range(-2, 12), Random::Range(0, 2), Random::Range(0, 2)};
        }
        for (auto& b : d.blockInfo) {
            b = {Random::Range(0, 8), Random::Range(-1, 40), Random::Range(0, 2),
                 Random::Range(0, 2), Random::Range(-1, 4)};
        }
        if (n == 3) {
            d.gridInfos.resize(7); // shorter arrays than a loaded record has
            d.blockInfo.clear();
        }
        SCOPED_TRACE("case " + std::to_string(n));
        EXPECT_EQ(d.ToJson(), LibraryText(d));
        // The plain image a save hands to the store's thread writes the same text.
        EXPECT_EQ(RecordImage(d).ToJson(), LibraryText(d));
        ++n;
    }
    // Every number at its longest, with and without entries.
    for (std::size_t entries : {0, 1, 100}) {
        DataSaveModule d;
        d.isRated = false;
        for (std::int32_t* v : {&d.tutStep, &d.openGameCount, &d.bestScore, &d.score,
                                &d.replayCount, &d.replayNumber}) {
            *v = INT32_MIN;
        }
        d.gridInfos.assign(entries, {INT32_MIN, INT32_MIN, INT32_MIN});
        d.blockInfo.assign(entries, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
        SCOPED_TRACE(std::to_string(entries) + " entries at the limit");
        EXPECT_EQ(d.ToJson(), LibraryText(d));
    }
}

TEST(GameSavedRecord, ReadingMatchesKeysByNameAndKeepsDefaults) {
    auto d = DataSaveModule::FromJson(
        R"({"score":12,"unknown":[1,2],"bestScore":"high","isRated":1,"lastLogin":"x","gridInfos":[{"isFilled":1,"color":3}]})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->score, 12);
    EXPECT_EQ(d->bestScore, 0); // not an integer: the fresh value
    EXPECT_FALSE(d->isRated);   // not a boolean
    EXPECT_EQ(d->lastLogin, "x");
    ASSERT_EQ(d->gridInfos.size(), 100u); // a short array is brought to full length
    EXPECT_EQ(d->gridInfos[0].color, 3);
    EXPECT_EQ(d->gridInfos[99].isFilled, 0);
    ASSERT_EQ(d->blockInfo.size(), 3u);
    EXPECT_EQ(d->blockInfo[2].blockType, 14);
    EXPECT_FALSE(DataSaveModule::FromJson("[1,2]"));
    EXPECT_FALSE(DataSaveModule::FromJson("{\"score\":"));
}

class GameSave : public SceneFixture {};

TEST_F(GameSave, PlayedGameSurvivesAPauseAndAKill) {
    StartGame(11);
    Run("drag 0 1 1\nwait 0.5\ndrag 1 6 6\nwait 0.5");
    ASSERT_GT(game().Score(), 0);
    const int score = game().Score();
    std::vector<std::string> board;
    for (int i = 0; i < 100; ++i) {
        const Cell* c = grid().At(i % 10, i / 10)->cell;
        board.push_back(c->state == CellState::Show ? std::to_string(c->colorId) : ".");
    }
    struct Piece {
        BlockType type;
        int color, id;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    for (const Block* b : tray().startBlocks) {
        pieces.push_back({b->blInfo->type, b->ColorId, b->Id});
    }
    Run("app pause\nrelaunch\nframes 1");
    EXPECT_EQ(game().Score(), score);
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
    ASSERT_GT(dropped, score) << "the drop was placed";
    Run("relaunch\nframes 1");
    EXPECT_EQ(game().Score(), dropped);
    EXPECT_EQ(records().dataSave->openGameCount, 2);
}

TEST_F(GameSave, SaveDuringGameOverStoresScoreZeroAndTheBest) {
    StartGame();
    game().SetScore(77);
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
    records().SaveData();
    auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->score, 75);
    EXPECT_EQ(saved->bestScore, 75);
}

TEST_F(GameSave, UnreadableRecordIsKeptAndTheGameStartsFresh) {
    Session();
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
    records().dataSave.reset();
    Run("frames 1");
    EXPECT_EQ(game().Score(), 9);
    EXPECT_EQ(game().best, 30);
}

} // namespace
} // namespace kb::test
