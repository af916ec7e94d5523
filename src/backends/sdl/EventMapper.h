#pragma once
#include <SDL.h>

namespace kb {

class World;

// Turns SDL events into the world's input and app state, with no SDL calls of its own so it can
// be fed hand-made events.
//
// One finger plays. SDL reports a touch twice, as finger events and again as mouse events it
// synthesises from them (and can do the reverse), so exactly one stream is taken: mouse events
// that came from a touch and finger events that came from a mouse are dropped, and whichever
// pointer pressed first owns the touch until it lifts — a second finger or a mouse click
// meanwhile does nothing.
class EventMapper {
  public:
    enum class Outcome { None, Quit };

    // Window size in the coordinates SDL's mouse events use.
    void SetWindowSize(int w, int h);
    Outcome Handle(const SDL_Event& e, World& world);

    // Whether this event must be handled the moment it is raised (in an event filter): the
    // system may suspend the process right after announcing the move to the background.
    static bool IsBackgroundEvent(const SDL_Event& e);

    bool paused() const { return minimized_ || hidden_ || background_; }
    // Nothing to draw for: minimised, or hidden (a browser tab in the background).
    bool minimized() const { return minimized_ || hidden_; }
    bool pointerOwned() const { return owner_ != Owner::None; }

  private:
    enum class Owner { None, Mouse, Finger };
    void UpdatePause(World& world);

    Owner owner_ = Owner::None;
    SDL_FingerID finger_ = 0;
    bool minimized_ = false;
    bool hidden_ = false;
    bool background_ = false;
    float width_ = 1, height_ = 1;
};

} // namespace kb
