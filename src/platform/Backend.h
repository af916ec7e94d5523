#pragma once

namespace kb {

class World;

// What a backend gives the frame loop: the length of the next frame, the device's events turned
// into input and app pause / resume, and the picture of the frame.
class Backend {
  public:
    virtual ~Backend() = default;
    // Feeds this frame's events into the world; false when the user closed the app.
    virtual bool PollEvents(World& world) = 0;
    // Seconds of game time the next frame covers.
    virtual float NextFrameTime(World& world) = 0;
    virtual void Present(World& world) = 0;
};

} // namespace kb
