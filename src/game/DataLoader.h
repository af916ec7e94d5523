#pragma once
#include "game/SavedRecord.h"

namespace kb {

class KeyValueStore;

class DataLoader : public SavedRecord {
  public:
    static inline const char* kKey = "data";
    static inline const char* kUnreadableKey = "data_unreadable";

    static void LoadData();
    static void SaveData();
    // Saves and commits at once, for the moments a kill must not undo.
    static void SaveAndCommit();
    // Saves for a commit the world makes before the frame ends (at once outside a frame): the
    // record is taken from the board and the tray now, its text written and committed then,
    // so the step that ends a game does neither. A save in between supersedes it.
    static void SaveForFrameCommit();

  private:
    // Fills the record from the board and the tray; false when there is no game to take.
    static bool Capture();
    static void WriteFrameRecord();
    static inline DataSaveModule frameRecord_;
    static inline bool frameRecordPending_ = false;
};

} // namespace kb
