#pragma once

namespace kb {

class Backend;
class World;

// One frame: the backend's events, the world's step, the drawing, the picture shown. The window
// loop, the scripted sessions and a browser's main loop all run frames through this. False once
// the app was closed or the game asked to quit: no frame should follow.
bool RunFrame(World& world, Backend& backend);

// With KB_FRAME_LOG naming a file, each call appends a frame's number and how long the main
// thread took for it (microseconds): how hitches are measured from outside.
void LogFrameTime(long long frame, double microseconds);

} // namespace kb
