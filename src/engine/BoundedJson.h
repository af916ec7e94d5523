#pragma once
// JSON from outside the program (servers, files others may write) is read through here: the
// library's own reader keeps no bound on how deeply arrays and objects nest, and what it builds
// from a deep text is later walked recursively (written out, compared, destroyed) until the
// stack runs out.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace kb {

// Deeper than this is refused: no answer or file of this program needs a tenth of it.
constexpr int kJsonMaxDepth = 64;

struct JsonReading {
    nlohmann::json value; // discarded when the text was refused
    std::string error;    // why, with the byte offset; empty when read
    // Numbers beyond what a double holds, each read as null instead (when allowed), as the
    // texts they were written as.
    std::vector<std::string> outOfRange;
};

// Reads `text`; refuses more than `maxDepth` levels of nesting. With `nullForHugeNumbers`, a
// number too large for a double reads as null (and is listed) instead of refusing the whole text.
JsonReading ReadJson(const std::string& text, bool nullForHugeNumbers = false,
                     int maxDepth = kJsonMaxDepth);

} // namespace kb
