#include "app/FirstScene.h"
#include "game/DataLoader.h"
#include "platform/Button.h"
#include "platform/Canvas.h"
#include "platform/SpriteRenderer.h"
#include "platform/Time.h"
#include "services/ServicesFixture.h"

namespace kb::test {
namespace {

// Records what it found when the host started it.
class ProbeUnit : public BaseKelvUnit {
  public:
    int inits = 0;
    bool sawDependency = false;
    bool sawRecord = false;
    void Init() override {
        ++inits;
        sawDependency = KelvGame::haveDependency;
        sawRecord = records && records->dataSave != nullptr;
    }
    const char* UnitName() const override { return "ProbeUnit"; }
};
class DerivedConfig : public KelvRemoteConfig {
  public:
    const char* UnitName() const override { return "DerivedConfig"; }
};

class ServiceHost : public ServicesFixture {};

TEST_F(ServiceHost, UnitsStartOnceAfterTheAnswerAndTheRecord) {
    struct Case {
        bool available;
        const char* line; // the one error line; empty: none
    };
    for (const Case c : {Case{true, ""}, Case{false, "UnavailableDisabled"}}) {
        TearDown();
        SetUp();
        store_->SetString("data", R"({"score":12,"bestScore":40})");
        store_->Flush();
        LocalBackendConfig config;
        config.remoteConfigUrl = "file:///nonexistent/kb-config.json";
        config.switchedOff = !c.available;
        Make(config);
        KelvGame* host = Host();
        auto* probe = host->node()->AddComponent<ProbeUnit>();
        host->units.push_back(probe);
        probe->records = host->records;
        HeadlessBackend::RunFrames(*world_, 1);
        EXPECT_FALSE(KelvGame::dependencyAnswered) << "answered inside the call";
        EXPECT_EQ(probe->inits, 0);
        HeadlessBackend::RunFrames(*world_, 60);
        EXPECT_TRUE(KelvGame::dependencyAnswered);
        EXPECT_EQ(KelvGame::haveDependency, c.available);
        EXPECT_EQ(probe->inits, 1);
        EXPECT_EQ(probe->sawDependency, c.available);
        ASSERT_TRUE(probe->sawRecord);
        EXPECT_EQ(host->records->dataSave->score, 12);
        EXPECT_EQ(KelvGame::started, (std::vector<std::string>{"KelvRemoteConfig", "ProbeUnit"}));
        const int lines = CountLines("Could not resolve all Varlo dependencies: ");
        EXPECT_EQ(lines, c.line[0] ? 1 : 0);
        if (c.line[0]) {
            EXPECT_EQ(
                CountLines(std::string("Could not resolve all Varlo dependencies: ") + c.line), 1);
        }
    }
}

TEST_F(ServiceHost, GetMatchesTheExactClassOnly) {
    Make({});
    KelvGame* host = Host();
    auto* derived = host->node()->AddComponent<DerivedConfig>();
    host->units.insert(host->units.begin(), derived); // first in the list, yet not a match
    HeadlessBackend::RunFrames(*world_, 1);
    EXPECT_EQ(KelvGame::Get<KelvRemoteConfig>(), remote_);
    EXPECT_EQ(KelvGame::Get<DerivedConfig>(), derived);
    EXPECT_EQ(KelvGame::Get<BaseKelvUnit>(), nullptr);
    EXPECT_EQ(KelvGame::Get<ProbeUnit>(), nullptr);
}

TEST_F(ServiceHost, ASecondHostStepsAsideAndBothSetTheFrameRate) {
    Make({});
    world_->targetFrameRate = 30;
    KelvGame* first = Host();
    HeadlessBackend::RunFrames(*world_, 1);
    EXPECT_EQ(world_->targetFrameRate, 60);
    world_->targetFrameRate = 30;
    Node* later = world_->CreateRoot("LaterScene");
    auto* second = later->AddComponent<KelvGame>();
    HeadlessBackend::RunFrames(*world_, 10);
    EXPECT_EQ(KelvGame::Instance(), first);
    EXPECT_FALSE(second->node()->activeSelf());
    EXPECT_EQ(world_->targetFrameRate, 60);
    EXPECT_EQ(KelvGame::started, std::vector<std::string>{"KelvRemoteConfig"}) << "started twice";
}

TEST_F(ServiceHost, AHostAskedForBeforeItsCreationStartsAtOnceAndStays) {
    LocalBackendConfig config;
    config.remoteConfigUrl = "file:///nonexistent/kb-config.json";
    Make(config);
    KelvGame* host = Host();
    EXPECT_EQ(KelvGame::Instance(), host); // found in the scene, started without a check
    EXPECT_EQ(KelvGame::started, std::vector<std::string>{"KelvRemoteConfig"});
    EXPECT_FALSE(KelvGame::dependencyAnswered);
    world_->RegisterScene("Next", [](World& w) { return w.CreateRoot("Next"); });
    world_->LoadSceneAsync("Next");
    HeadlessBackend::RunFrames(*world_, 30);
    EXPECT_EQ(world_->sceneName, "Next");
    EXPECT_EQ(KelvGame::Instance(), host);
    EXPECT_TRUE(host->node()->activeSelf()) << "its own creation step must not end it";
    EXPECT_NE(world_->Find("KelvGame"), nullptr) << "not kept across the scene load";
    EXPECT_EQ(KelvGame::started, std::vector<std::string>{"KelvRemoteConfig"}) << "started twice";
}

TEST_F(ServiceHost, TheHostOutlivesTheSceneSwitchAndTheLockScreenSwallowsPresses) {
    Make({});
    int presses = 0;
    world_->RegisterScene("Gameplay", [&presses](World& w) {
        Node* root = w.CreateRoot("Gameplay");
        Node* canvas = root->AddChild("Canvas");
        canvas->AddComponent<Canvas>()->sortingOrder = 10;
        Node* b = canvas->AddChild("Button");
        b->AddComponent<BoxCollider>()->size = {400, 400, 1};
        b->AddComponent<Button>()->onClick = [&presses] { ++presses; };
        return root;
    });
    FirstScene first = BuildFirstScene(*world_, records_.get());
    HeadlessBackend::RunFrames(*world_, 200);
    ASSERT_EQ(world_->sceneName, "Gameplay");
    EXPECT_EQ(world_->Find("Loading"), nullptr) << "the loading screen stayed";
    ASSERT_NE(world_->Find("KelvGame"), nullptr);
    EXPECT_EQ(KelvGame::Instance(), first.host);
    auto press = [this] {
        const Vec3 centre = world_->camera.WorldToScreenPoint(world_->camera.position);
        world_->input.PointerDown(centre.x, centre.y);
        HeadlessBackend::RunFrames(*world_, 1);
        world_->input.PointerUp(centre.x, centre.y);
        HeadlessBackend::RunFrames(*world_, 1);
    };
    press();
    EXPECT_EQ(presses, 1);
    KelvGame::LockScreen();
    press();
    EXPECT_EQ(presses, 1) << "a press went through the lock screen";
    KelvGame::UnlockScreen();
    press();
    EXPECT_EQ(presses, 2);
}

} // namespace
} // namespace kb::test
