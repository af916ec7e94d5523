/*
 * Loads a JSON object's string values into a map and answers look-ups from it, logging what is
 * missing unless the caller brings a fallback.
 */
#include "platform/Settings.h"

#include "platform/Log.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace kb {

Settings Settings::Load(const std::string& path) {
    Settings s;
    std::ifstream in(path);
    // With exceptions off, a failed parse gives a discarded value, which the object test below
    // catches.
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        Log::Write("build settings unreadable: " + path);
        return s;
    }
    for (const auto& [k, v] : j.items()) {
        // Numbers, booleans and nested objects are passed over, so they later look up as missing.
        if (v.is_string()) {
            s.values_[k] = v.get<std::string>();
        }
    }
    return s;
}

std::string Settings::Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        Log::Write("build setting \"" + key + "\" missing from content/settings.json");
        return {};
    }
    return it->second;
}

std::string Settings::GetOr(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

} // namespace kb
