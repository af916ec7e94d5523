/*
 * Holds the table of remote-configuration keys with their defaults and limits, and everything that
 * is derived from it. The default document, the check of a proposed value and the JSON description
 * of the keys all walk the same table, so a key added there shows up in all three. Level keys are
 * the exception: they are recognised by their prefix in the value check alone. An accepted value
 * comes out in one normal form, a number for integer keys and a text for the others.
 */
#include "ConfigKeys.h"

#include "Checks.h"

#include <charconv>

namespace kbs {
namespace {

using Type = ConfigKey::Type;
using TextKind = ConfigKey::TextKind;

// The text kind is only a filler here, as integer keys are settled before it is looked at.
ConfigKey Int(const char* key, std::int64_t def, std::int64_t min, std::int64_t max) {
    return ConfigKey{Type::Int, key, def, min, max, {}, TextKind::Word};
}
// A non-empty word list decides alone what is allowed; without one, the kind does. A key of kind
// Word therefore needs words: without them any text would pass, and ConfigKeysJson would describe
// it as a web address.
ConfigKey Text(const char* key, const char* def, TextKind kind,
               std::vector<std::string> words = {}) {
    return ConfigKey{Type::Text, key, def, 0, 0, std::move(words), kind};
}

// The level keys ("move_level" and a number) have no default and are not served unless set.
constexpr std::string_view kMoveLevel = "move_level";

// Takes a JSON integer or its decimal text, so 7 and "7" are equal, while 7.0, "+7" and " 7" are
// refused.
bool ParseInt(const nlohmann::json& v, std::int64_t& out) {
    if (v.is_number_integer()) {
        // An unsigned number beyond the signed range turns negative here, and the ranges in use,
        // which start at 0, then refuse it.
        out = v.get<std::int64_t>();
        return true;
    }
    if (!v.is_string()) {
        return false;
    }
    const auto& s = v.get_ref<const std::string&>();
    // 19 characters hold the largest signed 64-bit value; a 19-digit number above it is still
    // caught by from_chars as out of range.
    if (s.empty() || s.size() > 19) {
        return false;
    }
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    // The whole text must have been used, or "12abc" would pass as 12.
    return ec == std::errc() && p == end;
}

bool CheckInt(const std::string& key, const nlohmann::json& v, std::int64_t min, std::int64_t max,
              nlohmann::ordered_json& out, std::string& why) {
    std::int64_t n = 0;
    if (!ParseInt(v, n) || n < min || n > max) {
        why =
            key + ": must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    // Stores the parsed number, so a value sent as the text "7" is kept as the number 7. On
    // failure out keeps what it had.
    out = n;
    return true;
}

} // namespace

// Built on the first call and shared from then on, so the reference stays valid. The order of the
// entries is also the order of keys in DefaultConfig and ConfigKeysJson.
const std::vector<ConfigKey>& ConfigKeys() {
    static const std::vector<ConfigKey> keys = [] {
        std::vector<ConfigKey> k;
        k.push_back(Int("rating_level", 10, 0, 1000));
        k.push_back(Int("showing_fullscreen_each_level", 1, 0, 100));
        k.push_back(Int("return_number", 0, 0, 100));
        k.push_back(Int("replay_number", 5, 0, 1000));
        k.push_back(Int("display_ad_level", 1, 0, 1000));
        k.push_back(
            Text("ad_network", "google", TextKind::Word, {"google", "nimbus", "facebook", "Both"}));
        k.push_back(Int("show_fullscreen_after", 2, 0, 100));
        k.push_back(Int("start_day_cheo", 8, 0, 1000));
        k.push_back(Int("end_day_cheo", 12, 0, 1000));
        // A switch is kept as the text "true" or "false", not as a JSON boolean; the word list is
        // what limits it to those two.
        ConfigKey off{Type::Bool, "turn_off_ad", "false", 0, 0, {"true", "false"}, TextKind::Word};
        k.push_back(off);
        k.push_back(Int("version_code", 10000, 0, 2147483647));
        k.push_back(Text("ads_network", "admob", TextKind::Word, {"admob", "facebook", "nimbus"}));
        k.push_back(Text("image_small1", "", TextKind::StoragePath));
        k.push_back(Text("image_big", "", TextKind::StoragePath));
        k.push_back(Text("image_small2", "", TextKind::StoragePath));
        k.push_back(Text("imgurl_small1", "", TextKind::WebAddress));
        k.push_back(Text("imgurl_big", "", TextKind::WebAddress));
        k.push_back(Text("imgurl_small2", "", TextKind::WebAddress));
        k.push_back(Int("start_daycheo_popup", 1, 0, 100000));
        k.push_back(Int("end_daycheo_popup", 4, 0, 100000));
        k.push_back(Int("banner", 0, 0, 2));
        k.push_back(Int("switchapp_fullscreen_after", 5, 0, 86400));
        k.push_back(Int("switchapp_fullscreen", 1, 0, 1));
        return k;
    }();
    return keys;
}

nlohmann::ordered_json DefaultConfig() {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const auto& k : ConfigKeys()) {
        o[k.key] = k.fallback;
    }
    return o;
}

bool CheckConfigValue(const std::string& key, const nlohmann::json& value,
                      nlohmann::ordered_json& out, std::string& why) {
    // Requiring more than the bare prefix makes level[0] below a real character.
    if (key.size() > kMoveLevel.size() && key.compare(0, kMoveLevel.size(), kMoveLevel) == 0) {
        const std::string level = key.substr(kMoveLevel.size());
        std::int64_t n = 0;
        // Accepts levels 1 to 9999 in a single spelling: "move_level7" passes, while
        // "move_level07", "move_level0" and "move_level-5" fall through to the table and end as
        // unknown keys.
        if (level.size() <= 4 && level[0] != '0' && ParseInt(nlohmann::json(level), n) && n >= 1) {
            return CheckInt(key, value, 0, 1000, out, why);
        }
    }
    for (const auto& k : ConfigKeys()) {
        if (k.key != key) {
            continue;
        }
        if (k.type == Type::Int) {
            return CheckInt(key, value, k.min, k.max, out, why);
        }
        // Brings both spellings of a switch to one text, so true and "true" are stored alike.
        // Other kinds of key take a JSON string only.
        std::string text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (k.type == Type::Bool && value.is_boolean()) {
            text = value.get<bool>() ? "true" : "false";
        } else {
            why = key + (k.type == Type::Bool ? ": must be true or false" : ": must be a text");
            return false;
        }
        // The match is exact and case-sensitive, and an empty text is refused unless the list
        // holds it.
        if (!k.words.empty()) {
            for (const auto& w : k.words) {
                if (w == text) {
                    out = text;
                    return true;
                }
            }
            std::string list;
            for (const auto& w : k.words) {
                list += (list.empty() ? "" : ", ") + w;
            }
            why = key + ": must be one of " + list;
            return false;
        }
        // Empty skips the format checks, so a path or address can be set back to its empty
        // default.
        if (!text.empty()) {
            std::string pathWhy;
            if (k.text == TextKind::StoragePath && !ValidRelativePath(text, pathWhy)) {
                why = key + ": must be empty or a storage path (" + pathWhy + ")";
                return false;
            }
            if (k.text == TextKind::WebAddress && !ValidWebAddress(text)) {
                why = key + ": must be empty or an http or https address";
                return false;
            }
        }
        out = text;
        return true;
    }
    // An overlong key is left out of the reason, which keeps the message short whatever was sent.
    why = key.size() > 64 ? std::string("unknown key") : key + ": unknown key";
    return false;
}

// Describes each table entry by the rule CheckConfigValue applies to it: a range for integers, the
// words where there is a list, and a format name for the remaining texts.
nlohmann::ordered_json ConfigKeysJson() {
    auto a = nlohmann::ordered_json::array();
    for (const auto& k : ConfigKeys()) {
        nlohmann::ordered_json o;
        o["key"] = k.key;
        o["type"] = k.type == Type::Int ? "int" : k.type == Type::Bool ? "bool" : "string";
        o["default"] = k.fallback;
        if (k.type == Type::Int) {
            o["min"] = k.min;
            o["max"] = k.max;
        }
        if (!k.words.empty()) {
            o["words"] = k.words;
        }
        if (k.type == Type::Text && k.words.empty()) {
            o["format"] = k.text == TextKind::StoragePath ? "storage path" : "web address";
        }
        a.push_back(std::move(o));
    }
    return a;
}

} // namespace kbs
