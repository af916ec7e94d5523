#pragma once
#include "engine/Behaviour.h"
#include "engine/Canvas.h"
#include "engine/Notification.h"
#include "engine/sdk/AdNetworks.h"

#include <functional>
#include <memory>
#include <string>

namespace kb {

class KelvAdsManager;

// The primary advertising network: starts its SDK, owns the bottom banner and the interstitial,
// counts ad clicks and reports paid impressions. The ad policy decides when; this decides how.
class KelvAdmob : public Behaviour {
  public:
    static constexpr const char* kAdClickKey = "ad_click";
    static constexpr const char* kShowAdKey = "showad";
    static constexpr float kBannerWaitSeconds = 5;
    static constexpr float kFirstAdWaitSeconds = 5;

    // The ad policy this network serves (set by the policy); none: the adapter alone.
    KelvAdsManager* policy = nullptr;
    std::string bannerId;
    std::string interstitialId;
    // Moved to sit just above the banner.
    Node* tr = nullptr;
    // The picture's height in pixels, which the banner's height is a part of.
    float screenHeight = Canvas::kReferenceHeight;
    // Where `tr` goes when this network's banner shows (the world y of the banner's top edge),
    // known from the banner's size before any banner has loaded.
    float BannerEdgeY() const;
    // Whether the loading screen's two seconds are over; empty: not yet.
    std::function<bool()> sceneReady;
    // The run's saved record, handed over by the host's builder (none: no record).
    class DataLoader* records = nullptr;

    std::unique_ptr<sdk::BannerView> banner;
    std::unique_ptr<sdk::InterstitialAd> interstitial;
    bool isRequestingFullScreen = false;
    bool isShowingFullAds = false;
    bool isFirstAdLoaded = false;
    bool isBannerFailedToLoad = false;
    // Reward for a watched video; rewarded video is not offered, so nothing raises it.
    Notification<int> onWatchVideo;

    void Init();
    void RequestInterstitial();
    void ShowInterstitial();
    Routine RequestBannerRoutine();
    void RequestBanner() { StartRoutine(RequestBannerRoutine()); }
    void RequestAndShowFirstAd();
    void ForceRefresh();
    bool isInterstitialLoaded() const;
    bool isFullScreenLoaded() const { return isInterstitialLoaded(); }
    void HideBanner();
    void HideBannerInWorld();
    // Shows a loaded interstitial without touching the policy's leaveAd.
    void ShowFullScreen();

    bool initialized() const { return isInitialized; }
    bool networkRequested() const { return networkRequested_; }

  private:
    sdk::PrimaryAds& Sdk() const;
    void OnSdkStarted();
    void OnBannerLoaded();
    void OnBannerFailed();
    void CreateInterstitialAndLoad();
    void AdClick(bool fromBanner);
    void Paid(const sdk::AdValue& value, const std::string& unitId, const sdk::ResponseInfo& info);
    Routine WaitToLoadFullScreen();

    bool isInitialized = false;
    bool networkRequested_ = false;
};

} // namespace kb
