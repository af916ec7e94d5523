#pragma once
// The remotely tunable values: one table of keys (name as the remote side spells it, kind,
// default, range), and the values read from it once, when they arrive, into plain fields.
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "services/StringValuables.h"

namespace kb {

// The values the game reads, each under its key of `kRemoteKeys`. A default-made one holds the
// table's defaults, which are also what every reader answers before the unit has started.
struct RemoteValues {
    // The build whose ads "turn_off_ad" with "version_code" can switch off.
    static constexpr int kVersionCode = 28;

    RemoteValues();
    // The defaults, for readers with no remote configuration to ask.
    static const RemoteValues& Defaults();

    int ratingLevel;                // "rating_level"
    int showingFullscreenEachLevel; // "showing_fullscreen_each_level"
    int returnNumber;               // "return_number"
    int replayNumber;               // "replay_number": replays before the rating popup
    int displayAdLevel;             // "display_ad_level"
    std::string adNetwork;          // "ad_network"
    int showFullscreenAfter;        // "show_fullscreen_after": finished games before ads
    int crossAdStartDay;            // "start_day_cheo"
    int crossAdEndDay;              // "end_day_cheo"
    bool turnOffAd;                 // "turn_off_ad" is exactly "true"
    int versionCode;                // "version_code"
    std::string adsNetwork;         // "ads_network": the interstitials' network
    // The promoted games' picture locations in the storage and their store pages.
    std::string imageOne, imageTwo, imageThree;       // "image_small1", "image_big", ...
    std::string urlGameOne, urlGameTwo, urlGameThree; // "imgurl_small1", "imgurl_big", ...
    int crossPromotionStart; // "start_daycheo_popup": first app opening of the window
    int crossPromotionEnd;   // "end_daycheo_popup": last app opening of the window
    int bannerNetwork;       // "banner": 2 puts the banner on the second network
    int switchAppSeconds;    // "switchapp_fullscreen_after"
    int switchAppFullscreen; // "switchapp_fullscreen": 0 shows nothing on a return

    // Banners and interstitials are off for this one build.
    bool AdsSwitchedOff() const { return turnOffAd && versionCode == kVersionCode; }
};

// How a key's text becomes its field.
enum class RemoteKind {
    // A decimal whole number within the key's range; anything else keeps the default, said in
    // one line.
    Number,
    // As Number, without the line (the reader says what it needs to).
    QuietNumber,
    // The backend's own 64-bit reading, narrowed: 0 when the text is not a decimal number.
    Narrowed,
    // The text as it is.
    Text,
    // True exactly when the text is "true" (case-sensitive).
    Flag,
};

struct RemoteKey {
    const char* name;
    RemoteKind kind;
    std::int64_t number;   // the default of a number
    const char* text;      // the default of a text or a flag
    std::int64_t min, max; // the range a number may take
    int RemoteValues::*numberField;
    std::string RemoteValues::*textField;
    bool RemoteValues::*flagField;
};

namespace remote_key {
constexpr RemoteKey Number(const char* name, int def, int RemoteValues::*field,
                           RemoteKind kind = RemoteKind::Number) {
    return {name, kind, def, nullptr, INT_MIN, INT_MAX, field, nullptr, nullptr};
}
constexpr RemoteKey Text(const char* name, const char* def, std::string RemoteValues::*field) {
    return {name, RemoteKind::Text, 0, def, 0, 0, nullptr, field, nullptr};
}
constexpr RemoteKey Flag(const char* name, const char* def, bool RemoteValues::*field) {
    return {name, RemoteKind::Flag, 0, def, 0, 0, nullptr, nullptr, field};
}
} // namespace remote_key

namespace remote_key {
using K = StringValuables;
// Every key with a default, in the order the defaults are handed to the backend. Every number
// takes the whole range of an int.
inline constexpr RemoteKey kAll[] = {
    Number(K::minLevelShowRate, 10, &RemoteValues::ratingLevel),
    Number(K::showingFullscreenEachLevel, 1, &RemoteValues::showingFullscreenEachLevel,
           RemoteKind::Narrowed),
    Number(K::backNumber, 0, &RemoteValues::returnNumber, RemoteKind::QuietNumber),
    Number(K::replayNumber, 5, &RemoteValues::replayNumber),
    Number(K::displayAdLevel, 1, &RemoteValues::displayAdLevel),
    Text(K::adNetwork, K::admob, &RemoteValues::adNetwork),
    Number(K::showFullscreenAfter, 2, &RemoteValues::showFullscreenAfter),
    Number(K::crossAdStartDay, 8, &RemoteValues::crossAdStartDay),
    Number(K::crossAdEndDay, 12, &RemoteValues::crossAdEndDay),
    Flag(K::turnOffAd, "false", &RemoteValues::turnOffAd),
    Number(K::versionCode, 10000, &RemoteValues::versionCode),
    Text(K::adsNetwork, "admob", &RemoteValues::adsNetwork),
    Text(K::imageOne, "", &RemoteValues::imageOne),
    Text(K::imageTwo, "", &RemoteValues::imageTwo),
    Text(K::imageThree, "", &RemoteValues::imageThree),
    Text(K::urlGameOne, "", &RemoteValues::urlGameOne),
    Text(K::urlGameTwo, "", &RemoteValues::urlGameTwo),
    Text(K::urlGameThree, "", &RemoteValues::urlGameThree),
    Number(K::crossPromotionStart, 1, &RemoteValues::crossPromotionStart),
    Number(K::crossPromotionEnd, 4, &RemoteValues::crossPromotionEnd),
    Number(K::bannerNetwork, 0, &RemoteValues::bannerNetwork),
    Number(K::switchAppSeconds, 5, &RemoteValues::switchAppSeconds),
    Number(K::switchAppFullscreen, 1, &RemoteValues::switchAppFullscreen),
};
} // namespace remote_key

inline constexpr const auto& kRemoteKeys = remote_key::kAll;

// The key's default as text, as the backend is given it.
std::string RemoteDefaultText(const RemoteKey& key);

// The whole number a text writes in decimal, when it lies in [min, max].
std::optional<int> ParseRemoteNumber(const std::string& text, std::int64_t min = INT_MIN,
                                     std::int64_t max = INT_MAX);

// Reads every key of the table from `text` (none: the backend holds no value for it, and the
// field keeps what it had), each once. A malformed number keeps its default and is said through
// `say`, in the table's order.
void ReadRemoteValues(RemoteValues& values,
                      const std::function<std::optional<std::string>(const char* key)>& text,
                      const std::function<void(const std::string&)>& say);

} // namespace kb
