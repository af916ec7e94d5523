#pragma once
// Small components that fit the presentation to the device's screen.
#include "engine/Behaviour.h"
#include "engine/Input.h"
#include "engine/Math.h"

namespace kb {

// Makes its object's canvas scale entirely with the screen height, whatever the screen's width;
// a canvas without a scaler is left as it is.
class ScaleCanvas : public Behaviour {
  public:
    void Awake() override;
};

// Gives a canvas object its scaler and the ScaleCanvas that sets it: how the scenes' canvases are
// made.
void AddScaleCanvas(Node* canvasNode);

// Spins its object about its vertical axis at 100 degrees a second, from the rotation it has on
// its first frame; the angle keeps growing (no wrap) and X and Z stay as they were.
class Rotate : public Behaviour {
  public:
    static constexpr float kDegreesPerSecond = 100;
    Vec3 angle;

    void Start() override;
    void Update() override;
};

// The gameplay scene's camera fitting; it changes nothing while the game runs.
class ScaleGameplay : public Behaviour {
  public:
    Camera* mainCam = nullptr;
};

} // namespace kb
