#pragma once
// Two advertising networks on this machine, behaving the way the networks' own test modes do:
// a banner at the bottom edge marked "Test ad", an interstitial over the whole picture with a
// close control, loads and SDK starts that take their time and fills that can fail, paid events
// with test values. An interstitial on screen takes the app to the background, as it does on a
// phone; a click opens the ad's address outside the app.
#include "engine/sdk/AdNetworks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kb {

class Device;
class Node;
class Text;
class World;

enum class AdNetworkId { Primary, Second };

struct LocalAdNetworkConfig {
    bool bannerFill = true;
    bool interstitialFill = true;
    double loadSeconds = 1;
    double startSeconds = 1;
};

class LocalAdNetworks {
  public:
    static constexpr const char* kPrimaryName = "Primary test network";
    static constexpr const char* kSecondName = "Second test network";
    static constexpr const char* kPrimaryAdapter = "LocalPrimaryTestAdapter";
    // Reference pixels per density-independent pixel of the picture (a 1080-pixel-wide phone).
    static constexpr float kDensity = 2.625f;

    LocalAdNetworkConfig primaryConfig, secondConfig;
    // The address a click opens; only http(s) is ever opened.
    std::string clickUrl;
    // The second network's placements (its test app knows them by name).
    std::string secondBannerPlacement = "banner";
    std::string secondInterstitialPlacement = "video";

    LocalAdNetworks();
    ~LocalAdNetworks();
    LocalAdNetworks(const LocalAdNetworks&) = delete;
    LocalAdNetworks& operator=(const LocalAdNetworks&) = delete;

    sdk::AdNetworks networks();
    // Puts the networks' pictures into a world (kept across its scene loads); until then and
    // after Detach nothing is shown and nothing completes.
    void Attach(World& world);
    void Detach();

    LocalAdNetworkConfig& Config(AdNetworkId id) {
        return id == AdNetworkId::Primary ? primaryConfig : secondConfig;
    }

    // What a person sees, for scripted sessions: which network's banner is on screen, whose
    // interstitial covers the picture, and the nodes a press lands on.
    const char* bannerShown() const;
    const char* interstitialShown() const;
    int loads(AdNetworkId id) const {
        return id == AdNetworkId::Primary ? primaryLoads_ : secondLoads_;
    }
    Node* bannerNode() const;
    Node* closeNode() const { return close_; }
    Node* interstitialBody() const { return body_; }

    // Steps the timers; the world's stepper calls it once a frame.
    void Step();

    class Primary;
    class Second;
    class PrimaryBanner;
    class PrimaryInterstitial;

  private:
    friend class Primary;
    friend class Second;
    friend class PrimaryBanner;
    friend class PrimaryInterstitial;

    struct Timer {
        double due;
        std::uint64_t generation;
        std::function<void()> fn;
    };
    void After(double seconds, std::function<void()> fn);
    double Now() const;
    Node* BuildBanner(const char* name, AdNetworkId id, const char* network, float height);
    void BuildInterstitial();
    void ShowInterstitial(AdNetworkId owner);
    void CloseInterstitial();
    void ClickInterstitial();
    void ClickBanner(AdNetworkId id);
    void OpenClickAddress();
    void UpdateBannerVisibility();
    // Puts the banners on the screen's bottom edge, whatever the screen's shape.
    void PlaceBanners();
    float bannerHeight_ = 0;

    World* world_ = nullptr;
    std::uint64_t generation_ = 0;
    std::vector<Timer> timers_;
    std::unique_ptr<Primary> primary_;
    std::unique_ptr<Second> second_;
    Node* root_ = nullptr;
    Node* primaryBanner_ = nullptr;
    Node* secondBanner_ = nullptr;
    Node* interstitial_ = nullptr;
    Text* interstitialLabel_ = nullptr;
    Node* close_ = nullptr;
    Node* body_ = nullptr;
    int primaryLoads_ = 0;
    int secondLoads_ = 0;
    // The primary banner view on screen (one at a time) and the interstitial showing.
    PrimaryBanner* shownBanner_ = nullptr;
    PrimaryInterstitial* showingPrimary_ = nullptr;
    bool showingSecond_ = false;
    bool secondBannerShown_ = false;
};

} // namespace kb
