#pragma once
#include "board/GlobalValuables.h"
#include "engine/Random.h"

#include <optional>
#include <string>
#include <vector>

namespace kb {

// The piece catalogue: the shape of every piece type and the score bands that weigh the types.
struct Level {
    struct BlockRate {
        BlockType type = BlockType::One;
        int percent = 0;
    };
    int maxScore = 0;
    std::vector<BlockRate> blockRates;
};

class BlockData {
  public:
    std::vector<BlockInfo> blockInfos;
    std::vector<Level> levels;

    BlockType GetBlockType(int score) const;
    // The same draw from a stream of the caller's own instead of the shared one.
    BlockType GetBlockType(int score, RandomStream& random) const;
    // The type a draw of a (0 … sum of the band's weights − 1) picks in that band.
    static BlockType TypeForDraw(const Level& level, int a);
    const BlockInfo& GetRandomBlock(int score) const;
    const BlockInfo& GetRandomBlock(int score, RandomStream& random) const;
    // The first shape of that type, else the first shape.
    const BlockInfo& GetBlockInfoByType(BlockType type) const;
    // The band a score falls in: the first whose maxScore is above it, else the last.
    std::size_t LevelIndex(int score) const;

    // Reads the catalogue's JSON text. On a catalogue the game cannot use (no shape, no band,
    // shapes out of BlockType order, a malformed shape) returns none with the reason in error.
    static std::optional<BlockData> FromJson(const std::string& text, std::string& error);
    static std::optional<BlockData> Load(const std::string& path, std::string& error);
};

} // namespace kb
