#pragma once
#include "platform/World.h"

namespace kb {

class KelvGame;
class KelvRemoteConfig;
class KelvAnalytics;
class KelvAdsManager;
class KelvAdmob;
class KelvNimbusAds;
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
    // The object the primary banner puts just above itself.
    Node* bannerTop = nullptr;
    LoadingScene* loading = nullptr;
    Node* loadingRoot = nullptr;
};

FirstScene BuildFirstScene(World& world);

} // namespace kb
