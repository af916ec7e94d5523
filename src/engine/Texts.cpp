/*
 * Reads one language's texts from a JSON file and looks them up by key. Load first settles on an
 * entry, the one listing the asked language or else the default, then copies its texts and the
 * default entry's into two maps. Get searches them in that order.
 */
#include "engine/Texts.h"

#include "engine/Log.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace kb {
namespace {
std::map<std::string, std::string> TextsOf(const nlohmann::json& entry) {
    std::map<std::string, std::string> out;
    if (entry.is_object() && entry.contains("texts") && entry["texts"].is_object()) {
        for (const auto& [k, v] : entry["texts"].items()) {
            // A value that is not a string is dropped, so Get treats its key as missing.
            if (v.is_string()) {
                out[k] = v.get<std::string>();
            }
        }
    }
    return out;
}
} // namespace

TextTable TextTable::Load(const std::string& path, const std::string& language) {
    TextTable t;
    std::ifstream in(path);
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("languages") || !j["languages"].is_object()) {
        Log::Write("interface texts missing from " + path);
        return t;
    }
    const auto& languages = j["languages"];
    const std::string fallback =
        j.contains("default") && j["default"].is_string() ? j["default"].get<std::string>() : "";
    t.entry_ = fallback;
    for (const auto& [name, entry] : languages.items()) {
        if (!entry.is_object() || !entry.contains("systemLanguages")) {
            continue;
        }
        for (const auto& l : entry["systemLanguages"]) {
            if (l.is_string() && l.get<std::string>() == language) {
                // The search goes on after a match: if two entries list the language, the later
                // one is used.
                t.entry_ = name;
            }
        }
    }
    if (languages.contains(fallback)) {
        t.fallback_ = TextsOf(languages[fallback]);
    }
    if (languages.contains(t.entry_)) {
        const auto& entry = languages[t.entry_];
        t.texts_ = TextsOf(entry);
        if (entry.contains("fontSize") && entry["fontSize"].is_number_integer()) {
            t.fontSize_ = entry["fontSize"].get<int>();
        }
    }
    // Logged too when the file parses but neither entry yields a text; just one of them being
    // empty is not reported.
    if (t.texts_.empty() && t.fallback_.empty()) {
        Log::Write("interface texts missing from " + path);
    }
    return t;
}

std::string TextTable::Get(const std::string& key) const {
    if (auto it = texts_.find(key); it != texts_.end()) {
        return it->second;
    }
    if (auto it = fallback_.find(key); it != fallback_.end()) {
        return it->second;
    }
    return key;
}

} // namespace kb
