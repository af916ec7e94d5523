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
};

} // namespace kb
