// The primary adapter against a network double whose banner height the test chooses.
#include "engine/World.h"
#include "local/LocalBackend.h"
#include "services/KelvAdmob.h"
#include "services/KelvGame.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace kb::test {
namespace {

// Drives the primary ad adapter through fakes that record calls and keep its callbacks, so a test
// fires the SDK's start, a load, a failure or a paid impression by hand. Work the adapter sends to
// the main thread is posted to the world and waits for a Step, so a test calls Init, then started,
// then steps before it looks at the banner. The fake's world pointer has to be set before that
// work arrives. Results are read from tr, the adapter's flags, the banner's load count and the
// local analytics store.
class FakeBanner : public sdk::BannerView {
  public:
    explicit FakeBanner(float height) : height_(height) {}
    void AttachHandlers(sdk::AdHandlers h) override { handlers = std::move(h); }
    void DetachHandlers() override { handlers = {}; }
    void LoadAd() override { ++loads; }
    void Show() override { shown = true; }
    void Hide() override { shown = false; }
    void Destroy() override {}
    float HeightInPixels() const override { return height_; }
    sdk::ResponseInfo GetResponseInfo() const override { return {"Fake"}; }
    sdk::AdHandlers handlers;
    int loads = 0;
    bool shown = false;

  private:
    float height_;
};

class FakePrimary : public sdk::PrimaryAds {
  public:
    // The completion is stored, not called, so the SDK counts as not started until the test
    // invokes it.
    void Initialize(std::function<void()> done) override { started = std::move(done); }
    void RunOnMainThread(std::function<void()> action) override { world->Post(std::move(action)); }
    sdk::AdSize AnchoredAdaptiveBannerSizeFullWidth() const override { return {1080, 150}; }
    std::unique_ptr<sdk::BannerView> CreateBanner(const std::string&, sdk::AdSize size,
                                                  sdk::AdPosition) override {
        auto b = std::make_unique<FakeBanner>(static_cast<float>(size.height));
        // The caller owns the banner; this raw pointer is for the test's use and holds good just
        // as long as the adapter keeps the object.
        banner = b.get();
        return b;
    }
    std::unique_ptr<sdk::InterstitialAd> CreateInterstitial(const std::string&) override {
        return std::make_unique<sdk::NullInterstitialAd>();
    }
    World* world = nullptr;
    std::function<void()> started;
    FakeBanner* banner = nullptr;
};

TEST(AdmobAdapter, BannerResultsPlaceTrAboveItOrOffScreen) {
    FakePrimary sdk;
    EngineServices services;
    services.ads.primary = &sdk;
    World world(services);
    sdk.world = &world;
    Node* root = world.CreateRoot("Ads");
    Node* tr = root->AddChild("Top");
    auto* admob = root->AddComponent<KelvAdmob>();
    admob->tr = tr;
    admob->screenHeight = 1920;
    world.Step(1.0f / 60);
    admob->Init();
    admob->RequestBanner(); // waits for the start
    ASSERT_TRUE(sdk.started);
    sdk.started();
    EXPECT_EQ(sdk.banner, nullptr) << "nothing is touched before the main thread runs it";
    // Two frames give both the posted start and the request waiting on it a turn before the banner
    // is checked.
    world.Step(1.0f / 60);
    world.Step(1.0f / 60);
    ASSERT_NE(sdk.banner, nullptr);
    EXPECT_EQ(sdk.banner->loads, 1);
    sdk.banner->handlers.loaded();
    EXPECT_TRUE(sdk.banner->shown);
    // The formula maps 1920 pixels to 10 units with the bottom edge at -5: 150 / 1920 * 10 =
    // 0.78125, less 5, plus a gap of 0.05, gives -4.16875.
    EXPECT_NEAR(tr->position().y, 150.0f / 1920 * 10 - 5 + 0.05f, 1e-5);
    EXPECT_NEAR(tr->position().y, -4.169f, 1e-3);
    sdk.banner->handlers.failedToLoad("no fill");
    EXPECT_TRUE(admob->isBannerFailedToLoad);
    // -10 lies well below the bottom edge at -5, so tr is out of view.
    EXPECT_EQ(tr->position().y, -10);
}

TEST(AdmobAdapter, BannerRequestGivesUpWhenTheSdkHasNotStartedWithinFiveSeconds) {
    FakePrimary sdk;
    EngineServices services;
    services.ads.primary = &sdk;
    World world(services);
    sdk.world = &world;
    auto* admob = world.CreateRoot("Ads")->AddComponent<KelvAdmob>();
    world.Step(1.0f / 60);
    admob->Init();
    admob->RequestBanner();
    // 360 steps of 1/60 s make six seconds, one more than the request is prepared to wait.
    for (int i = 0; i < 6 * 60; ++i) {
        world.Step(1.0f / 60);
    }
    sdk.started();
    world.Step(1.0f / 60);
    world.Step(1.0f / 60);
    ASSERT_NE(sdk.banner, nullptr);
    // The late start still creates the banner, but the request has lapsed by then, so no load
    // follows.
    EXPECT_EQ(sdk.banner->loads, 0);
}

TEST(AdmobAdapter, PaidImpressionsGoStraightToTheAnalyticsSdkWhichAloneDecides) {
    const TempDir temp("kbpaid");
    ASSERT_TRUE(temp.ok());
    const std::string dir = temp.str();
    struct Case {
        bool collecting;
        bool kept;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.collecting);
        SystemClock clock;
        LocalBackendConfig config;
        config.analyticsDatabase = dir + "/analytics.sqlite3";
        LocalBackend backend(config, clock);
        FakePrimary sdk;
        EngineServices services;
        services.ads.primary = &sdk;
        services.backend = backend.services();
        World world(services);
        sdk.world = &world;
        // No host, so no dependency answer; the SDK's own switch is what counts.
        services.backend.analytics->SetCollectionEnabled(c.collecting);
        auto* admob = world.CreateRoot("Ads")->AddComponent<KelvAdmob>();
        world.Step(1.0f / 60);
        admob->Init();
        sdk.started();
        world.Step(1.0f / 60);
        // No RequestBanner was made here: the start alone creates the banner, with its handlers
        // attached.
        ASSERT_NE(sdk.banner, nullptr);
        sdk.banner->handlers.paid(sdk::AdValue{1500, "USD", sdk::AdPrecision::Unknown});
        const auto recent = backend.analytics()->TakeRecent();
        EXPECT_EQ(recent.size(), c.kept ? 1u : 0u);
        // The size check above does not stop the test, so this guards the index when nothing was
        // kept.
        if (!recent.empty()) {
            EXPECT_EQ(recent[0].name, "paid_ad_impression");
        }
    }
}

} // namespace
} // namespace kb::test
