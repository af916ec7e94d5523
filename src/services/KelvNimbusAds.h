#pragma once
#include "engine/Behaviour.h"
#include "engine/sdk/AdNetworks.h"

#include <string>

namespace kb {

class KelvAdsManager;

// The second advertising network: the banner when the remote choice puts it there, and
// interstitials when the policy picks this network, falling back to the primary network.
class KelvNimbusAds : public Behaviour {
  public:
    static constexpr float kBannerPollSeconds = 0.5f;
    static constexpr float kReadyWaitSeconds = 0.25f;

    // The ad policy this network serves (set by the policy); none: the adapter alone.
    KelvAdsManager* policy = nullptr;
    std::string gameId;
    std::string bannerPlacement;
    std::string interstitialPlacement;
    bool testMode = false;
    // The object kept just above the banner (the primary adapter's `tr`); moved to this
    // network's banner edge when its banner shows.
    Node* tr = nullptr;
    float screenHeight = 1920;

    // Starts the SDK, so its interstitial placement can get ready before the first occasion.
    void Start() override;
    void LoadBanner();
    Routine BannerRoutine();
    Routine ShowFullScreenRoutine();
    void ShowInterstitial() { StartRoutine(ShowFullScreenRoutine()); }

  private:
    sdk::SecondAds& Sdk() const;
};

} // namespace kb
