#pragma once
#include "platform/Behaviour.h"
#include "platform/Canvas.h"
#include "platform/Notification.h"
#include "platform/World.h"
#include "services/BaseKelvUnit.h"

#include <memory>

namespace kb {

// The first scene's screen: loads the gameplay scene with its activation held, fills the bar
// for at least two seconds, waits (within those two seconds) for the remote values and, when a
// promotion may be due, for the cross-promotion to be done, then lets the gameplay scene take
// over.
class LoadingScene : public Behaviour {
  public:
    static constexpr float kMinSeconds = 2;
    static constexpr const char* kCrossPromotionKey = "crosspromotion";

    static inline bool isSceneLoaded = false;
    static inline bool isLoad = false;
    // The bar's last fill, readable after the screen is gone.
    static inline float fill = 0;

    CanvasImage* loadingbar = nullptr;
    // The service units it waits on and hands over to (none: it waits on nothing).
    ServiceUnits services;

    void Awake() override;
    void Start() override;

    static void ResetClassState();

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
