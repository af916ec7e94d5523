#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kb {

class KeyValueStore;

// The one document in which the game keeps its progress between launches.
struct DataSaveModule {
    struct GridInfo {
        std::int32_t color = 0;
        std::int32_t isFilled = 0;
        std::int32_t isLocked = 0;
    };
    struct BlockDataSave {
        std::int32_t blockColor = 0;
        std::int32_t blockType = 14; // ColFive
        std::int32_t active = 0;
        std::int32_t dead = 0;
        std::int32_t Id = 0;
    };

    bool isRated = false;
    std::int32_t tutStep = 0;
    std::int32_t openGameCount = 0;
    std::int32_t bestScore = 0;
    std::int32_t score = 0;
    std::int32_t replayCount = 0;
    std::int32_t replayNumber = 0;
    std::string lastLogin;
    std::vector<GridInfo> gridInfos = std::vector<GridInfo>(100);
    std::vector<BlockDataSave> blockInfo = std::vector<BlockDataSave>(3);

    // One JSON object without whitespace, keys in declaration order.
    std::string ToJson() const;
    // Keys are matched by name; absent keys and values of the wrong type keep the fresh value,
    // unknown keys are ignored. Arrays are brought to 100 and 3 entries so no reader runs off
    // their end. Returns none when the text is not a JSON object.
    static std::unique_ptr<DataSaveModule> FromJson(const std::string& text);
};

class DataLoader {
  public:
    static inline const char* kKey = "data";
    static inline const char* kUnreadableKey = "data_unreadable";

    static inline std::unique_ptr<DataSaveModule> dataSave;

    static void LoadData();
    static void SaveData();
};

} // namespace kb
