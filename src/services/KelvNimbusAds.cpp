#include "services/KelvNimbusAds.h"

#include "engine/World.h"
#include "services/KelvAdsManager.h"

namespace kb {

sdk::SecondAds& KelvNimbusAds::Sdk() const {
    return *node()->world().services().ads.second;
}

void KelvNimbusAds::Start() {
    Sdk().Initialize(gameId, testMode);
}

void KelvNimbusAds::LoadBanner() {
    Sdk().Initialize(gameId, testMode);
    StartRoutine(BannerRoutine());
}

Routine KelvNimbusAds::BannerRoutine() {
    Sdk().Initialize(gameId, testMode);
    // Neither wait has a limit: the network may come late, and nothing else needs the slot.
    while (!Sdk().IsReady(bannerPlacement)) {
        co_await Seconds{kBannerPollSeconds};
    }
    Sdk().LoadBanner();
    while (!Sdk().BannerIsLoaded()) {
        co_await Seconds{kBannerPollSeconds};
    }
    Sdk().ShowBanner(bannerPlacement);
    if (tr) {
        tr->SetPosition({0, Sdk().BannerHeightInPixels() / screenHeight * 10 - 5 + 0.05f, 0});
    }
}

Routine KelvNimbusAds::ShowFullScreenRoutine() {
    if (!Sdk().IsReady(interstitialPlacement)) {
        co_await Seconds{kReadyWaitSeconds};
    }
    KelvAdsManager* ads = policy;
    if (Sdk().IsReady(interstitialPlacement)) {
        // Set before the show: a network whose screen takes the app away at once must find it.
        if (ads) {
            ads->leaveAd = true;
        }
        Sdk().Show();
    } else if (ads) {
        // The policy's checks were passed before this routine started.
        ads->ShowAdmobInterstitial();
    }
}

} // namespace kb
