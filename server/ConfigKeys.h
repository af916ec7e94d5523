#pragma once
// The values the game reads from its remote configuration, with the kind and range each may
// take, so an operator's typing mistake is refused here rather than met by players.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kbs {

struct ConfigKey {
    enum class Type { Int, Bool, Text } type = Type::Int;
    std::string key;
    nlohmann::ordered_json fallback; // in the form the game's own file has it
    std::int64_t min = 0;
    std::int64_t max = 0;
    // Text keys: the words it may be (none = any text of its kind).
    std::vector<std::string> words;
    enum class TextKind { Word, StoragePath, WebAddress } text = TextKind::Word;
};

const std::vector<ConfigKey>& ConfigKeys();

// The values as the game's file has them when nothing was ever changed.
nlohmann::ordered_json DefaultConfig();

// Checks one value (a JSON string, number or boolean) for `key`; on success `out` is the value
// in the form served to games. False, and a reason that starts with the key, otherwise.
bool CheckConfigValue(const std::string& key, const nlohmann::json& value,
                      nlohmann::ordered_json& out, std::string& why);

// The key table for the dashboard: key, type, default, min, max (and words where there are).
nlohmann::ordered_json ConfigKeysJson();

} // namespace kbs
