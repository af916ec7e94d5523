#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kb {

// Settings fixed at build time (content/settings.json, with the command line's over them): read
// once at start-up into these fields, which callers read. Each field's key, kind, default and
// range are in `kSettingKeys`; a default-made Settings holds the defaults.
struct Settings {
    Settings();
    // A missing or unreadable file gives the defaults and a log line; play goes on. Each pair of
    // `overrides` replaces the file's text under its key.
    static Settings Load(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& overrides = {});

    std::string termsOfUseUrl;
    std::string storePageUrl;
    // Where the local backend asks; "{content}" stands for the content folder.
    std::string remoteConfigUrl;
    std::string storageBaseUrl;
    std::string analyticsCollectorUrl;
    double analyticsRetrySeconds;
    std::string pushUrl;
    double httpConnectTimeoutSeconds;
    double httpTotalTimeoutSeconds;
    // The local test ad networks.
    std::string adClickUrl;
    std::string primaryAdsBannerId;
    std::string primaryAdsInterstitialId;
    double primaryAdsStartSeconds;
    double primaryAdsLoadSeconds;
    bool primaryAdsBannerFill;
    bool primaryAdsInterstitialFill;
    std::string secondAdsGameId;
    std::string secondAdsBannerPlacement;
    std::string secondAdsInterstitialPlacement;
    double secondAdsStartSeconds;
    double secondAdsLoadSeconds;
    bool secondAdsBannerFill;
    bool secondAdsInterstitialFill;
};

// How a setting's text becomes its field.
enum class SettingKind {
    // Any text; a missing one is the default.
    Text,
    // Any text; a missing one is the default and is said in one line (the build must have it).
    RequiredText,
    // A number of seconds in the key's range, written whole as a decimal; otherwise the default.
    Seconds,
    // Off only when the text is "off".
    Switch,
};

struct SettingKey {
    const char* name;
    SettingKind kind;
    const char* text; // the default of a text
    double number;    // the default of seconds (a switch: 1 on, 0 off)
    double min, max;  // the seconds' range
    bool minOpen;     // min itself is out of range
    std::string Settings::*textField;
    double Settings::*numberField;
    bool Settings::*switchField;
};

namespace setting_key {
constexpr SettingKey Text(const char* name, const char* def, std::string Settings::*field,
                          SettingKind kind = SettingKind::Text) {
    return {name, kind, def, 0, 0, 0, false, field, nullptr, nullptr};
}
// Seconds above 0, at most an hour.
constexpr SettingKey Wait(const char* name, double def, double Settings::*field) {
    return {name, SettingKind::Seconds, nullptr, def, 0, 3600, true, nullptr, field, nullptr};
}
// Seconds from 0 to an hour.
constexpr SettingKey Delay(const char* name, double def, double Settings::*field) {
    return {name, SettingKind::Seconds, nullptr, def, 0, 3600, false, nullptr, field, nullptr};
}
constexpr SettingKey Switch(const char* name, bool def, bool Settings::*field) {
    return {name, SettingKind::Switch, nullptr, def ? 1.0 : 0.0, 0, 0, false, nullptr, nullptr,
            field};
}

using S = Settings;
inline constexpr SettingKey kAll[] = {
    Text("termsOfUseUrl", "", &S::termsOfUseUrl, SettingKind::RequiredText),
    Text("storePageUrl", "", &S::storePageUrl, SettingKind::RequiredText),
    Text("remoteConfigUrl", "", &S::remoteConfigUrl),
    Text("storageBaseUrl", "", &S::storageBaseUrl),
    Text("analyticsCollectorUrl", "", &S::analyticsCollectorUrl),
    Wait("analyticsRetrySeconds", 5, &S::analyticsRetrySeconds),
    Text("pushUrl", "", &S::pushUrl),
    Wait("httpConnectTimeoutSeconds", 5, &S::httpConnectTimeoutSeconds),
    Wait("httpTotalTimeoutSeconds", 10, &S::httpTotalTimeoutSeconds),
    Text("adClickUrl", "", &S::adClickUrl),
    Text("primaryAdsBannerId", "", &S::primaryAdsBannerId),
    Text("primaryAdsInterstitialId", "", &S::primaryAdsInterstitialId),
    Delay("primaryAdsStartSeconds", 1, &S::primaryAdsStartSeconds),
    Delay("primaryAdsLoadSeconds", 1, &S::primaryAdsLoadSeconds),
    Switch("primaryAdsBannerFill", true, &S::primaryAdsBannerFill),
    Switch("primaryAdsInterstitialFill", true, &S::primaryAdsInterstitialFill),
    Text("secondAdsGameId", "", &S::secondAdsGameId),
    Text("secondAdsBannerPlacement", "banner", &S::secondAdsBannerPlacement),
    Text("secondAdsInterstitialPlacement", "video", &S::secondAdsInterstitialPlacement),
    Delay("secondAdsStartSeconds", 1, &S::secondAdsStartSeconds),
    Delay("secondAdsLoadSeconds", 1, &S::secondAdsLoadSeconds),
    Switch("secondAdsBannerFill", true, &S::secondAdsBannerFill),
    Switch("secondAdsInterstitialFill", true, &S::secondAdsInterstitialFill),
};
} // namespace setting_key

// Every build setting, with its kind, default and range.
inline constexpr const auto& kSettingKeys = setting_key::kAll;

} // namespace kb
