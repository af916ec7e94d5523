#pragma once
// The saved game record as plain data, apart from the loader that reads and writes it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kb {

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
    static constexpr std::int32_t kTutorialOver = 10;
    static constexpr std::int32_t kColorCount = 8;

    // Keys are matched by name; absent keys and values of the wrong type keep the fresh value,
    // unknown keys are ignored. Arrays are brought to 100 and 3 entries so no reader runs off
    // their end. Returns none when the text is not a JSON object. What was not taken (wrong
    // types, entries past the end) is named in dropped.
    static std::unique_ptr<DataSaveModule> FromJson(const std::string& text,
                                                    std::vector<std::string>* dropped = nullptr);
    // Values the game cannot use are dropped (squares and pieces become empty) or brought into
    // range (counters below zero, a tutorial step past the end); each is named.
    void Normalize(std::vector<std::string>& dropped, std::vector<std::string>& changed);
};

// The record as fixed plain values, what a save hands to the store's thread to write as text:
// copied without allocating (but for a login text too long to be kept in place), and written as
// the same text as the record's.
struct RecordImage {
    explicit RecordImage(const DataSaveModule& d);
    std::string ToJson() const;

    bool isRated = false;
    std::int32_t tutStep = 0, openGameCount = 0, bestScore = 0, score = 0, replayCount = 0,
                 replayNumber = 0;
    std::string lastLogin;
    std::array<DataSaveModule::GridInfo, 100> gridInfos{};
    std::array<DataSaveModule::BlockDataSave, 3> blockInfo{};
    std::size_t gridCount = 0, blockCount = 0; // the record's own lengths, at most the above
};

} // namespace kb
