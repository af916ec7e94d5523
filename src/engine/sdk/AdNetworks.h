#pragma once
// The two advertising networks' SDKs as the ad adapters see them: only the operations they call.
// Every handler runs on the main thread. Which implementation runs (the local test networks on
// this machine, the vendors' on a phone) is the app's choice alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kb::sdk {

// ---- Primary network -----------------------------------------------------------------------

enum class AdPrecision { Unknown, Estimated, PublisherProvided, Precise };
const char* AdPrecisionName(AdPrecision precision);

// What an impression earned: millionths of the currency unit.
struct AdValue {
    std::int64_t valueMicros = 0;
    std::string currencyCode;
    AdPrecision precision = AdPrecision::Unknown;
};

struct AdSize {
    int width = 0; // pixels
    int height = 0;
};

enum class AdPosition { Bottom };

struct ResponseInfo {
    // Class name of the mediation adapter that served the ad.
    std::string mediationAdapterClassName;
};

// The six results a banner view or an interstitial reports.
struct AdHandlers {
    std::function<void()> loaded;
    std::function<void(const std::string& error)> failedToLoad;
    std::function<void()> opening;
    std::function<void()> closed;
    std::function<void()> leavingApp;
    std::function<void(const AdValue&)> paid;
};

class BannerView {
  public:
    virtual ~BannerView() = default;
    virtual void AttachHandlers(AdHandlers handlers) = 0;
    virtual void DetachHandlers() = 0;
    // Loads with a default request.
    virtual void LoadAd() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    virtual float HeightInPixels() const = 0;
    virtual ResponseInfo GetResponseInfo() const = 0;
};

class InterstitialAd {
  public:
    virtual ~InterstitialAd() = default;
    virtual void AttachHandlers(AdHandlers handlers) = 0;
    virtual void DetachHandlers() = 0;
    virtual void LoadAd() = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
    virtual ResponseInfo GetResponseInfo() const = 0;
};

class PrimaryAds {
  public:
    virtual ~PrimaryAds() = default;
    // Starts the SDK; `done` may run on any thread, so callers hand their work to
    // RunOnMainThread.
    virtual void Initialize(std::function<void()> done) = 0;
    // Runs the action on the main thread at the next frame.
    virtual void RunOnMainThread(std::function<void()> action) = 0;
    // The anchored adaptive banner's size for the current orientation at the full screen width.
    virtual AdSize AnchoredAdaptiveBannerSizeFullWidth() const = 0;
    virtual std::unique_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size,
                                                     AdPosition position) = 0;
    virtual std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) = 0;
};

// ---- Second network ------------------------------------------------------------------------

class SecondAds {
  public:
    virtual ~SecondAds() = default;
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool IsReady(const std::string& placementId) const = 0;
    // Shows an ad of the default placement.
    virtual void Show() = 0;
    virtual void LoadBanner() = 0;
    virtual bool BannerIsLoaded() const = 0;
    virtual void ShowBanner(const std::string& placementId) = 0;
    // The shown banner's height on the screen, in pixels.
    virtual float BannerHeightInPixels() const = 0;
};

struct AdNetworks {
    PrimaryAds* primary = nullptr;
    SecondAds* second = nullptr;
};

// No network: the SDK never starts, nothing loads, no placement is ready.
class NullBannerView : public BannerView {
  public:
    void AttachHandlers(AdHandlers) override {}
    void DetachHandlers() override {}
    void LoadAd() override {}
    void Show() override {}
    void Hide() override {}
    void Destroy() override {}
    float HeightInPixels() const override { return 0; }
    ResponseInfo GetResponseInfo() const override { return {}; }
};
class NullInterstitialAd : public InterstitialAd {
  public:
    void AttachHandlers(AdHandlers) override {}
    void DetachHandlers() override {}
    void LoadAd() override {}
    bool IsLoaded() const override { return false; }
    void Show() override {}
    void Destroy() override {}
    ResponseInfo GetResponseInfo() const override { return {}; }
};
class NullPrimaryAds : public PrimaryAds {
  public:
    void Initialize(std::function<void()>) override {}
    void RunOnMainThread(std::function<void()>) override {}
    AdSize AnchoredAdaptiveBannerSizeFullWidth() const override { return {}; }
    std::unique_ptr<BannerView> CreateBanner(const std::string&, AdSize, AdPosition) override {
        return std::make_unique<NullBannerView>();
    }
    std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string&) override {
        return std::make_unique<NullInterstitialAd>();
    }
};
class NullSecondAds : public SecondAds {
  public:
    void Initialize(const std::string&, bool) override {}
    bool IsReady(const std::string&) const override { return false; }
    void Show() override {}
    void LoadBanner() override {}
    bool BannerIsLoaded() const override { return false; }
    void ShowBanner(const std::string&) override {}
    float BannerHeightInPixels() const override { return 0; }
};

} // namespace kb::sdk
