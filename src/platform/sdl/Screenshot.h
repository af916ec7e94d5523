#pragma once
#include "platform/sdl/FontLibrary.h"

#include <string>

namespace kb {

class World;

// Draws the world's current frame with SDL's software renderer onto a surface of that size. It
// needs no display and no video subsystem, so it works headless. None (and a message in error)
// when the surface or the renderer cannot be had.
SurfacePtr RenderFrame(const World& world, const std::string& contentDir, int width, int height,
                       std::string& error);

// RenderFrame, saved as a PNG at path. False (and a message in error) when it cannot be written.
bool SaveScreenshot(const World& world, const std::string& contentDir, const std::string& path,
                    std::string& error, int width = 1080, int height = 1920);

} // namespace kb
