// SDL_mixer is opened by the thread that opens the sound device, not by the loader at exec: with
// the decoders it brings (FluidSynth and through it GLib, JACK, libsndfile, ...) it is a fifth of
// the libraries the process would map and bind before main, and the first frame needs no sound.
// SdlAudio calls SDL_mixer's own API; these definitions stand in for it and forward each call to
// the library once it is open. Where it cannot be opened the device does not open and the game
// plays without sound, with the reason in SDL's error.
#include "backends/sdl/LateLibrary.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace {

struct Mixer {
    int(SDLCALL* init)(int) = nullptr;
    int(SDLCALL* openAudio)(int, Uint16, int, int) = nullptr;
    void(SDLCALL* closeAudio)() = nullptr;
    int(SDLCALL* allocateChannels)(int) = nullptr;
    Mix_Chunk*(SDLCALL* loadWav)(const char*) = nullptr;
    void(SDLCALL* freeChunk)(Mix_Chunk*) = nullptr;
    int(SDLCALL* playChannel)(int, Mix_Chunk*, int) = nullptr;
    int(SDLCALL* haltChannel)(int) = nullptr;
    int(SDLCALL* playing)(int) = nullptr;
    int(SDLCALL* volume)(int, int) = nullptr;
    bool ok = false;
};

using kb::late::Find;

const Mixer& Lib() {
    // Opened once by whichever thread asks first; the others wait for it here.
    static const Mixer mixer = [] {
        Mixer m;
        // Kept open for the process's life, like SDL's own audio drivers.
        void* lib = SDL_LoadObject(KB_MIXER_LIBRARY);
        if (!lib) {
            return m;
        }
        m.ok = Find(lib, "Mix_Init", m.init) && Find(lib, "Mix_OpenAudio", m.openAudio) &&
               Find(lib, "Mix_CloseAudio", m.closeAudio) &&
               Find(lib, "Mix_AllocateChannels", m.allocateChannels) &&
               Find(lib, "Mix_LoadWAV", m.loadWav) && Find(lib, "Mix_FreeChunk", m.freeChunk) &&
               Find(lib, "Mix_PlayChannel", m.playChannel) &&
               Find(lib, "Mix_HaltChannel", m.haltChannel) && Find(lib, "Mix_Playing", m.playing) &&
               Find(lib, "Mix_Volume", m.volume);
        return m;
    }();
    return mixer;
}

int Missing() {
    return SDL_SetError("the sound library %s could not be loaded", KB_MIXER_LIBRARY);
}

} // namespace

extern "C" {

int SDLCALL Mix_Init(int flags) {
    const Mixer& m = Lib();
    return m.ok ? m.init(flags) : (Missing(), 0);
}

int SDLCALL Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunkSize) {
    const Mixer& m = Lib();
    return m.ok ? m.openAudio(frequency, format, channels, chunkSize) : Missing();
}

void SDLCALL Mix_CloseAudio() {
    const Mixer& m = Lib();
    if (m.ok) {
        m.closeAudio();
    }
}

int SDLCALL Mix_AllocateChannels(int count) {
    const Mixer& m = Lib();
    return m.ok ? m.allocateChannels(count) : 0;
}

Mix_Chunk* SDLCALL Mix_LoadWAV(const char* file) {
    const Mixer& m = Lib();
    return m.ok ? m.loadWav(file) : (Missing(), nullptr);
}

void SDLCALL Mix_FreeChunk(Mix_Chunk* chunk) {
    const Mixer& m = Lib();
    if (m.ok) {
        m.freeChunk(chunk);
    }
}

int SDLCALL Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
    const Mixer& m = Lib();
    return m.ok ? m.playChannel(channel, chunk, loops) : Missing();
}

int SDLCALL Mix_HaltChannel(int channel) {
    const Mixer& m = Lib();
    return m.ok ? m.haltChannel(channel) : 0;
}

int SDLCALL Mix_Playing(int channel) {
    const Mixer& m = Lib();
    return m.ok ? m.playing(channel) : 0;
}

int SDLCALL Mix_Volume(int channel, int volume) {
    const Mixer& m = Lib();
    return m.ok ? m.volume(channel, volume) : 0;
}

} // extern "C"
