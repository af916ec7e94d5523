/*
 * Fills a Settings object by walking the kSettingKeys table, in which a member pointer in each
 * entry says which field its key fills. The constructor writes the table's defaults. Load gathers
 * texts from the JSON file into a map, lays the overrides over them, then turns each text it finds
 * into its field by the key's kind, leaving the default where there is none.
 */
#include "engine/Settings.h"

#include "engine/Log.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace kb {

namespace {
void SetDefault(Settings& s, const SettingKey& k) {
    if (k.textField) {
        s.*k.textField = k.text;
    } else if (k.numberField) {
        s.*k.numberField = k.number;
    } else if (k.switchField) {
        s.*k.switchField = k.number != 0;
    }
}

// Seconds written whole as a decimal number, in the key's range.
bool ParseSeconds(const SettingKey& k, const std::string& text, double& out) {
    // strtod reads an empty text as 0 and stops at its end, which a range that includes 0 would
    // accept.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The text must be used up, so "5s" is refused at the s. The range test is negated as a whole
    // because NaN fails both comparisons and so is refused too.
    if (!end || *end != '\0' || !((k.minOpen ? v > k.min : v >= k.min) && v <= k.max)) {
        return false;
    }
    out = v;
    return true;
}
} // namespace

Settings::Settings() {
    for (const SettingKey& k : kSettingKeys) {
        SetDefault(*this, k);
    }
}

Settings Settings::Load(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::map<std::string, std::string> texts;
    std::ifstream in(path);
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        Log::Write("build settings unreadable: " + path);
    } else {
        for (const auto& [k, v] : j.items()) {
            // A bare JSON number is skipped: 5 leaves the default, "5" sets it.
            if (v.is_string()) {
                texts[k] = v.get<std::string>();
            }
        }
    }
    for (const auto& [k, v] : overrides) {
        texts[k] = v;
    }
    Settings s;
    for (const SettingKey& k : kSettingKeys) {
        auto it = texts.find(k.name);
        if (it == texts.end()) {
            if (k.kind == SettingKind::RequiredText) {
                Log::Write(std::string("build setting \"") + k.name +
                           "\" missing from content/settings.json");
            }
            continue;
        }
        const std::string& text = it->second;
        switch (k.kind) {
        case SettingKind::Text:
        case SettingKind::RequiredText:
            s.*k.textField = text;
            break;
        case SettingKind::Seconds:
            // An unusable number keeps the built-in value.
            ParseSeconds(k, text, s.*k.numberField);
            break;
        case SettingKind::Switch:
            s.*k.switchField = text != "off";
            break;
        }
    }
    return s;
}

} // namespace kb
