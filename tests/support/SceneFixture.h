#pragma once
// A gameplay scene driven through a scripted session on a temporary data folder, so tests go
// through the same input path, store and scene as the program.
#include "app/harness/ScriptSession.h"
#include "engine/Log.h"
#include "game/DataLoader.h"
#include "support/Sessions.h"
#include "support/TempDir.h"
#include <optional>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sqlite3.h>
#include <sstream>

namespace kb::test {

class SceneFixture : public ::testing::Test {
  public:
    void SetUp() override {
        temp_.emplace("kbtest");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override {
        session_.reset();
        temp_.reset();
    }

    // Starts a session with the given seed; commands before the first frame act on the store.
    ScriptSession& Session(std::uint64_t seed = 1) {
        if (!session_) {
            Options o = HeadlessOptions(dir_, seed);
            o.lang = lang_;
            session_ = std::make_unique<ScriptSession>(o, out_, err_);
            // The test networks fill nothing here: these tests are about the game, not its ads.
            SetAdsFill(*session_, false);
        }
        return *session_;
    }
    // The app starts on its loading screen; these tests are about the gameplay that follows,
    // so the first command that needs the game, and every relaunch, first waits for the switch.
    void Run(const std::string& script) {
        std::istringstream in(script);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string cmd;
            words >> cmd;
            const bool before =
                cmd.empty() || cmd[0] == '#' || cmd == "kv" || cmd == "clock" || cmd == "quit";
            if (!before && cmd != "relaunch" && !Session().app().started()) {
                Session().RunLine("until scene Gameplay", line_);
            }
            Session().RunLine(line, ++line_);
            if (cmd == "relaunch") {
                Session().RunLine("until scene Gameplay", line_);
            }
        }
    }
    // A game past its first frame and the restart wave, with the tutorial marked done.
    void StartGame(std::uint64_t seed = 1) {
        Session(seed);
        Run("kv set tutorial int 1\nwait 1.2");
    }

    GameplayScene& scene() { return session_->app().scene(); }
    Game& game() { return *scene().game; }
    GameManager& manager() { return *scene().gameManager; }
    DataLoader& records() { return *session_->app().records(); }
    GridController& grid() { return *scene().grid; }
    BlockControl& tray() { return *scene().tray; }
    World& world() { return session_->app().world(); }

    void Fill(int x, int y, int color = 1) {
        Cell* c = grid().At(x, y)->cell;
        c->state = CellState::Show;
        c->colorId = color;
        c->Activate();
        c->SetCellSprite(tray().GetCellSprite(color));
    }
    // Leaves exactly the holes free: every other square filled, in colours that vary.
    void FillAllBut(std::initializer_list<std::pair<int, int>> holes) {
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                bool hole = false;
                for (auto [hx, hy] : holes) {
                    hole = hole || (hx == x && hy == y);
                }
                if (!hole) {
                    Fill(x, y, (x + y) % 8);
                }
            }
        }
    }
    // A tray of 3 × 3 pieces and a board without 3 × 3 room (51 squares filled): the next test
    // of the tray ends the game.
    void FillForGameOver() {
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                if ((x % 3 == 1) || (y % 3 == 1)) {
                    Fill(x, y, 2);
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            SetPiece(i, BlockType::NineSquare, 1, i);
        }
    }
    void SetPiece(int index, BlockType type, int color, int id) {
        Block* b = tray().startBlocks[static_cast<std::size_t>(index)];
        b->CreateBlock(tray().GetBlockInfoByType(type), tray().GetCellSprite(color), color);
        b->Id = id;
        b->node()->localPosition = Block::SlotPosition(id);
        b->node()->localScale = Vec3::One();
    }
    Block* PieceInSlot(int slot) {
        for (Block* b : tray().startBlocks) {
            if (b->Id == slot) {
                return b;
            }
        }
        return nullptr;
    }

    // What the store file holds as committed, read through a connection of its own.
    std::optional<KeyValueStore::Value> Committed(const std::string& key) const {
        // What was handed to the store's thread is committed a few microseconds later.
        if (session_ && session_->app().store()) {
            EXPECT_TRUE(session_->app().store()->WaitForCommits());
        }
        sqlite3* db = nullptr;
        std::optional<KeyValueStore::Value> out;
        const std::string path = dir_ + "/" + KeyValueStore::kFileName;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT type, value FROM kv WHERE key = ?1;", -1, &st,
                                   nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(st) == SQLITE_ROW) {
                    const int type = sqlite3_column_int(st, 0);
                    if (type == 0) {
                        out = sqlite3_column_int(st, 1);
                    } else if (type == 1) {
                        out = static_cast<float>(sqlite3_column_double(st, 1));
                    } else {
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                        out = std::string(t ? t : "");
                    }
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    int CommittedInt(const std::string& key) const {
        auto v = Committed(key);
        return v && std::holds_alternative<int>(*v) ? std::get<int>(*v) : 0;
    }
    std::string CommittedString(const std::string& key) const {
        auto v = Committed(key);
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "";
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    std::string lang_; // the system language of the next session
    std::ostringstream out_, err_;
    std::unique_ptr<ScriptSession> session_;
    int line_ = 0;
};

} // namespace kb::test
