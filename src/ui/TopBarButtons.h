#pragma once
#include "board/GlobalValuables.h"
#include "engine/Behaviour.h"
#include "engine/Notification.h"
#include "engine/SpriteRenderer.h"

namespace kb {

// A top-bar button: a sprite with a collider that dims while pressed and turns a press into a
// notification. Tag only tells the buttons apart.
template <int Tag, bool Dims> class PressNotifier : public Behaviour {
  public:
    Notification<> notification;
    SpriteRenderer* sprite = nullptr;

    void OnPointerDown() override {
        if (Dims && sprite) {
            sprite->color = GlobalValuables::hintColor;
        }
    }
    void OnPointerUp() override {
        if (Dims && sprite) {
            sprite->color = GlobalValuables::whiteColor;
        }
    }
    void OnPointerClick() override {
        if (notification.HasHandlers()) {
            notification.Raise();
        }
    }
};

class PauseButton : public PressNotifier<0, true> {};
class HelpButton : public PressNotifier<1, true> {};
class RankButton : public PressNotifier<2, true> {};
class ReplayButton : public PressNotifier<3, true> {};
// Its icon's colour is the top bar's business.
class SoundButton : public PressNotifier<4, false> {};

} // namespace kb
