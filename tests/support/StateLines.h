#pragma once
// Reading the state lines a scripted session prints, one a frame.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kb::test {

// The game time of the first state whose value at `path` (a JSON pointer) is `value`; -1 if
// none.
inline double FirstTime(const std::vector<nlohmann::json>& states, const std::string& path,
                        const nlohmann::json& value) {
    for (const nlohmann::json& s : states) {
        if (s[nlohmann::json::json_pointer(path)] == value) {
            return s["time"];
        }
    }
    return -1;
}

} // namespace kb::test
