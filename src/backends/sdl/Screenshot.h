#pragma once
#include "backends/sdl/FontLibrary.h"
#include "backends/sdl/SpriteDecoder.h"

#include <memory>
#include <string>
#include <thread>

namespace kb {

class World;

// Draws the world's current frame with SDL's software renderer onto a surface of that size. It
// needs no display and no video subsystem, so it works headless. None (and a message in error)
// when the surface or the renderer cannot be had. keepScaled as the window's software renderer
// draws.
SurfacePtr RenderFrame(const World& world, const std::string& contentDir, int width, int height,
                       std::string& error, bool keepScaled = false);

// RenderFrame, saved as a PNG at path. False (and a message in error) when it cannot be written.
bool SaveScreenshot(const World& world, const std::string& contentDir, const std::string& path,
                    std::string& error, int width = 1080, int height = 1920);

class Renderer;

// Draws every frame it is given with the software renderer onto one surface kept between
// frames, in the pixel format of a 24-bit X window, leaving frames that did not change undrawn
// as the window does, with its sprites decoded and its fonts opened on threads of their own from
// when it is opened, as the window's are: what the window's software path costs a frame,
// measured without a display.
class FrameDrawer {
  public:
    FrameDrawer();
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;
    // False (and a message in error) when the surface or the renderer cannot be had. keepScaled
    // as the window's software renderer draws.
    bool Open(const std::string& contentDir, int width, int height, bool keepScaled,
              std::string& error);
    void Draw(const World& world);

  private:
    bool WaitForFonts(std::string& error);

    SpriteDecoder decoder_;
    FontLibrary fonts_;
    std::thread fontLoader_;
    bool fontsLoaded_ = false;
    std::string fontsError_;
    SurfacePtr surface_;
    SDL_Renderer* soft_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

} // namespace kb
