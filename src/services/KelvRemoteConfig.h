#pragma once
#include "platform/Notification.h"
#include "platform/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"

#include <map>
#include <optional>
#include <string>

namespace kb {

// The remotely tunable values: built-in defaults, replaced by fetched values (as text) once a
// fetch has been activated. Other parts read them only through the getters.
class KelvRemoteConfig : public BaseKelvUnit {
  public:
    static constexpr int versionCode = 28;
    static constexpr int defaultTime = 5;
    // Where a throttled fetch's end (Unix seconds, as text) is kept, so a restart before then
    // asks nothing either.
    static constexpr const char* kThrottledUntilKey = "remote_throttled_until";

    std::string AndroidUrl;
    std::string IOSUrl;
    bool initCompleted = false;
    // The value table; none until Init.
    std::optional<std::map<std::string, sdk::ConfigValue>> RemoteDict;

    static inline Notification<> onRemoteDataApplied;
    static inline Notification<> onRemoteFetchFailed;

    void Init() override;
    const char* UnitName() const override { return "KelvRemoteConfig"; }
    void FetchDataAsync();
    void DisplayAllKeys();
    void DisplayData();

    int GetMinLevelShowRate() const;
    int Getshowing_fullscreen_each_level() const;
    int GetBackNumber() const;
    int GetReplayNumber() const;
    int GetDisplayAdLevel() const;
    std::string GetAdNetwork() const;
    int GetShowFullScreenAfter() const;
    int GetCrossAdShowTime() const;
    int GetCrossAdEndTime() const;
    bool isTurnOffAd() const;
    int GetVersionCode() const;
    std::string GetAdsNetwork() const;
    std::string GetImageOne() const;
    std::string GetImageTwo() const;
    std::string GetImageThree() const;
    std::string GetUrlGameOne() const;
    std::string GetUrlGameTwo() const;
    std::string GetUrlGameThree() const;
    int GetStartCrossPromotion() const;
    int GetEndCrossPromotion() const;
    int GetBannerNetwork() const;
    int GetTimeSwitchApp() const;
    int GetSwitchapp_fullscreen() const;
    bool isNotShowAd() const;
    int GetMoveLevel(int level) const;
    std::string GetRateUrl() const { return AndroidUrl; }

    // The table as key → text, for the state line.
    std::map<std::string, std::string> ValuesAsText() const;

    static void ResetClassState();

  private:
    void FetchComplete(const sdk::FetchTask& task);
    // The stored end of a throttle still running, or 0.
    std::int64_t StoredThrottleEnd() const;
    sdk::RemoteConfig& Sdk() const;
    // The stored text under the key, if any.
    std::optional<std::string> Text(const char* key) const;
    int IntOr(const char* key, int fallback) const;
    std::string TextOr(const char* key, const std::string& fallback) const;
};

} // namespace kb
