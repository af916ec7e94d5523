#pragma once
#include "engine/World.h"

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
class LoadingProgress;
class DataLoader;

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
    // The loading screen's progress, kept on the host's node.
    LoadingProgress* progress = nullptr;
    Node* loadingRoot = nullptr;
};

// The record is the run's, handed to the host and its units (none: they run without one).
FirstScene BuildFirstScene(World& world, DataLoader* records = nullptr);

} // namespace kb
