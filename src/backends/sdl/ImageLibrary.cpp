// SDL_image is opened by the first thread that decodes a picture, not by the loader at exec: it
// and the codecs only it brings (TIFF and through it LERC, JBIG and libdeflate; WebP) are six of
// the libraries the process would otherwise map and bind before main, and the sprites are
// decoded on threads of their own while the window opens. The game calls SDL_image's own API;
// these definitions stand in for it and forward each call to the library once it is open. Where
// it cannot be opened no picture is read, with the reason in SDL's error.
#include "backends/sdl/LateLibrary.h"

#include <SDL.h>
#include <SDL_image.h>

namespace {

struct Image {
    int(SDLCALL* init)(int) = nullptr;
    SDL_Surface*(SDLCALL* load)(const char*) = nullptr;
    SDL_Surface*(SDLCALL* loadTypedRw)(SDL_RWops*, int, const char*) = nullptr;
    int(SDLCALL* savePng)(SDL_Surface*, const char*) = nullptr;
    bool ok = false;
};

using kb::late::Find;

const Image& Lib() {
    // Opened once by whichever thread asks first; the others wait for it here.
    static const Image image = [] {
        Image m;
        // Kept open for the process's life: its surfaces are freed by SDL, never by it.
        void* lib = SDL_LoadObject(KB_IMAGE_LIBRARY);
        if (!lib) {
            return m;
        }
        m.ok = Find(lib, "IMG_Init", m.init) && Find(lib, "IMG_Load", m.load) &&
               Find(lib, "IMG_LoadTyped_RW", m.loadTypedRw) && Find(lib, "IMG_SavePNG", m.savePng);
        return m;
    }();
    return image;
}

int Missing() {
    return SDL_SetError("the picture library %s could not be loaded", KB_IMAGE_LIBRARY);
}

} // namespace

extern "C" {

int SDLCALL IMG_Init(int flags) {
    const Image& m = Lib();
    return m.ok ? m.init(flags) : (Missing(), 0);
}

SDL_Surface* SDLCALL IMG_Load(const char* file) {
    const Image& m = Lib();
    return m.ok ? m.load(file) : (Missing(), nullptr);
}

SDL_Surface* SDLCALL IMG_LoadTyped_RW(SDL_RWops* src, int freesrc, const char* type) {
    const Image& m = Lib();
    if (m.ok) {
        return m.loadTypedRw(src, freesrc, type);
    }
    if (src && freesrc) {
        SDL_RWclose(src);
    }
    Missing();
    return nullptr;
}

int SDLCALL IMG_SavePNG(SDL_Surface* surface, const char* file) {
    const Image& m = Lib();
    return m.ok ? m.savePng(surface, file) : Missing();
}

} // extern "C"
