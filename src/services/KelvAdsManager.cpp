/*
 * Chooses between the ad adapters and decides when an interstitial may appear. Awake links the
 * adapters back to this policy and lets both outcomes of the remote fetch, applied or failed, run
 * SetAdType, which picks the network and preloads through the primary adapter. Showing goes
 * through ShowInterstitial, which tests the remote switch and the saved replay count first.
 * OnApplicationPause stamps the departure time in the saved record, and on return compares it with
 * the clock to offer an interstitial, with leaveAd cancelling one such round trip.
 */
#include "services/KelvAdsManager.h"

#include "engine/Clock.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "services/KelvAdmob.h"
#include "services/KelvNimbusAds.h"
#include "services/KelvRemoteConfig.h"
#include "services/RemoteValues.h"

namespace kb {

const char* AdTypeName(AdType type) {
    switch (type) {
    case AdType::Facebook:
        return "Facebook";
    case AdType::Nimbus:
        return "Nimbus";
    case AdType::Admob:
        break;
    }
    return "Admob";
}

const RemoteValues& KelvAdsManager::Remote() const {
    return peers().remoteValues();
}

bool KelvAdsManager::NotShowAd() const {
    return Remote().AdsSwitchedOff();
}

void KelvAdsManager::Awake() {
    // The adapters act for this policy.
    if (admob) {
        admob->policy = this;
    }
    if (nimbusAd) {
        nimbusAd->policy = this;
    }
    if (KelvRemoteConfig* remote = peers().remote) {
        applied_ = remote->onRemoteDataApplied.Subscribe([this] { SetAdType(); });
        failed_ = remote->onRemoteFetchFailed.Subscribe([this] { SetAdType(); });
    }
}

void KelvAdsManager::Init() {
    InitAds();
}

void KelvAdsManager::InitAds() {
    if (admob) {
        admob->Init();
    }
    if (!haveDependency()) {
        adType = AdType::Admob; // no remote values will come
    }
}

// The match is exact, so an empty or unknown name, or "Nimbus" with a capital, falls back to
// Admob.
void KelvAdsManager::SetAdType() {
    const std::string& network = Remote().adsNetwork;
    if (network == "facebook") {
        adType = AdType::Facebook;
    } else if (network == "nimbus") {
        adType = AdType::Nimbus;
    } else {
        adType = AdType::Admob;
    }
    RequestInterstitialAd();
}

// Only the Admob choice preloads here; with Facebook or Nimbus this does nothing.
void KelvAdsManager::RequestInterstitialAd() {
    if (adType == AdType::Admob && admob) {
        admob->RequestInterstitial();
    }
}

void KelvAdsManager::ShowInterstitial() {
    if (NotShowAd()) {
        return;
    }
    const int after = Remote().showFullscreenAfter;
    const DataSaveModule* save = records ? records->dataSave.get() : nullptr;
    // With no saved record nothing is shown. If the threshold is 3, a replayCount of 2 stops here
    // and 3 goes on.
    if (!save || save->replayCount < after) {
        return;
    }
    if (adType == AdType::Nimbus) {
        if (nimbusAd) {
            nimbusAd->ShowInterstitial();
        }
    } else if (admob) {
        // Facebook has no adapter of its own here, so that choice is also served by admob.
        admob->ShowInterstitial();
    }
}

// Goes straight to the adapter: the ads switch, the replay threshold and adType are not consulted
// on this path.
void KelvAdsManager::ShowAdmobInterstitial() {
    if (admob) {
        admob->ShowInterstitial();
    }
}

void KelvAdsManager::ShowBanner() {
    if (NotShowAd()) {
        return;
    }
    if (Remote().bannerNetwork == 2) {
        bannerNetwork = "second";
        if (nimbusAd) {
            nimbusAd->LoadBanner();
        }
    } else {
        bannerNetwork = "primary";
        if (admob) {
            admob->RequestBanner();
        }
    }
}

void KelvAdsManager::ShowEnterInterstitial() {
    if (admob) {
        admob->RequestAndShowFirstAd();
    }
}

bool KelvAdsManager::isFirstAdLoaded() const {
    return admob && admob->isFirstAdLoaded;
}

bool KelvAdsManager::isAdmobInterstitialLoaded() const {
    if (adType != AdType::Admob) {
        // Another network's choice counts as loaded, so a caller waiting on this is not held up by
        // an interstitial that was never requested.
        return true;
    }
    return admob && admob->isInterstitialLoaded();
}

bool KelvAdsManager::adsSwitchedOff() const {
    return NotShowAd();
}

bool KelvAdsManager::isAdmobBannerFailedToLoad() const {
    return admob && admob->isBannerFailedToLoad;
}

void KelvAdsManager::ForceRefreshAdmobBanner() {
    if (admob) {
        admob->ForceRefresh();
    }
}

void KelvAdsManager::OnApplicationPause(bool pause) {
    if (pause) {
        // leaveAd stays set through the pause, because the matching return must still see it;
        // neither the save nor the stamp happens.
        if (leaveAd) {
            return;
        }
        if (records) {
            records->SaveData();
        }
        // Stamped after the save: it reaches storage with the record's next save.
        if (DataSaveModule* save = records ? records->dataSave.get() : nullptr) {
            save->lastLogin = LocalDateTimeText(node()->world().services().clock->UnixSeconds());
        }
        return;
    }
    if (leaveAd) {
        // Cleared on the first return, so the next departure is treated as an ordinary one.
        leaveAd = false;
        return;
    }
    const int switchApp = Remote().switchAppFullscreen;
    // The gameplay scene has had its first frame: the record saves a game.
    const bool sceneLoaded = records && records->game;
    // A remote value of 0 turns this occasion off. Passing these tests is not enough, since
    // ShowInterstitial still applies its own.
    if (switchApp != 0 && sceneLoaded && isLongTime()) {
        ShowInterstitial();
    }
}

bool KelvAdsManager::isLongTime() const {
    const DataSaveModule* save = records ? records->dataSave.get() : nullptr;
    if (!save || save->lastLogin.empty()) {
        return false;
    }
    std::int64_t then = 0;
    if (!ParseLocalDateTime(save->lastLogin, then)) {
        return false;
    }
    const std::int64_t away = node()->world().services().clock->UnixSeconds() - then;
    // The limit itself counts: with a limit of 30, a stamp at 1000 and a clock at 1030 give true,
    // 1029 gives false.
    return away >= Remote().switchAppSeconds;
}

} // namespace kb
