/*
 * Translates SDL events into pointer, back-key and pause calls on the world. Handle is the way in:
 * pointer events must pass the ownership test on owner_, so the world gets one press with its
 * moves and release as a single stream, while window and app events set one of three flags and let
 * UpdatePause combine them. The window size has to be set before finger events arrive, since their
 * positions are scaled by it.
 */
#include "backends/sdl/EventMapper.h"

#include "engine/World.h"

namespace kb {

void EventMapper::SetWindowSize(int w, int h) {
    // At least 1, so a size of 0 can't squash all finger positions onto one point or reach the
    // camera as a zero side.
    width_ = static_cast<float>(w > 0 ? w : 1);
    height_ = static_cast<float>(h > 0 ? h : 1);
}

bool EventMapper::IsBackgroundEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
    case SDL_APP_TERMINATING:
        return true;
    default:
        return false;
    }
}

void EventMapper::UpdatePause(World& world) {
    const bool p = paused();
    // Dropping the owner also makes the later lift of that finger or button do nothing, as it no
    // longer matches.
    if (p && owner_ != Owner::None) {
        // A finger held while the app leaves is gone when it comes back.
        world.input.PointerCancel();
        owner_ = Owner::None;
    }
    // The flags are independent: if the window is both minimised and hidden, a restore alone
    // leaves the world paused until it is shown again.
    world.SetAppPaused(p);
}

EventMapper::Outcome EventMapper::Handle(const SDL_Event& e, World& world) {
    Input& in = world.input;
    switch (e.type) {
    case SDL_QUIT:
        return Outcome::Quit;
    case SDL_APP_TERMINATING:
    case SDL_APP_WILLENTERBACKGROUND:
        background_ = true;
        UpdatePause(world);
        break;
    // The pause ends on this event and not on SDL_APP_WILLENTERFOREGROUND, which falls through to
    // the default.
    case SDL_APP_DIDENTERFOREGROUND:
        background_ = false;
        UpdatePause(world);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return Outcome::Quit;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            SetWindowSize(e.window.data1, e.window.data2);
            world.camera.FitPortrait(width_, height_);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            minimized_ = true;
            UpdatePause(world);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimized_ = false;
            UpdatePause(world);
            break;
        // A browser says a tab went to the background this way (its visibility change).
        case SDL_WINDOWEVENT_HIDDEN:
            hidden_ = true;
            UpdatePause(world);
            break;
        case SDL_WINDOWEVENT_SHOWN:
            hidden_ = false;
            UpdatePause(world);
            break;
        // Focus is not the background: a window that lost the keyboard to another one is still
        // in front of the player (an alt-tab, a dialog of the desktop's), so the game goes on.
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        // Repeats are dropped so that holding the key counts as one press.
        if (!e.key.repeat &&
            (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK)) {
            in.BackKey();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT &&
            owner_ == Owner::None) {
            owner_ = Owner::Mouse;
            in.PointerDown(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && owner_ == Owner::Mouse) {
            in.PointerMove(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT &&
            owner_ == Owner::Mouse) {
            owner_ = Owner::None;
            in.PointerUp(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        }
        break;
    case SDL_FINGERDOWN:
        if (e.tfinger.touchId != SDL_MOUSE_TOUCHID && owner_ == Owner::None) {
            owner_ = Owner::Finger;
            finger_ = e.tfinger.fingerId;
            // SDL gives finger positions as fractions of the window: x 0.5 in a window 800 wide
            // becomes 400, the same units as the mouse.
            in.PointerDown(e.tfinger.x * width_, e.tfinger.y * height_);
        }
        break;
    case SDL_FINGERMOTION:
        if (e.tfinger.touchId != SDL_MOUSE_TOUCHID && owner_ == Owner::Finger &&
            e.tfinger.fingerId == finger_) {
            in.PointerMove(e.tfinger.x * width_, e.tfinger.y * height_);
        }
        break;
    case SDL_FINGERUP:
        if (e.tfinger.touchId != SDL_MOUSE_TOUCHID && owner_ == Owner::Finger &&
            e.tfinger.fingerId == finger_) {
            owner_ = Owner::None;
            in.PointerUp(e.tfinger.x * width_, e.tfinger.y * height_);
        }
        break;
    default:
        break;
    }
    return Outcome::None;
}

} // namespace kb
