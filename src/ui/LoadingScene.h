#pragma once
#include "engine/Behaviour.h"
#include "engine/Canvas.h"
#include "engine/Notification.h"
#include "engine/World.h"
#include "services/BaseKelvUnit.h"

#include <memory>

namespace kb {

// How far the loading screen has come, kept where it outlives the screen (on the service host's
// node): the ad policy and scripted sessions read it after the screen is gone.
class LoadingProgress : public Behaviour {
  public:
    bool isSceneLoaded = false;
    bool isLoad = false;
    // The bar's last fill.
    float fill = 0;
};

// The first scene's screen: loads the gameplay scene with its activation held, fills the bar
// for at least two seconds, waits (within those two seconds) for the remote values and, when a
// promotion may be due, for the cross-promotion to be done, then lets the gameplay scene take
// over.
class LoadingScene : public Behaviour {
  public:
    static constexpr float kMinSeconds = 2;
    static constexpr const char* kCrossPromotionKey = "crosspromotion";

    CanvasImage* loadingbar = nullptr;
    // The service units it waits on and hands over to (none: it waits on nothing).
    ServiceUnits services;
    // Where the screen's progress is kept; the scene's builder hands it over.
    LoadingProgress* progress = nullptr;

    void Awake() override;
    void Start() override;

  private:
    Routine LoadingGame();
    void SetFill(float f);
    std::shared_ptr<SceneLoad> async_;
    float time_ = 0;
    int counter_ = 0;
    int max_ = 0;
    Subscription applied_;
};

} // namespace kb
