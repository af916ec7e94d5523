/*
 * Turns the catalogue's JSON into shapes and score bands, and picks a shape to suit a score. Load
 * reads the file and FromJson checks it, giving back either a whole catalogue or none with the
 * reason. A pick goes from score to band, from band to a weighted draw, and from the drawn type to
 * its shape. The lookups rely on what FromJson checked: at least one shape, at least one band, and
 * bands in ascending order.
 */
#include "pieces/BlockData.h"

#include "engine/Random.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kb {

// The bound is exclusive: with bands up to 100 and 200, score 99 gives 0, 100 gives 1, and 250
// passes both and also gives 1. Without bands the answer is still 0, so a caller must test for
// empty levels before indexing.
std::size_t BlockData::LevelIndex(int score) const {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].maxScore > score) {
            return i;
        }
    }
    return levels.empty() ? 0 : levels.size() - 1;
}

BlockType BlockData::GetBlockType(int score) const {
    return GetBlockType(score, Random::Shared());
}

BlockType BlockData::GetBlockType(int score, RandomStream& random) const {
    // Without bands the stream is left untouched; FromJson never lets such a catalogue through.
    if (levels.empty()) {
        return BlockType::One;
    }
    const Level& level = levels[LevelIndex(score)];
    int sum = 0;
    for (const auto& r : level.blockRates) {
        sum += r.percent;
    }
    // One draw per call whatever the band holds, so replays stay in step.
    const int a = sum > 0 ? random.Range(0, sum) : (random.Next(), 0);
    return TypeForDraw(level, a);
}

// Walks the running total of the weights until it reaches the draw. Weights 10 and 20 give draws 0
// to 29: 0 to 10 pick the first type and 11 to 29 the second. A band with no rates falls out of
// the loop to One.
BlockType BlockData::TypeForDraw(const Level& level, int a) {
    int total = 0;
    for (const auto& r : level.blockRates) {
        total += r.percent;
        // "Greater than or equal" gives the first rate one value more than its weight and the
        // last one value fewer; the authored weights are tuned with that in mind.
        if (total >= a) {
            return r.type;
        }
    }
    return BlockType::One;
}

const BlockInfo& BlockData::GetBlockInfoByType(BlockType type) const {
    for (const auto& info : blockInfos) {
        if (info.type == type) {
            return info;
        }
    }
    // Needs at least one shape, as front() on an empty vector is undefined.
    return blockInfos.front();
}

const BlockInfo& BlockData::GetRandomBlock(int score) const {
    return GetBlockInfoByType(GetBlockType(score));
}

const BlockInfo& BlockData::GetRandomBlock(int score, RandomStream& random) const {
    return GetBlockInfoByType(GetBlockType(score, random));
}

namespace {

// Takes a type by name or by number; other JSON values leave t at -1 and are refused by the range
// check. out is written only on success.
bool ReadType(const nlohmann::json& j, BlockType& out, std::string& error) {
    int t = -1;
    if (j.is_string()) {
        t = BlockTypeFromName(j.get<std::string>());
    } else if (j.is_number_integer()) {
        t = j.get<int>();
    }
    if (t < 0 || t >= kBlockTypeCount) {
        error = "unknown piece type " + j.dump();
        return false;
    }
    out = static_cast<BlockType>(t);
    return true;
}

} // namespace

std::optional<BlockData> BlockData::FromJson(const std::string& text, std::string& error) {
    // With exceptions turned off, broken text comes back as a discarded value, which the next line
    // tests.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "the catalogue is not a JSON object";
        return std::nullopt;
    }
    BlockData data;
    const auto shapes = j.find("blockInfos");
    if (shapes == j.end() || !shapes->is_array() || shapes->empty()) {
        error = "the catalogue has no shapes (\"blockInfos\")";
        return std::nullopt;
    }
    for (const auto& s : *shapes) {
        BlockInfo info;
        if (!s.is_object() || !s.contains("type") || !ReadType(s["type"], info.type, error)) {
            // ReadType may have given its own reason, so the general one is used only when error
            // is still empty.
            error = error.empty() ? "a shape without a type" : error;
            return std::nullopt;
        }
        // Shapes are drawn as five text rows, top row first, '#' for a cell.
        const auto rows = s.find("rows");
        if (rows == s.end() || !rows->is_array() || rows->size() != 5) {
            error = std::string("shape ") + BlockTypeName(info.type) + " needs five rows";
            return std::nullopt;
        }
        info.grid.assign(25, false);
        for (int r = 0; r < 5; ++r) {
            const auto& row = (*rows)[static_cast<std::size_t>(r)];
            if (!row.is_string() || row.get<std::string>().size() != 5) {
                error = std::string("shape ") + BlockTypeName(info.type) +
                        ": each row is five characters";
                return std::nullopt;
            }
            const std::string line = row.get<std::string>();
            for (int x = 0; x < 5; ++x) {
                // The grid counts rows from the bottom, the text from the top: a '#' in row 1,
                // column 2 has y = 3 and lands in cell 2 + 5 * 3 = 17.
                const int y = 4 - r;
                info.grid[static_cast<std::size_t>(x + 5 * y)] =
                    line[static_cast<std::size_t>(x)] == '#';
            }
        }
        // MaskGame reads these masks, so each shape gets them here, once its grid is full.
        info.BuildMasks();
        data.blockInfos.push_back(std::move(info));
    }
    // The tutorial takes shapes by position, so position i must hold type i.
    for (std::size_t i = 0; i < data.blockInfos.size(); ++i) {
        if (static_cast<std::size_t>(data.blockInfos[i].type) != i) {
            error = "shape " + std::to_string(i) + " should be " +
                    BlockTypeName(static_cast<BlockType>(i));
            return std::nullopt;
        }
    }
    const auto levels = j.find("levels");
    if (levels == j.end() || !levels->is_array() || levels->empty()) {
        error = "the catalogue has no score bands (\"levels\")";
        return std::nullopt;
    }
    for (const auto& l : *levels) {
        Level level;
        if (!l.is_object() || !l.contains("maxScore") || !l["maxScore"].is_number_integer()) {
            error = "a score band without an integer maxScore";
            return std::nullopt;
        }
        level.maxScore = l["maxScore"].get<int>();
        // LevelIndex stops at the first band above the score, so a lower band placed later would
        // be passed over for its own scores. Equal bounds are accepted.
        if (!data.levels.empty() && level.maxScore < data.levels.back().maxScore) {
            error = "score bands must be in ascending order of maxScore";
            return std::nullopt;
        }
        // Rates are optional: a band without them gives One for every draw.
        if (l.contains("blockRates")) {
            if (!l["blockRates"].is_array()) {
                error = "blockRates must be a list";
                return std::nullopt;
            }
            for (const auto& r : l["blockRates"]) {
                Level::BlockRate rate;
                if (!r.is_object() || !r.contains("type") ||
                    !ReadType(r["type"], rate.type, error) || !r.contains("percent") ||
                    !r["percent"].is_number_integer() || r["percent"].get<int>() < 0) {
                    error = error.empty() ? "a rate needs a type and a non-negative integer percent"
                                          : error;
                    return std::nullopt;
                }
                rate.percent = r["percent"].get<int>();
                level.blockRates.push_back(rate);
            }
        }
        data.levels.push_back(std::move(level));
    }
    return data;
}

std::optional<BlockData> BlockData::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto data = FromJson(ss.str(), error);
    if (!data) {
        error = path + ": " + error;
    }
    return data;
}

} // namespace kb
