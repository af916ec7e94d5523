#pragma once
#include <SDL.h>

namespace kb {

// What a sprite's pixels allow a software target to draw faster: one colour all over is a fill,
// no see-through pixel is a copy without blending.
struct PictureLook {
    bool opaque = false;
    bool solid = false;
    SDL_Color colour{};
};

// The look of a picture's pixels, in whatever format it is; neither opaque nor solid when it
// cannot be read. Needs no renderer, so it can be found on any thread (defined in Renderer.cpp,
// beside the drawing that uses it).
PictureLook LookOfPicture(SDL_Surface* picture);

} // namespace kb
