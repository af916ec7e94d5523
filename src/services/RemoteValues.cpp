/*
 * Turns the key table into fields. The constructor writes each row's default, and ReadRemoteValues
 * later overwrites fields from the texts a caller supplies, going row by row; a row's kind picks
 * the conversion and its member pointer the field.
 */
#include "services/RemoteValues.h"

#include "engine/sdk/BackendServices.h"

namespace kb {

namespace {
void SetDefault(RemoteValues& v, const RemoteKey& k) {
    if (k.numberField) {
        v.*k.numberField = static_cast<int>(k.number);
    } else if (k.textField) {
        v.*k.textField = k.text;
    } else if (k.flagField) {
        v.*k.flagField = std::string(k.text) == "true";
    }
}
} // namespace

RemoteValues::RemoteValues() {
    // The numbers and the flag have no initializer of their own, so a new one without a row in the
    // table would stay unset.
    for (const RemoteKey& k : kRemoteKeys) {
        SetDefault(*this, k);
    }
}

const RemoteValues& RemoteValues::Defaults() {
    static const RemoteValues defaults;
    return defaults;
}

std::string RemoteDefaultText(const RemoteKey& key) {
    return key.numberField ? std::to_string(key.number) : std::string(key.text);
}

std::optional<int> ParseRemoteNumber(const std::string& text, std::int64_t min, std::int64_t max) {
    std::int64_t v = 0;
    // The int bounds hold even when a caller passes a wider range: "5000000000" fits 64 bits but
    // gives no value.
    if (!sdk::ParseInt64(text, v) || v < min || v > max || v < INT_MIN || v > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

void ReadRemoteValues(RemoteValues& values,
                      const std::function<std::optional<std::string>(const char* key)>& text,
                      const std::function<void(const std::string&)>& say) {
    for (const RemoteKey& k : kRemoteKeys) {
        const std::optional<std::string> t = text(k.name);
        if (!t) {
            // Absent and malformed differ: with "replay_number" at 7, no text leaves 7, while
            // "abc" puts back 5.
            continue;
        }
        switch (k.kind) {
        case RemoteKind::Number:
        case RemoteKind::QuietNumber:
            if (const auto v = ParseRemoteNumber(*t, k.min, k.max)) {
                values.*k.numberField = *v;
            } else {
                // A malformed remote value must not take the game down: the built-in one serves.
                values.*k.numberField = static_cast<int>(k.number);
                if (k.kind == RemoteKind::Number && say) {
                    say(std::string("remote value \"") + k.name + "\" is not a whole number: \"" +
                        *t + "\"; using " + std::to_string(k.number));
                }
            }
            break;
        case RemoteKind::Narrowed: {
            std::int64_t v = 0;
            // Neither range nor default applies: "abc" gives 0, and "4294967297" keeps its low 32
            // bits and gives 1.
            values.*k.numberField = sdk::ParseInt64(*t, v) ? static_cast<int>(v) : 0;
            break;
        }
        case RemoteKind::Text:
            values.*k.textField = *t;
            break;
        case RemoteKind::Flag:
            values.*k.flagField = *t == "true";
            break;
        }
    }
}

} // namespace kb
