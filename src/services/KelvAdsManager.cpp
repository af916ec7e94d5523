#include "services/KelvAdsManager.h"

#include "game/DataLoader.h"
#include "platform/Clock.h"
#include "platform/World.h"
#include "services/KelvAdmob.h"
#include "services/KelvGame.h"
#include "services/KelvNimbusAds.h"
#include "services/KelvRemoteConfig.h"

namespace kb {

const char* AdTypeName(AdTYPE type) {
    switch (type) {
    case AdTYPE::Facebook:
        return "Facebook";
    case AdTYPE::Nimbus:
        return "Nimbus";
    case AdTYPE::Admob:
        break;
    }
    return "Admob";
}

namespace {
// The remote values; the built-in ones while the unit is missing.
const KelvRemoteConfig* Remote() {
    return KelvGame::Get<KelvRemoteConfig>();
}
bool NotShowAd() {
    const auto* r = Remote();
    return r && r->isNotShowAd();
}
} // namespace

void KelvAdsManager::ResetClassState() {
    adType = AdTYPE::Admob;
}

void KelvAdsManager::Awake() {
    applied_ = KelvRemoteConfig::onRemoteDataApplied.Subscribe([this] { SetAdType(); });
    failed_ = KelvRemoteConfig::onRemoteFetchFailed.Subscribe([this] { SetAdType(); });
}

void KelvAdsManager::Init() {
    InitAds();
}

void KelvAdsManager::InitAds() {
    if (admob) {
        admob->Init();
    }
    if (!KelvGame::haveDependency) {
        adType = AdTYPE::Admob; // no remote values will come
    }
}

void KelvAdsManager::SetAdType() {
    const auto* r = Remote();
    const std::string network = r ? r->GetAdsNetwork() : "admob";
    if (network == "facebook") {
        adType = AdTYPE::Facebook;
    } else if (network == "nimbus") {
        adType = AdTYPE::Nimbus;
    } else {
        adType = AdTYPE::Admob;
    }
    RequestInterstitialAd();
}

void KelvAdsManager::RequestInterstitialAd() {
    if (adType == AdTYPE::Admob && admob) {
        admob->RequestInterstitial();
    }
}

void KelvAdsManager::ShowIad() {
    if (NotShowAd()) {
        return;
    }
    const auto* r = Remote();
    const int after = r ? r->GetShowFullScreenAfter() : 2;
    const DataSaveModule* save = records ? records->dataSave.get() : nullptr;
    if (!save || save->replayCount < after) {
        return;
    }
    if (adType == AdTYPE::Nimbus) {
        if (nimbusAd) {
            nimbusAd->ShowInterstital();
        }
    } else if (admob) {
        admob->ShowIads();
    }
}

void KelvAdsManager::ShowAdmobInterstital() {
    if (admob) {
        admob->ShowIads();
    }
}

void KelvAdsManager::ShowBanner() {
    if (NotShowAd()) {
        return;
    }
    const auto* r = Remote();
    if ((r ? r->GetBannerNetwork() : 0) == 2) {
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

void KelvAdsManager::ShowEnterIad() {
    if (admob) {
        admob->RequestandShowFirstAd();
    }
}

bool KelvAdsManager::isFirstAdLoaded() const {
    return admob && admob->isFirstAdLoaded;
}

bool KelvAdsManager::isAdmobIadLoaded() const {
    if (adType != AdTYPE::Admob) {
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
        leaveAd = false;
        return;
    }
    const auto* r = Remote();
    const int switchApp = r ? r->GetSwitchapp_fullscreen() : 1;
    // The gameplay scene has had its first frame: the record saves a game.
    const bool sceneLoaded = records && records->game;
    if (switchApp != 0 && sceneLoaded && isLongTime()) {
        ShowIad();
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
    const auto* r = Remote();
    return away >= (r ? r->GetTimeSwitchApp() : 5);
}

} // namespace kb
