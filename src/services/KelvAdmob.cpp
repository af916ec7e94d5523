#include "services/KelvAdmob.h"

#include "game/SavedRecord.h"
#include "platform/KeyValueStore.h"
#include "platform/Time.h"
#include "platform/World.h"
#include "services/KelvAdsManager.h"
#include "services/KelvAnalytics.h"
#include "services/RemoteValues.h"

namespace kb {

sdk::PrimaryAds& KelvAdmob::Sdk() const {
    return *node()->world().services().ads.primary;
}

void KelvAdmob::Init() {
    isNetwordConnected = true;
    // The SDK may answer on any thread: nothing is touched until its executor runs the action
    // on the main thread.
    Sdk().Initialize([this] { Sdk().RunOnMainThread([this] { OnSdkStarted(); }); });
}

void KelvAdmob::OnSdkStarted() {
    isInitialized = true;
    if (GA_Banner) {
        GA_Banner->DetachHandlers();
        GA_Banner->Destroy();
        GA_Banner.reset();
    }
    GA_Banner = Sdk().CreateBanner(AndroidBannerId, Sdk().AnchoredAdaptiveBannerSizeFullWidth(),
                                   sdk::AdPosition::Bottom);
    sdk::AdHandlers h;
    h.closed = [] {};
    h.leavingApp = [this] { AdClick(true); };
    h.loaded = [this] { OnBannerLoaded(); };
    h.opening = [] {};
    h.paid = [this](const sdk::AdValue& v) {
        Paid(v, AndroidBannerId, GA_Banner ? GA_Banner->GetResponseInfo() : sdk::ResponseInfo{});
    };
    h.failedToLoad = [this](const std::string&) { OnBannerFailed(); };
    GA_Banner->AttachHandlers(std::move(h));
}

float KelvAdmob::BannerEdgeY() const {
    return static_cast<float>(Sdk().AnchoredAdaptiveBannerSizeFullWidth().height) / screenHeight *
               10 -
           5 + 0.05f;
}

void KelvAdmob::OnBannerLoaded() {
    isBannerFailedToLoad = false;
    if (!GA_Banner) {
        return;
    }
    GA_Banner->Show();
    if (tr) {
        const float y = GA_Banner->HeightInPixels() / screenHeight * 10 - 5 + 0.05f;
        tr->SetPosition({0, y, 0});
    }
}

void KelvAdmob::OnBannerFailed() {
    isBannerFailedToLoad = true;
    if (tr) {
        tr->SetPosition({0, -10, 0});
    }
}

Routine KelvAdmob::RequestBannerRoutine() {
    float elapsed = 0;
    for (;;) {
        if (isInitialized) {
            if (GA_Banner) {
                GA_Banner->LoadAd();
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

void KelvAdmob::CreateInterstitialAndLoad() {
    if (GA_Iad) {
        GA_Iad->DetachHandlers();
        GA_Iad->Destroy();
        GA_Iad.reset();
    }
    GA_Iad = Sdk().CreateInterstitial(AndroidIadsId);
    sdk::AdHandlers h;
    h.closed = [this] {
        isShowingFullAds = false;
        isFirstAdLoaded = true;
        if (policy) {
            policy->RequestInterstitialAd();
        }
    };
    h.failedToLoad = [this](const std::string&) { isRequestingFullScreen = false; };
    h.loaded = [this] { isRequestingFullScreen = false; };
    h.opening = [this] { isShowingFullAds = true; };
    // leaveAd was set when the interstitial was shown.
    h.leavingApp = [this] { AdClick(false); };
    h.paid = [this](const sdk::AdValue& v) {
        Paid(v, AndroidIadsId, GA_Iad ? GA_Iad->GetResponseInfo() : sdk::ResponseInfo{});
    };
    GA_Iad->AttachHandlers(std::move(h));
    GA_Iad->LoadAd();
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
    return GA_Iad && GA_Iad->IsLoaded();
}

void KelvAdmob::ShowIads() {
    auto show = [this] {
        if (policy) {
            policy->leaveAd = true;
        }
        GA_Iad->Show();
    };
    if (isInterstitialLoaded()) {
        show();
        return;
    }
    RequestInterstitial();
    if (isInterstitialLoaded()) {
        show();
    }
}

void KelvAdmob::ShowFullScreen() {
    if (isInterstitialLoaded()) {
        GA_Iad->Show();
    }
}

void KelvAdmob::RequestandShowFirstAd() {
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
        GA_Iad->Show();
        return;
    }
    isRequestingFullScreen = true;
    CreateInterstitialAndLoad();
    StartRoutine(WaittoLoadfullscreen());
}

Routine KelvAdmob::WaittoLoadfullscreen() {
    float waited = 0;
    for (;;) {
        while (!isInterstitialLoaded() && waited < kFirstAdWaitSeconds) {
            co_await Seconds{0.1f};
            waited += 0.1f;
        }
        if (sceneReady && sceneReady()) {
            const int after = (policy ? policy->peers().remoteValues() : RemoteValues::Defaults())
                                  .showFullscreenAfter;
            const DataSaveModule* save = SavedRecord::dataSave.get();
            if (save && save->replayCount >= after && isInterstitialLoaded()) {
                GA_Iad->Show();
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
    GA_Banner->LoadAd();
}

void KelvAdmob::HideBanner() {
    if (GA_Banner) {
        GA_Banner->Hide();
    }
}

void KelvAdmob::HideBannerinWorld() {
    if (isNetwordConnected) {
        HideBanner();
    }
}

void KelvAdmob::AdClick(bool fromBanner) {
    if (fromBanner && policy) {
        policy->leaveAd = true;
    }
    KeyValueStore* store = node()->world().store;
    const int count = (store ? store->GetInt(kAdClickKey, 0) : 0) + 1;
    if (store) {
        store->SetInt(kAdClickKey, count);
        store->Flush();
    }
    if (KelvAnalytics* analytics = policy ? policy->peers().analytics : nullptr) {
        analytics->Ad_Click(count);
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
