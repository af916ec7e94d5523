#include "backends/sdl/SdlAudio.h"
#include "backends/sdl/AssetName.h"

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Math.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

#if defined(__linux__) && !defined(__ANDROID__)
// ALSA prints every failed device lookup to standard error itself, a screenful on a machine
// with no sound card, before SDL gets to say anything. Its library is the one SDL loads, so
// giving it a quiet error handler here covers SDL's use of it; failures still come back as
// errors and are handled below.
extern "C" void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void* QuietenAlsa() {
    void* lib = SDL_LoadObject("libasound.so.2");
    if (!lib) {
        SDL_ClearError();
        return nullptr;
    }
    auto set =
        reinterpret_cast<SetAlsaErrorHandler>(SDL_LoadFunction(lib, "snd_lib_error_set_handler"));
    if (set) {
        set(&QuietAlsaErrors);
    }
    return lib;
}
#else
void* QuietenAlsa() {
    return nullptr;
}
#endif

} // namespace

SdlAudio::~SdlAudio() {
    FinishOpening();
    Close();
    if (alsa_) {
        SDL_UnloadObject(alsa_);
    }
}

bool SdlAudio::TryOpen() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    subsystem_ = true;
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    return true;
}

bool SdlAudio::OpenDummy(std::string& error) {
    // No device here: the dummy driver consumes the sound at the device's pace, so the mixer's
    // channels play and end just as they would with speakers.
    // Above the environment too: a named driver that cannot play is no better than none.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (!TryOpen()) {
        error = std::string("cannot open audio: ") + SDL_GetError();
        return false;
    }
    return true;
}

void SdlAudio::Adopt() {
    Mix_AllocateChannels(kChannels);
    open_ = true;
}

bool SdlAudio::Open(const std::string& soundsDir, std::string& error) {
    later_ = false;
    FinishOpening();
    Close();
    dir_ = soundsDir;
    if (!alsa_) {
        alsa_ = QuietenAlsa(); // kept loaded, so the handler outlives SDL's own load and unload
    }
    if (!TryOpen() && !OpenDummy(error)) {
        return false;
    }
    Adopt();
    return true;
}

void SdlAudio::OpenInBackground(const std::string& soundsDir) {
    later_ = false;
#ifdef __EMSCRIPTEN__
    // A page has no threads to open on, and the browser's audio context opens at once.
    std::string error;
    if (!Open(soundsDir, error)) {
        Log::Write("playing without sound: " + error);
    }
#else
    FinishOpening();
    Close();
    dir_ = soundsDir;
    if (!alsa_) {
        alsa_ = QuietenAlsa();
    }
    opened_ = false;
    // Only the device is tried on the thread: it is the slow part, and the dummy driver's
    // fallback sets one of SDL's hints, which the main thread may be reading.
    opener_ = std::thread([this] {
        openOk_ = TryOpen();
        // SDL keeps this thread's error text in storage of its own, freed only here for a
        // thread it did not make.
        SDL_TLSCleanup();
        opened_ = true;
    });
#endif
}

void SdlAudio::FinishOpening() {
    if (!opener_.joinable()) {
        return;
    }
    opener_.join();
    std::string error;
    if (!openOk_ && !OpenDummy(error)) {
        Log::Write("playing without sound: " + error);
        pending_.clear();
        return;
    }
    Adopt();
    std::vector<Pending> plays;
    plays.swap(pending_);
    for (const Pending& p : plays) {
        Play(p.clip, p.volume);
    }
}

void SdlAudio::Poll() {
    if (opener_.joinable() && opened_) {
        FinishOpening();
    }
}

void SdlAudio::Close() {
    FinishOpening();
    if (!open_) {
        return;
    }
    Mix_HaltChannel(-1);
    for (auto& c : clips_) {
        if (c.second) {
            Mix_FreeChunk(c.second);
        }
    }
    clips_.clear();
    Mix_CloseAudio();
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
    open_ = false;
}

std::string SdlAudio::driver() const {
    const char* d = open_ ? SDL_GetCurrentAudioDriver() : nullptr;
    return d ? d : "";
}

Mix_Chunk* SdlAudio::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) {
        return it->second;
    }
    Mix_Chunk* chunk = nullptr;
    if (IsPlainAssetName(name)) {
        chunk = Mix_LoadWAV((dir_ + "/" + name + ".wav").c_str());
        if (!chunk) {
            // The page ships its longer sounds as Ogg Vorbis instead; the mixer decodes them
            // whole when they are first played.
            const std::string ogg = dir_ + "/" + name + ".ogg";
            if (SDL_RWops* f = SDL_RWFromFile(ogg.c_str(), "rb")) {
                SDL_RWclose(f);
                Mix_Init(MIX_INIT_OGG);
                chunk = Mix_LoadWAV(ogg.c_str());
            }
        }
    }
    if (!chunk) {
        Log::Write("sound not found: " + name);
    }
    clips_[name] = chunk; // a missing one is remembered and logged once
    return chunk;
}

int SdlAudio::Play(const std::string& clipName, float volume) {
    if (opener_.joinable() || later_) {
        if (pending_.size() < kPendingPlays) {
            pending_.push_back({clipName, volume});
        }
        return -1;
    }
    if (!open_) {
        return -1;
    }
    Mix_Chunk* chunk = Clip(clipName);
    if (!chunk) {
        return -1;
    }
    // The volume is set on a free channel before it starts, so a play never changes one that is
    // already sounding and its first samples are not heard at the previous play's volume.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!Mix_Playing(ch)) {
            Mix_Volume(ch, static_cast<int>(std::lround(Clamp01(volume) * MIX_MAX_VOLUME)));
            return Mix_PlayChannel(ch, chunk, 0);
        }
    }
    return -1;
}

int SdlAudio::playingChannels() const {
    return open_ ? Mix_Playing(-1) : 0;
}

int SdlAudio::channelVolume(int channel) const {
    return open_ ? Mix_Volume(channel, -1) : 0;
}

} // namespace kb
