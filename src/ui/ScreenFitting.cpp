/*
 * Sets canvases to follow screen height and turns objects by frame time.
 */
#include "ui/ScreenFitting.h"

#include "engine/Canvas.h"
#include "engine/Time.h"

namespace kb {

void ScaleCanvas::Awake() {
    if (auto* scaler = node()->GetComponent<CanvasScaler>()) {
        scaler->matchWidthOrHeight = 1;
    }
}

void AddScaleCanvas(Node* canvasNode) {
    // The scaler goes on first because ScaleCanvas looks for it in Awake.
    canvasNode->AddComponent<CanvasScaler>();
    canvasNode->AddComponent<ScaleCanvas>();
}

void Rotate::Start() {
    angle = node()->localEulerAngles;
}

void Rotate::Update() {
    angle.y += Time::deltaTime() * kDegreesPerSecond;
    node()->localEulerAngles = angle;
}

} // namespace kb
