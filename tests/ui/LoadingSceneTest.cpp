#include "ui/LoadingScene.h"
#include "app/FirstScene.h"
#include "engine/SpriteRenderer.h"
#include "services/ServicesFixture.h"

namespace kb::test {
namespace {

// The loading screen over an unavailable backend (nothing arrives by itself); remote values are
// applied by raising the remote configuration's notification where a case wants them.
class Loading : public ServicesFixture {
  protected:
    struct Frame {
        double time;
        float fill;
        bool isLoad, isSceneLoaded;
        std::string scene;
    };
    // Runs the first scene until the gameplay scene has taken over, raising the remote values'
    // notification at `appliedAt` seconds (negative: never).
    std::vector<Frame> Run(double appliedAt) {
        LocalBackendConfig c;
        c.switchedOff = true;
        Make(c);
        world_->RegisterScene("Gameplay", [](World& w) { return w.CreateRoot("Gameplay"); });
        const FirstScene first = BuildFirstScene(*world_, records_.get());
        const LoadingProgress& progress = *first.progress;
        std::vector<Frame> frames;
        bool raised = false;
        for (int i = 0; i < 400 && world_->sceneName != "Gameplay"; ++i) {
            if (!raised && appliedAt >= 0 && world_->time() + 1e-6 >= appliedAt) {
                first.remoteConfig->onRemoteDataApplied.Raise();
                raised = true;
            }
            HeadlessBackend::RunFrames(*world_, 1);
            frames.push_back({world_->time(), progress.fill, progress.isLoad,
                              progress.isSceneLoaded, world_->sceneName});
        }
        return frames;
    }
};

TEST_F(Loading, WithoutRemoteValuesTheBarRunsTwoSecondsThenTheGameTakesOver) {
    const auto frames = Run(-1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().scene, "Gameplay");
    for (const Frame& f : frames) {
        if (f.time < 2 - 1e-4) {
            EXPECT_FALSE(f.isSceneLoaded) << f.time;
            EXPECT_FALSE(f.isLoad) << f.time;
            EXPECT_EQ(f.scene, "Loading") << f.time;
        }
    }
    // isLoad comes when time first reaches two seconds, with the bar just short of full.
    auto firstLoad =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.isLoad; });
    ASSERT_NE(firstLoad, frames.end());
    EXPECT_NEAR(firstLoad->time, 2.0, 1.5 / 60);
    EXPECT_GT(firstLoad->fill, 0.98f);
    EXPECT_LT(firstLoad->fill, 1.0f);
    EXPECT_NEAR(frames.back().time, 2.0, 3.5 / 60);
    EXPECT_TRUE(frames.back().isSceneLoaded);
}

TEST_F(Loading, ValuesAfterHalfASecondEndTheWaitButNotTheTwoSeconds) {
    const auto frames = Run(0.5);
    ASSERT_FALSE(frames.empty());
    auto firstLoad =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.isLoad; });
    ASSERT_NE(firstLoad, frames.end());
    EXPECT_NEAR(firstLoad->time, 0.5, 1.5 / 60);
    EXPECT_NEAR(firstLoad->fill, 0.25f, 0.02f);
    // The bar goes on filling to full, the scene stays until two seconds are over.
    for (const Frame& f : frames) {
        if (f.time < 2 - 1e-4) {
            EXPECT_FALSE(f.isSceneLoaded) << f.time;
            EXPECT_EQ(f.scene, "Loading") << f.time;
            EXPECT_NEAR(f.fill, std::min(f.time, 2.0) * 0.5, 0.02) << f.time;
        }
    }
    EXPECT_EQ(frames.back().scene, "Gameplay");
    EXPECT_NEAR(frames.back().time, 2.0, 3.5 / 60);
    EXPECT_FLOAT_EQ(frames.back().fill, 1.0f);
}

// The loading screen's backdrop fills a screen of any shape, as the game's does: a phone
// taller than 9:16 shows no bars above and below the picture.
TEST_F(Loading, TheBackdropCoversTheWholeScreen) {
    LocalBackendConfig c;
    c.switchedOff = true;
    Make(c);
    const FirstScene s = BuildFirstScene(*world_);
    ASSERT_NE(s.loadingRoot, nullptr);
    const Node* backdrop = s.loadingRoot->FindChild("Backdrop");
    ASSERT_NE(backdrop, nullptr);
    const auto* sprite = backdrop->GetComponent<SpriteRenderer>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->coversScreen);
}

} // namespace
} // namespace kb::test
