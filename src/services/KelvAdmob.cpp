/*
 * Drives the banner and interstitial ads of the primary ad SDK. Init starts the SDK, whose answer
 * leads on the main thread to a banner view with its handlers attached; loading it is a separate
 * step. Interstitials are created anew for each load, and their handlers keep the requesting and
 * showing flags up to date and ask the policy for the next one after closing. Ad clicks and paid
 * impressions go on to analytics.
 */
#include "services/KelvAdmob.h"

#include "engine/KeyValueStore.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "services/KelvAdsManager.h"
#include "services/KelvAnalytics.h"
#include "services/RemoteValues.h"

namespace kb {

// Needs a node in a world whose services hold a primary ads SDK; neither is checked here.
sdk::PrimaryAds& KelvAdmob::Sdk() const {
    return *node()->world().services().ads.primary;
}

void KelvAdmob::Init() {
    // Set before the SDK answers, so it tells that ads were asked for, while isInitialized tells
    // that they can be used.
    networkRequested_ = true;
    // The SDK may answer on any thread: nothing is touched until its executor runs the action
    // on the main thread.
    Sdk().Initialize([this] { Sdk().RunOnMainThread([this] { OnSdkStarted(); }); });
}

void KelvAdmob::OnSdkStarted() {
    isInitialized = true;
    // Also reached from ForceRefresh with a view in place. Handlers are detached first, so nothing
    // the old view reports while being destroyed reaches this unit.
    if (banner) {
        banner->DetachHandlers();
        banner->Destroy();
        banner.reset();
    }
    banner = Sdk().CreateBanner(bannerId, Sdk().AnchoredAdaptiveBannerSizeFullWidth(),
                                sdk::AdPosition::Bottom);
    sdk::AdHandlers h;
    h.closed = [] {};
    h.leavingApp = [this] { AdClick(true); };
    h.loaded = [this] { OnBannerLoaded(); };
    h.opening = [] {};
    h.paid = [this](const sdk::AdValue& v) {
        Paid(v, bannerId, banner ? banner->GetResponseInfo() : sdk::ResponseInfo{});
    };
    h.failedToLoad = [this](const std::string&) { OnBannerFailed(); };
    banner->AttachHandlers(std::move(h));
}

// Maps a height, as a share of the screen, onto ten world units that start at -5, plus a gap of
// 0.05. A banner of 192 on a screen of 1920 gives 0.1 * 10 - 5 + 0.05 = -3.95.
float KelvAdmob::BannerEdgeY() const {
    return static_cast<float>(Sdk().AnchoredAdaptiveBannerSizeFullWidth().height) / screenHeight *
               10 -
           5 + 0.05f;
}

void KelvAdmob::OnBannerLoaded() {
    isBannerFailedToLoad = false;
    if (!banner) {
        return;
    }
    banner->Show();
    if (tr) {
        const float y = banner->HeightInPixels() / screenHeight * 10 - 5 + 0.05f;
        tr->SetPosition({0, y, 0});
    }
}

void KelvAdmob::OnBannerFailed() {
    isBannerFailedToLoad = true;
    if (tr) {
        // Well below -5, the bottom of the range used for a loaded banner.
        tr->SetPosition({0, -10, 0});
    }
}

Routine KelvAdmob::RequestBannerRoutine() {
    float elapsed = 0;
    for (;;) {
        // Checked before the time is counted, so a started SDK loads the banner without waiting a
        // frame. Once the time is up the routine ends without loading.
        if (isInitialized) {
            if (banner) {
                banner->LoadAd();
            }
            co_return;
        }
        elapsed += Time::deltaTime();
        if (elapsed > kBannerWaitSeconds) {
            co_return;
        }
        co_await NextFrame{};
    }
}

// Callers set isRequestingFullScreen before calling this, because the handlers clear it and may do
// so as early as LoadAd; setting it afterwards could leave it stuck.
void KelvAdmob::CreateInterstitialAndLoad() {
    if (interstitial) {
        interstitial->DetachHandlers();
        interstitial->Destroy();
        interstitial.reset();
    }
    interstitial = Sdk().CreateInterstitial(interstitialId);
    sdk::AdHandlers h;
    h.closed = [this] {
        // The ad is used up: the first-ad step counts as finished and the policy is asked for the
        // next one.
        isShowingFullAds = false;
        isFirstAdLoaded = true;
        if (policy) {
            policy->RequestInterstitialAd();
        }
    };
    // Cleared on failure as well, otherwise RequestInterstitial would turn away every later
    // request.
    h.failedToLoad = [this](const std::string&) { isRequestingFullScreen = false; };
    h.loaded = [this] { isRequestingFullScreen = false; };
    h.opening = [this] { isShowingFullAds = true; };
    // leaveAd was set when the interstitial was shown.
    h.leavingApp = [this] { AdClick(false); };
    h.paid = [this](const sdk::AdValue& v) {
        Paid(v, interstitialId,
             interstitial ? interstitial->GetResponseInfo() : sdk::ResponseInfo{});
    };
    interstitial->AttachHandlers(std::move(h));
    interstitial->LoadAd();
}

void KelvAdmob::RequestInterstitial() {
    if (isRequestingFullScreen) {
        return;
    }
    if (isInterstitialLoaded()) {
        return; // the loaded one stays
    }
    isRequestingFullScreen = true;
    CreateInterstitialAndLoad();
}

bool KelvAdmob::isInterstitialLoaded() const {
    return interstitial && interstitial->IsLoaded();
}

void KelvAdmob::ShowInterstitial() {
    auto show = [this] {
        if (policy) {
            policy->leaveAd = true;
        }
        interstitial->Show();
    };
    if (isInterstitialLoaded()) {
        show();
        return;
    }
    RequestInterstitial();
    // Only an ad that loads during the request is shown here. One that arrives later stays loaded
    // for a later call.
    if (isInterstitialLoaded()) {
        show();
    }
}

void KelvAdmob::ShowFullScreen() {
    if (isInterstitialLoaded()) {
        interstitial->Show();
    }
}

// isFirstAdLoaded stays false while the first ad is pending and turns true when it closes or is
// skipped. Without a store each start counts as the very first.
void KelvAdmob::RequestAndShowFirstAd() {
    isFirstAdLoaded = false;
    KeyValueStore* store = node()->world().store;
    if (!store || store->GetInt(kShowAdKey, 0) == 0) {
        // The very first start of the install shows no interstitial.
        isFirstAdLoaded = true;
        if (store) {
            store->SetInt(kShowAdKey, 1);
        }
        return;
    }
    if (isInterstitialLoaded()) {
        interstitial->Show();
        return;
    }
    isRequestingFullScreen = true;
    CreateInterstitialAndLoad();
    StartRoutine(WaitToLoadFullScreen());
}

Routine KelvAdmob::WaitToLoadFullScreen() {
    float waited = 0;
    for (;;) {
        // The wait for the ad is limited, in steps of 0.1 seconds; the wait for the scene below is
        // not. Once the limit is reached this loop is passed without waiting.
        while (!isInterstitialLoaded() && waited < kFirstAdWaitSeconds) {
            co_await Seconds{0.1f};
            waited += 0.1f;
        }
        if (sceneReady && sceneReady()) {
            const int after = (policy ? policy->peers().remoteValues() : RemoteValues::Defaults())
                                  .showFullscreenAfter;
            const DataSaveModule* save = records ? records->dataSave.get() : nullptr;
            // With showFullscreenAfter at 3, a save with 2 replays skips the ad and one with 3
            // shows it if loaded. No save means no ad. When it is shown, its closed handler sets
            // isFirstAdLoaded.
            if (save && save->replayCount >= after && isInterstitialLoaded()) {
                interstitial->Show();
            } else {
                isFirstAdLoaded = true;
            }
            co_return;
        }
        co_await Seconds{0.1f};
        waited += 0.1f;
    }
}

void KelvAdmob::ForceRefresh() {
    // This SDK cannot load a destroyed view again: a new view takes its place.
    if (!isInitialized) {
        return;
    }
    OnSdkStarted();
    // OnSdkStarted only creates the view, so the load has to be asked for here.
    banner->LoadAd();
}

void KelvAdmob::HideBanner() {
    if (banner) {
        banner->Hide();
    }
}

void KelvAdmob::HideBannerInWorld() {
    if (networkRequested_) {
        HideBanner();
    }
}

void KelvAdmob::AdClick(bool fromBanner) {
    if (fromBanner && policy) {
        policy->leaveAd = true;
    }
    KeyValueStore* store = node()->world().store;
    // Without a store the count starts over, so each click is reported as 1.
    const int count = (store ? store->GetInt(kAdClickKey, 0) : 0) + 1;
    if (store) {
        store->SetInt(kAdClickKey, count);
        // Flushed at once, because the click takes the player out of the app, which may not come
        // back.
        store->Flush();
    }
    if (KelvAnalytics* analytics = policy ? policy->peers().analytics : nullptr) {
        analytics->AdClick(count);
    }
}

void KelvAdmob::Paid(const sdk::AdValue& value, const std::string& unitId,
                     const sdk::ResponseInfo& info) {
    // Straight to the analytics SDK, so it is sent even before the analytics unit is ready; the
    // SDK's own collection switch (never turned on without the backend) decides what is kept.
    node()->world().services().backend.analytics->LogEvent(
        "paid_ad_impression", {{"valuemicros", value.valueMicros},
                               {"currency", value.currencyCode},
                               {"precision", std::string(sdk::AdPrecisionName(value.precision))},
                               {"adunitid", unitId},
                               {"network", info.mediationAdapterClassName}});
}

} // namespace kb
