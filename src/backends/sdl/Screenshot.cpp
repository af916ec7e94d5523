/*
 * Draws worlds into memory instead of a window, by pointing a Renderer at SDL's software renderer
 * over a surface. RenderFrame sets this up for one picture and takes it down again, while
 * FrameDrawer keeps it from frame to frame once Open has succeeded. The surface holds the pixels,
 * the SDL renderer draws on it and the Renderer's textures belong to the SDL renderer, so they are
 * released in the reverse of that order.
 */
#include "backends/sdl/Screenshot.h"

#include "backends/sdl/Renderer.h"

#include <SDL_image.h>

namespace kb {

SurfacePtr RenderFrame(const World& world, const std::string& contentDir, int width, int height,
                       std::string& error, bool keepScaled) {
    // Both limits are inclusive: 8192 by 8192 passes and, at four bytes a pixel, takes 256 MiB.
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
        error = "screenshot size out of range";
        return nullptr;
    }
    SurfacePtr surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface) {
        error = std::string("cannot make a picture: ") + SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface.get());
    if (!soft) {
        error = std::string("cannot make a software renderer: ") + SDL_GetError();
        return nullptr;
    }
    {
        // The inner scope destroys the Renderer, and its textures with it, before the SDL renderer
        // that owns them goes.
        Renderer renderer(soft, contentDir);
        renderer.keepScaled = keepScaled;
        renderer.Draw(world);
        // Drawing is batched; the surface holds the picture only once the batch is run.
        SDL_RenderFlush(soft);
    }
    SDL_DestroyRenderer(soft);
    return surface;
}

bool SaveScreenshot(const World& world, const std::string& contentDir, const std::string& path,
                    std::string& error, int width, int height) {
    if (path.empty()) {
        error = "no file name for the screenshot";
        return false;
    }
    SurfacePtr frame = RenderFrame(world, contentDir, width, height, error);
    if (!frame) {
        return false;
    }
    if (IMG_SavePNG(frame.get(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + IMG_GetError();
        return false;
    }
    return true;
}

FrameDrawer::FrameDrawer() = default;

FrameDrawer::~FrameDrawer() {
    renderer_.reset(); // its textures belong to the SDL renderer
    // The surface is a member, so it is freed after this body, when nothing draws on it any more.
    if (soft_) {
        SDL_DestroyRenderer(soft_);
    }
}

bool FrameDrawer::Open(const std::string& contentDir, int width, int height, bool keepScaled,
                       std::string& error) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
        error = "drawing size out of range";
        return false;
    }
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888));
    // A failed surface leaves this null too, so one check covers both failures.
    soft_ = surface_ ? SDL_CreateSoftwareRenderer(surface_.get()) : nullptr;
    if (!soft_) {
        error = std::string("cannot make a software renderer: ") + SDL_GetError();
        return false;
    }
    renderer_ = std::make_unique<Renderer>(soft_, contentDir);
    renderer_->skipUnchanged = true;
    renderer_->keepScaled = keepScaled;
    renderer_->drawInPart = keepScaled; // as the window's software renderer draws
    return true;
}

void FrameDrawer::Draw(const World& world) {
    // False means the frame matched the last one, so the surface already shows it and there is
    // nothing to flush.
    if (renderer_ && renderer_->Draw(world)) {
        SDL_RenderFlush(soft_);
    }
}

} // namespace kb
