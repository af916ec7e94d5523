// SDL_ttf is opened by the thread that loads the fonts, not by the loader at exec: it, FreeType
// and HarfBuzz and what only they bring (GLib, Graphite, PCRE2, Brotli) are eight of the
// libraries the process would otherwise map and bind before main, and the fonts are loaded on a
// thread of their own while the window opens. FontLibrary calls SDL_ttf's own API; these
// definitions stand in for it and forward each call to the library once it is open. Where it
// cannot be opened the fonts do not load and no text is drawn, with the reason in SDL's error.
#include "backends/sdl/LateLibrary.h"

#include <SDL.h>
#include <SDL_ttf.h>

namespace {

struct Ttf {
    int(SDLCALL* init)() = nullptr;
    void(SDLCALL* quit)() = nullptr;
    TTF_Font*(SDLCALL* openFont)(const char*, int) = nullptr;
    void(SDLCALL* closeFont)(TTF_Font*) = nullptr;
    int(SDLCALL* glyphIsProvided32)(TTF_Font*, Uint32) = nullptr;
    int(SDLCALL* setFontScriptName)(TTF_Font*, const char*) = nullptr;
    SDL_Surface*(SDLCALL* renderUtf8Blended)(TTF_Font*, const char*, SDL_Color) = nullptr;
    int(SDLCALL* fontAscent)(const TTF_Font*) = nullptr;
    int(SDLCALL* fontLineSkip)(const TTF_Font*) = nullptr;
    int(SDLCALL* sizeUtf8)(TTF_Font*, const char*, int*, int*) = nullptr;
    bool ok = false;
};

using kb::late::Find;

const Ttf& Lib() {
    // Opened once by whichever thread asks first; the others wait for it here.
    static const Ttf ttf = [] {
        Ttf m;
        // Kept open for the process's life, past the last TTF_Quit.
        void* lib = SDL_LoadObject(KB_TTF_LIBRARY);
        if (!lib) {
            return m;
        }
        m.ok = Find(lib, "TTF_Init", m.init) && Find(lib, "TTF_Quit", m.quit) &&
               Find(lib, "TTF_OpenFont", m.openFont) && Find(lib, "TTF_CloseFont", m.closeFont) &&
               Find(lib, "TTF_GlyphIsProvided32", m.glyphIsProvided32) &&
               Find(lib, "TTF_SetFontScriptName", m.setFontScriptName) &&
               Find(lib, "TTF_RenderUTF8_Blended", m.renderUtf8Blended) &&
               Find(lib, "TTF_FontAscent", m.fontAscent) &&
               Find(lib, "TTF_FontLineSkip", m.fontLineSkip) &&
               Find(lib, "TTF_SizeUTF8", m.sizeUtf8);
        return m;
    }();
    return ttf;
}

int Missing() {
    return SDL_SetError("the font library %s could not be loaded", KB_TTF_LIBRARY);
}

} // namespace

extern "C" {

int SDLCALL TTF_Init() {
    const Ttf& m = Lib();
    return m.ok ? m.init() : Missing();
}

void SDLCALL TTF_Quit() {
    const Ttf& m = Lib();
    if (m.ok) {
        m.quit();
    }
}

TTF_Font* SDLCALL TTF_OpenFont(const char* file, int ptsize) {
    const Ttf& m = Lib();
    return m.ok ? m.openFont(file, ptsize) : (Missing(), nullptr);
}

void SDLCALL TTF_CloseFont(TTF_Font* font) {
    const Ttf& m = Lib();
    if (m.ok) {
        m.closeFont(font);
    }
}

int SDLCALL TTF_GlyphIsProvided32(TTF_Font* font, Uint32 ch) {
    const Ttf& m = Lib();
    return m.ok ? m.glyphIsProvided32(font, ch) : 0;
}

int SDLCALL TTF_SetFontScriptName(TTF_Font* font, const char* script) {
    const Ttf& m = Lib();
    return m.ok ? m.setFontScriptName(font, script) : Missing();
}

SDL_Surface* SDLCALL TTF_RenderUTF8_Blended(TTF_Font* font, const char* text, SDL_Color fg) {
    const Ttf& m = Lib();
    return m.ok ? m.renderUtf8Blended(font, text, fg) : (Missing(), nullptr);
}

int SDLCALL TTF_FontAscent(const TTF_Font* font) {
    const Ttf& m = Lib();
    return m.ok ? m.fontAscent(font) : 0;
}

int SDLCALL TTF_FontLineSkip(const TTF_Font* font) {
    const Ttf& m = Lib();
    return m.ok ? m.fontLineSkip(font) : 0;
}

int SDLCALL TTF_SizeUTF8(TTF_Font* font, const char* text, int* w, int* h) {
    const Ttf& m = Lib();
    return m.ok ? m.sizeUtf8(font, text, w, h) : Missing();
}

} // extern "C"
