#pragma once
#include "engine/Behaviour.h"

#include <functional>

namespace kb {

// A press on a node's collider: down then up on the same collider is a click. The scene binds
// what a press, its release (wherever it comes) and a click do.
class Button : public Behaviour {
  public:
    std::function<void()> onDown;
    std::function<void()> onUp;
    std::function<void()> onClick;
    bool interactable = true;

    void OnPointerDown() override {
        if (interactable && onDown) {
            onDown();
        }
    }
    void OnPointerUp() override {
        if (onUp) {
            onUp();
        }
    }
    void OnPointerClick() override {
        if (interactable && onClick) {
            onClick();
        }
    }
};

} // namespace kb
