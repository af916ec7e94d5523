#pragma once

namespace kb {

class World;

// What a backend gives the frame loop: the device's events turned into input and app pause /
// resume, the length of the next frame, and the frame's picture. RunFrame (Frame.h) drives it.
class Backend {
  public:
    virtual ~Backend() = default;
    // Feeds this frame's events into the world; false when the user closed the app.
    virtual bool PollEvents(World& world) = 0;
    // Seconds of game time the next frame covers.
    virtual float NextFrameTime(World& world) = 0;
    // Records the frame's picture. It reads the world, so it runs under the frame lock.
    virtual void Draw(World& world) = 0;
    // Puts the recorded picture on screen, outside the frame lock.
    virtual void Present(World& world) = 0;
    // Held while a frame is stepped and drawn, for a backend whose system calls into the world
    // from another thread.
    virtual void LockFrame() {}
    virtual void UnlockFrame() {}
    // Waits until the next frame is due. A loop of its own calls this between frames; where the
    // host paces the frames (a browser) it is never called.
    virtual void WaitForNextFrame(World&) {}
};

} // namespace kb
