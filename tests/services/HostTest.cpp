/*
 * Steps a service host through frames in a headless world and checks when it starts its units, in
 * what order, and what they can reach by then. A probe unit notes the state it finds in its Init,
 * and the tests compare that with the host's own list of started units. Frames drive everything:
 * the dependency answer, scene loads and presses take effect only as the tests run them, so the
 * frame counts between the checks matter. The last tests cover a second host, a host started
 * early, and the lock screen over a loaded scene.
 */
#include "app/FirstScene.h"
#include "engine/Button.h"
#include "engine/Canvas.h"
#include "engine/SpriteRenderer.h"
#include "engine/Time.h"
#include "game/DataLoader.h"
#include "services/KelvMessage.h"
#include "services/ServicesFixture.h"

namespace kb::test {
namespace {

// Records what it found when the host started it.
class ProbeUnit : public BaseKelvUnit {
  public:
    // Counted rather than flagged, so a second start shows as 2.
    int inits = 0;
    bool sawDependency = false;
    bool sawRecord = false;
    void Init() override {
        ++inits;
        sawDependency = haveDependency();
        // The pointer is tested first because not every test here gives the probe a record holder.
        sawRecord = records && records->dataSave != nullptr;
    }
    const char* UnitName() const override { return "ProbeUnit"; }
};
class DerivedConfig : public KelvRemoteConfig {
  public:
    // This name is what started() lists, which shows that the derived unit itself filled the role.
    const char* UnitName() const override { return "DerivedConfig"; }
};

class ServiceHost : public ServicesFixture {};

TEST_F(ServiceHost, UnitsStartOnceAfterTheAnswerAndTheRecord) {
    struct Case {
        bool available;
        const char* line; // the one error line; empty: none
    };
    for (const Case c : {Case{true, ""}, Case{false, "UnavailableDisabled"}}) {
        // The framework sets the fixture up once per test, not per case. Rebuilding it here gives
        // the second case a new world and log, so the error line counted below belongs to that
        // case alone.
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
        // Pushed onto the list without a role, so the probe starts after the remote config and can
        // see what is ready by then.
        host->units.push_back(probe);
        probe->records = host->records;
        HeadlessBackend::RunFrames(*world_, 1);
        EXPECT_FALSE(host->dependencyAnswered()) << "answered inside the call";
        EXPECT_EQ(probe->inits, 0);
        HeadlessBackend::RunFrames(*world_, 60);
        EXPECT_TRUE(host->dependencyAnswered());
        EXPECT_EQ(host->haveDependency(), c.available);
        // The probe starts in both cases: a failed dependency check changes what haveDependency()
        // tells a unit, not whether the unit is started.
        EXPECT_EQ(probe->inits, 1);
        EXPECT_EQ(probe->sawDependency, c.available);
        ASSERT_TRUE(probe->sawRecord);
        EXPECT_EQ(host->records->dataSave->score, 12);
        EXPECT_EQ(host->started(), (std::vector<std::string>{"KelvRemoteConfig", "ProbeUnit"}));
        // Counted by the common prefix first, so an error line with some other reason would also
        // be noticed.
        const int lines = CountLines("Could not resolve all Varlo dependencies: ");
        EXPECT_EQ(lines, c.line[0] ? 1 : 0);
        if (c.line[0]) {
            EXPECT_EQ(
                CountLines(std::string("Could not resolve all Varlo dependencies: ") + c.line), 1);
        }
    }
}

TEST_F(ServiceHost, TheHostHandsOutTheUnitsItWasGivenByRoleAndStartsThemInOrder) {
    Make({});
    Node* n = world_->CreateRoot("KelvGame");
    auto* host = n->AddComponent<KelvGame>();
    auto* remote = n->AddComponent<DerivedConfig>(); // a unit of a derived class serves its role
    auto* probe = n->AddComponent<ProbeUnit>();
    auto* message = n->AddComponent<KelvMessage>();
    // Roles left out of the braces stay null, which is why ads is expected to be null below.
    host->Adopt({.remote = remote, .message = message});
    host->units.push_back(probe);
    EXPECT_EQ(host->services().host, host);
    EXPECT_EQ(host->services().remote, remote);
    EXPECT_EQ(host->services().ads, nullptr);
    EXPECT_EQ(remote->peers().message, message) << "a unit reaches the others through its host";
    EXPECT_EQ(probe->peers().remote, nullptr) << "not the host's yet";
    HeadlessBackend::RunFrames(*world_, LocalDependencies::kAnswerFrames + 2);
    // The probe was added to the node before the message unit yet starts after it: units with a
    // role come first, then those pushed onto the list, whatever the component order.
    EXPECT_EQ(host->started(),
              (std::vector<std::string>{"DerivedConfig", "KelvMessage", "ProbeUnit"}));
    EXPECT_EQ(probe->peers().remote, remote);
    EXPECT_EQ(probe->inits, 1);
}

TEST_F(ServiceHost, ASecondHostStepsAsideAndBothSetTheFrameRate) {
    Make({});
    world_->targetFrameRate = 30;
    KelvGame* first = Host();
    // Lets the first host go through its creation step before the second exists, so it is the one
    // that keeps serving.
    HeadlessBackend::RunFrames(*world_, 1);
    EXPECT_EQ(world_->targetFrameRate, 60);
    // Put back to 30 so that the 60 checked below must have been set again after the second host
    // arrived.
    world_->targetFrameRate = 30;
    Node* later = world_->CreateRoot("LaterScene");
    auto* second = later->AddComponent<KelvGame>();
    HeadlessBackend::RunFrames(*world_, 10);
    EXPECT_TRUE(first->serving());
    EXPECT_FALSE(second->serving());
    EXPECT_FALSE(second->node()->activeSelf());
    EXPECT_EQ(world_->targetFrameRate, 60);
    EXPECT_EQ(first->started(), std::vector<std::string>{"KelvRemoteConfig"}) << "started twice";
    EXPECT_TRUE(second->started().empty());
}

TEST_F(ServiceHost, AHostAskedForBeforeItsCreationStartsAtOnceAndStays) {
    LocalBackendConfig config;
    config.remoteConfigUrl = "file:///nonexistent/kb-config.json";
    Make(config);
    KelvGame* host = Host();
    // No frame has run yet, so the started list checked next can only come from this call.
    host->Init(); // before its creation step: started at once, without a check
    EXPECT_EQ(host->started(), std::vector<std::string>{"KelvRemoteConfig"});
    EXPECT_FALSE(host->dependencyAnswered());
    world_->RegisterScene("Next", [](World& w) { return w.CreateRoot("Next"); });
    world_->LoadSceneAsync("Next");
    HeadlessBackend::RunFrames(*world_, 30);
    EXPECT_EQ(world_->sceneName, "Next");
    EXPECT_TRUE(host->serving());
    EXPECT_FALSE(host->dependencyAnswered()) << "its creation step asked after all";
    EXPECT_TRUE(host->node()->activeSelf()) << "its own creation step must not end it";
    EXPECT_NE(world_->Find("KelvGame"), nullptr) << "not kept across the scene load";
    EXPECT_EQ(host->started(), std::vector<std::string>{"KelvRemoteConfig"}) << "started twice";
}

TEST_F(ServiceHost, TheHostOutlivesTheSceneSwitchAndTheLockScreenSwallowsPresses) {
    Make({});
    int presses = 0;
    world_->RegisterScene("Gameplay", [&presses](World& w) {
        Node* root = w.CreateRoot("Gameplay");
        Node* canvas = root->AddChild("Canvas");
        canvas->AddComponent<Canvas>()->sortingOrder = 10;
        Node* b = canvas->AddChild("Button");
        // Centred on the canvas, so a press in the middle of the screen lands on the button.
        b->AddComponent<BoxCollider>()->size = {400, 400, 1};
        b->AddComponent<Button>()->onClick = [&presses] { ++presses; };
        return root;
    });
    FirstScene first = BuildFirstScene(*world_, records_.get());
    HeadlessBackend::RunFrames(*world_, 200);
    ASSERT_EQ(world_->sceneName, "Gameplay");
    EXPECT_EQ(world_->Find("Loading"), nullptr) << "the loading screen stayed";
    ASSERT_NE(world_->Find("KelvGame"), nullptr);
    EXPECT_TRUE(first.host->serving());
    auto press = [this] {
        // The camera's own position projects to the middle of the screen, whatever the screen
        // size.
        const Vec3 centre = world_->camera.WorldToScreenPoint(world_->camera.position);
        world_->input.PointerDown(centre.x, centre.y);
        // Down and up fall in separate frames, so the button sees the press and the release one
        // after the other.
        HeadlessBackend::RunFrames(*world_, 1);
        world_->input.PointerUp(centre.x, centre.y);
        HeadlessBackend::RunFrames(*world_, 1);
    };
    press();
    EXPECT_EQ(presses, 1);
    first.host->LockScreen();
    press();
    EXPECT_EQ(presses, 1) << "a press went through the lock screen";
    first.host->UnlockScreen();
    press();
    // Two, not three: the press made under the lock was dropped, not kept for later.
    EXPECT_EQ(presses, 2);
}

} // namespace
} // namespace kb::test
