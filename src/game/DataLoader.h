#pragma once
#include "board/BoardCore.h"
#include "game/SavedRecord.h"

#include <array>

namespace kb {

class KeyValueStore;

class DataLoader : public SavedRecord {
  public:
    static inline const char* kKey = "data";
    static inline const char* kUnreadableKey = "data_unreadable";

    static void LoadData();
    static void SaveData();
    // Saves and hands the save to the store's thread to be committed at once, for the moments
    // a kill must not undo. (Every save leaves the record's text to the store's thread.)
    static void SaveAndCommit();
    // Saves for a commit the world makes before the frame ends (at once outside a frame): the
    // board, the tray and the scores are taken now as plain values; the record is filled from
    // them and handed to the store's thread then, so the step that finishes a drop or ends a
    // game does none of it. A save in between supersedes it.
    static void SaveForFrameCommit();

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
    static bool Take(Taken& taken);
    static void Apply(const Taken& taken, DataSaveModule& record);
    static void WriteFrameRecord();
    static Taken& FrameTaken(); // what the frame's commit will save
    static inline bool frameRecordPending_ = false;
};

} // namespace kb
