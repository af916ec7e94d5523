#pragma once
#include "platform/World.h"

#include <map>
#include <string>

namespace kb {

class KelvGame;
class KelvRemoteConfig;
class KelvAnalytics;
class KelvAdsManager;
class KelvAdmob;
class KelvNimbusAds;
class KelvCrossPromotion;
class KelvMessage;
class LoadingScene;

// The first scene: the service host with its units (a root of its own, kept across scene
// loads) and the loading screen, which loads the gameplay scene and hands over to it.
struct FirstScene {
    KelvGame* host = nullptr;
    KelvRemoteConfig* remoteConfig = nullptr;
    KelvAnalytics* analytics = nullptr;
    KelvAdsManager* ads = nullptr;
    KelvAdmob* admob = nullptr;
    KelvNimbusAds* nimbus = nullptr;
    KelvCrossPromotion* promotion = nullptr;
    // The promotion popup's buttons by the names a script presses (promo1..3, promo-close).
    std::map<std::string, Node*> promoPressables;
    KelvMessage* message = nullptr;
    // The object the primary banner puts just above itself.
    Node* bannerTop = nullptr;
    LoadingScene* loading = nullptr;
    Node* loadingRoot = nullptr;
};

FirstScene BuildFirstScene(World& world);

} // namespace kb
