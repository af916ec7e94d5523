#include "services/KelvRemoteConfig.h"

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"
#include "services/KelvGame.h"
#include "services/StringValuables.h"

#include <algorithm>
#include <climits>

namespace kb {
namespace {
using S = StringValuables;
using V = sdk::ConfigValue;

// The built-in defaults, in the order they are entered.
std::vector<std::pair<std::string, V>> Defaults() {
    return {
        {S::minLevelShowRate, V(std::int64_t{10})},
        {S::showing_fullscreen_each_level, V(std::int64_t{1})},
        {S::backNumber, V(std::int64_t{0})},
        {S::replayNumber, V(std::int64_t{5})},
        {S::display_ad_level, V(std::int64_t{1})},
        {S::AdNework, V(std::string(S::admob))},
        {S::show_fullscreen_after, V(std::int64_t{2})},
        {S::day_cheo, V(std::int64_t{8})},
        {S::end_day_cheo, V(std::int64_t{12})},
        {S::turn_off_ad, V(std::string("false"))},
        {S::version_code, V(std::int64_t{10000})},
        {S::ads_network, V(std::string("admob"))},
        {S::image_one, V(std::string())},
        {S::image_two, V(std::string())},
        {S::image_three, V(std::string())},
        {S::url_game_one, V(std::string())},
        {S::url_game_two, V(std::string())},
        {S::url_game_three, V(std::string())},
        {S::start_daycheo_popup, V(std::int64_t{1})},
        {S::end_daycheo_popup, V(std::int64_t{4})},
        {S::fb_banner_on, V(std::int64_t{0})},
        {S::time_Switch_App, V(std::int64_t{KelvRemoteConfig::defaultTime})},
        {S::switchapp_fullscreen, V(std::int64_t{1})},
    };
}

bool ParseInt(const std::string& text, int& out) {
    std::int64_t v = 0;
    if (!sdk::ParseInt64(text, v) || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

void WriteLog(const std::string& line) {
    World::Current().WriteLog(line);
}
} // namespace

void KelvRemoteConfig::ResetClassState() {
    onRemoteDataApplied.Clear();
    onRemoteFetchFailed.Clear();
}

sdk::RemoteConfig& KelvRemoteConfig::Sdk() const {
    return *node()->world().services().backend.remoteConfig;
}

void KelvRemoteConfig::Init() {
    RemoteDict.emplace();
    const auto defaults = Defaults();
    for (const auto& [k, v] : defaults) {
        (*RemoteDict)[k] = v;
    }
    initCompleted = false;
    if (KelvGame::haveDependency) {
        Sdk().SetDefaults(defaults);
        if (const std::int64_t until = StoredThrottleEnd(); until > 0) {
            // As a throttled fetch answers: a failure on the main thread's queue, no request.
            node()->world().Post([until] {
                WriteLog("Fetch encountered an error.");
                onRemoteFetchFailed.Raise();
                WriteLog("Fetch throttled until " + LocalDateTimeText(until));
            });
            return;
        }
        FetchDataAsync();
    }
}

std::int64_t KelvRemoteConfig::StoredThrottleEnd() const {
    const World& w = node()->world();
    const std::string text = w.store ? w.store->GetString(kThrottledUntilKey) : "";
    std::int64_t until = 0;
    if (text.empty() || !sdk::ParseInt64(text, until)) {
        return 0;
    }
    const std::int64_t now = w.services().clock->UnixSeconds();
    // A clock set back since must not stretch the wait past the longest a server may ask.
    constexpr std::int64_t kLongest = 24 * 3600;
    return until > now ? std::min(until, now + kLongest) : 0;
}

void KelvRemoteConfig::FetchDataAsync() {
    WriteLog("Fetching data...");
    World& w = node()->world();
    Sdk().FetchAsync(
        0, [&w](std::function<void()> fn) { w.Post(std::move(fn)); },
        [this](const sdk::FetchTask& task) { FetchComplete(task); });
}

void KelvRemoteConfig::FetchComplete(const sdk::FetchTask& task) {
    if (task.isCanceled) {
        WriteLog("Fetch canceled.");
    } else if (task.isFaulted) {
        WriteLog("Fetch encountered an error.");
    } else if (task.isCompleted) {
        WriteLog("Fetch completed successfully!");
    }
    const sdk::ConfigInfo info = Sdk().Info();
    switch (info.lastFetchStatus) {
    case sdk::LastFetchStatus::Success:
        Sdk().Activate();
        DisplayAllKeys();
        WriteLog("Remote data loaded and ready (last fetch time " +
                 LocalDateTimeText(info.fetchTime) + ").");
        break;
    case sdk::LastFetchStatus::Failure:
        onRemoteFetchFailed.Raise();
        switch (info.lastFetchFailureReason) {
        case sdk::FetchFailureReason::Throttled:
            WriteLog("Fetch throttled until " + LocalDateTimeText(info.throttledEndTime));
            if (KeyValueStore* store = node()->world().store) {
                store->SetString(kThrottledUntilKey, std::to_string(info.throttledEndTime));
                store->Flush(); // a restart soon after must find it
            }
            break;
        case sdk::FetchFailureReason::Error:
            WriteLog("Fetch failed for unknown reason");
            break;
        default:
            break;
        }
        break;
    case sdk::LastFetchStatus::Pending:
        WriteLog("Latest Fetch call still pending.");
        break;
    }
}

void KelvRemoteConfig::DisplayAllKeys() {
    if (!RemoteDict) {
        RemoteDict.emplace();
    }
    for (const std::string& key : Sdk().Keys()) {
        (*RemoteDict)[key] = V(Sdk().GetString(key));
    }
    onRemoteDataApplied.Raise();
}

void KelvRemoteConfig::DisplayData() {
    WriteLog(std::to_string(Sdk().GetInt64(S::minLevelShowRate)));
}

std::optional<std::string> KelvRemoteConfig::Text(const char* key) const {
    if (!RemoteDict) {
        return std::nullopt;
    }
    auto it = RemoteDict->find(key);
    if (it == RemoteDict->end()) {
        return std::nullopt;
    }
    return sdk::ConfigValueText(it->second);
}

int KelvRemoteConfig::IntOr(const char* key, int fallback) const {
    const auto text = Text(key);
    if (!text) {
        return fallback;
    }
    int v = 0;
    if (!ParseInt(*text, v)) {
        // A malformed remote value must not take the game down: the built-in value serves.
        WriteLog(std::string("remote value \"") + key + "\" is not a whole number: \"" + *text +
                 "\"; using " + std::to_string(fallback));
        return fallback;
    }
    return v;
}

std::string KelvRemoteConfig::TextOr(const char* key, const std::string& fallback) const {
    return Text(key).value_or(fallback);
}

// The unguarded getters have no fallback of their own: their default stands in.
int KelvRemoteConfig::GetMinLevelShowRate() const {
    return IntOr(S::minLevelShowRate, 10);
}
int KelvRemoteConfig::Getshowing_fullscreen_each_level() const {
    return static_cast<int>(Sdk().GetInt64(S::showing_fullscreen_each_level));
}
int KelvRemoteConfig::GetBackNumber() const {
    if (!initCompleted) {
        return 0;
    }
    const auto text = Text(S::backNumber);
    int v = 0;
    if (!text || !ParseInt(*text, v)) {
        WriteLog(std::string("Loi getbacknumber  : ") + text.value_or("") +
                 " : not a decimal integer");
        return 0;
    }
    return v;
}
int KelvRemoteConfig::GetReplayNumber() const {
    return IntOr(S::replayNumber, 5);
}
int KelvRemoteConfig::GetDisplayAdLevel() const {
    return IntOr(S::display_ad_level, 1);
}
std::string KelvRemoteConfig::GetAdNetwork() const {
    return TextOr(S::AdNework, S::admob);
}
int KelvRemoteConfig::GetShowFullScreenAfter() const {
    // Malformed, it falls back to the built-in 2 like the other keys to theirs: 0 would put an
    // interstitial on the very first game over.
    return IntOr(S::show_fullscreen_after, 2);
}
int KelvRemoteConfig::GetCrossAdShowTime() const {
    return IntOr(S::day_cheo, 8);
}
int KelvRemoteConfig::GetCrossAdEndTime() const {
    return IntOr(S::end_day_cheo, 12);
}
bool KelvRemoteConfig::isTurnOffAd() const {
    return TextOr(S::turn_off_ad, "false") == "true";
}
int KelvRemoteConfig::GetVersionCode() const {
    return IntOr(S::version_code, 10000);
}
std::string KelvRemoteConfig::GetAdsNetwork() const {
    return TextOr(S::ads_network, "admob");
}
std::string KelvRemoteConfig::GetImageOne() const {
    return TextOr(S::image_one, "");
}
std::string KelvRemoteConfig::GetImageTwo() const {
    return TextOr(S::image_two, "");
}
std::string KelvRemoteConfig::GetImageThree() const {
    return TextOr(S::image_three, "");
}
std::string KelvRemoteConfig::GetUrlGameOne() const {
    return TextOr(S::url_game_one, "");
}
std::string KelvRemoteConfig::GetUrlGameTwo() const {
    return TextOr(S::url_game_two, "");
}
std::string KelvRemoteConfig::GetUrlGameThree() const {
    return TextOr(S::url_game_three, "");
}
int KelvRemoteConfig::GetStartCrossPromotion() const {
    return IntOr(S::start_daycheo_popup, 1);
}
int KelvRemoteConfig::GetEndCrossPromotion() const {
    return IntOr(S::end_daycheo_popup, 4);
}
int KelvRemoteConfig::GetBannerNetwork() const {
    return IntOr(S::fb_banner_on, 0);
}
int KelvRemoteConfig::GetTimeSwitchApp() const {
    return IntOr(S::time_Switch_App, defaultTime);
}
int KelvRemoteConfig::GetSwitchapp_fullscreen() const {
    return IntOr(S::switchapp_fullscreen, 1);
}
bool KelvRemoteConfig::isNotShowAd() const {
    return isTurnOffAd() && GetVersionCode() == versionCode;
}

int KelvRemoteConfig::GetMoveLevel(int level) const {
    const std::string key = "move_level" + std::to_string(level);
    if (!RemoteDict || !RemoteDict->count(key)) {
        return -1;
    }
    const int v = static_cast<int>(Sdk().GetInt64(key));
    WriteLog("lay move tu server " + std::to_string(v));
    return v;
}

std::map<std::string, std::string> KelvRemoteConfig::ValuesAsText() const {
    std::map<std::string, std::string> out;
    if (RemoteDict) {
        for (const auto& [k, v] : *RemoteDict) {
            out[k] = sdk::ConfigValueText(v);
        }
    }
    return out;
}

} // namespace kb
