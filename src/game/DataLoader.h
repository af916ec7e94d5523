#pragma once
#include "board/BoardCore.h"
#include "game/SavedRecord.h"

#include <array>
#include <memory>

namespace kb {

class Game;
class KeyValueStore;
class World;

// Keeps the one saved record of a run: loads it from the store, and saves the game into it.
// The host makes one per run and hands it to the services and the gameplay scene; it outlives
// the scenes and the world it commits through.
class DataLoader {
  public:
    static constexpr const char* kKey = "data";
    static constexpr const char* kUnreadableKey = "data_unreadable";

    // The store the record is kept in and the world whose frames commit it (none: nothing is
    // read or written).
    DataLoader(KeyValueStore* store, World* world) : store_(store), world_(world) {}
    DataLoader(const DataLoader&) = delete;
    DataLoader& operator=(const DataLoader&) = delete;

    // The loaded record; none before the load.
    std::unique_ptr<DataSaveModule> dataSave;
    // The game a save takes from (none: a save does nothing). The game's owner sets it and
    // takes it back before the game goes.
    Game* game = nullptr;

    void LoadData();
    void SaveData();
    // Saves and hands the save to the store's thread to be committed at once, for the moments
    // a kill must not undo. (Every save leaves the record's text to the store's thread.)
    void SaveAndCommit();
    // Saves for a commit the world makes before the frame ends (at once outside a frame): the
    // board, the tray and the scores are taken now as plain values; the record is filled from
    // them and handed to the store's thread then, so the step that finishes a drop or ends a
    // game does none of it. A save in between supersedes it.
    void SaveForFrameCommit();

  private:
    // What a save takes from the game: the board as its core's plain values, the tray's
    // pieces and the scores.
    struct Taken {
        bool board = false;
        BoardCore core;
        std::array<DataSaveModule::BlockDataSave, 3> pieces{};
        std::size_t pieceCount = 0;
        std::int32_t best = 0, score = 0, tutStep = 0;
    };
    // False when there is no game to take.
    bool Take(Taken& taken) const;
    static void Apply(const Taken& taken, DataSaveModule& record);
    void WriteFrameRecord();
    KeyValueStore* store_;
    World* world_;
    Taken frameTaken_; // what the frame's commit will save
    bool frameRecordPending_ = false;
};

} // namespace kb
