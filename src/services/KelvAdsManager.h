#pragma once
#include "engine/Notification.h"
#include "services/BaseKelvUnit.h"

#include <string>

namespace kb {

class KelvAdmob;
class KelvNimbusAds;

// The network that serves interstitials.
enum class AdType { Admob = 0, Facebook = 1, Nimbus = 2 };
const char* AdTypeName(AdType type);

// Decides which network serves the banner and the interstitials, and when an interstitial may be
// shown: at an occasion of the game, and when the player comes back after being away long enough
// unless the player left because of an ad or a page the game opened.
class KelvAdsManager : public BaseKelvUnit {
  public:
    // The interstitials' network, chosen from "ads_network" when the remote values arrive.
    AdType adType = AdType::Admob;
    KelvAdmob* admob = nullptr;
    KelvNimbusAds* nimbusAd = nullptr;
    // True from the moment the game sends the player out of the app until the next return.
    bool leaveAd = false;
    // The banner's network once chosen ("primary", "second"); empty before or when ads are off.
    std::string bannerNetwork;

    void Awake() override;
    void Init() override;
    const char* UnitName() const override { return "KelvAdsManager"; }

    void SetAdType();
    void RequestInterstitialAd();
    void ShowInterstitial();
    void ShowAdmobInterstitial();
    void ShowBanner();
    void ShowEnterInterstitial();
    bool isFirstAdLoaded() const;
    bool isAdmobInterstitialLoaded() const;
    bool isAdmobBannerFailedToLoad() const;
    // The remote configuration switched the ads off for this build: no banner, no interstitial.
    bool adsSwitchedOff() const;
    void ForceRefreshAdmobBanner();

    void OnApplicationPause(bool pause) override;
    // Whether the player was away at least the remote switch-app time since the last stamp.
    bool isLongTime() const;

  private:
    void InitAds();
    // The remote values, or their defaults without the remote configuration.
    const RemoteValues& Remote() const;
    bool NotShowAd() const;
    Subscription applied_, failed_;
};

} // namespace kb
