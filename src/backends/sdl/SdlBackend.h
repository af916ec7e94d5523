#pragma once
#include "backends/sdl/EventMapper.h"
#include "backends/sdl/Renderer.h"
#include "backends/sdl/SdlAudio.h"
#include "engine/Backend.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kb {

// The real window: a resizable portrait window letterboxed to 9:16, drawn with SDL_Renderer,
// mouse and touch as the first finger, Escape / the Android back key as the back key, sound
// through SDL_mixer, and the move to the background turned into the world's app pause.
//
// The system announces the background from its own thread and may suspend the process right
// after, so those events are handled in an event filter the moment they are raised; the frame
// lock keeps that from running in the middle of a frame.
class SdlBackend : public Backend {
  public:
    SdlBackend();
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    // Opens the window, its renderer and audio (audio falls back to silence). False, with a
    // message in error, when there is no display or no renderer.
    bool Open(const std::string& title, const std::string& contentDir, std::string& error);

    // The world whose pause the event filter drives; none before the game starts and after it
    // is closed. Fits the world's camera to the window.
    void Attach(World* world);

    bool PollEvents(World& world) override;
    // The real time since the previous frame began (a stall, such as a dragged window, counts as
    // a quarter second at most).
    float NextFrameTime(World& world) override;
    // Records the frame's drawing; reads the world, so it belongs under the frame lock.
    void Draw(World& world) override;
    // Puts the drawn frame on screen. Outside the frame lock: on a phone the swap can wait for
    // the system, which may itself be waiting on the event filter to finish the pause.
    void Present(World& world) override;
    void LockFrame() override { mutex_.lock(); }
    void UnlockFrame() override { mutex_.unlock(); }
    // Sleeps for what is left of the frame rate's period since the previous frame began.
    void WaitForNextFrame(World& world) override;
    // Pauses the attached world as going to the background does (closing saves through it).
    void PauseForClose();

    SDL_Window* window() const { return window_; }
    // Whether the last frame drew anything (a frame with nothing changed is not drawn).
    bool lastDrawn() const { return lastDrawn_; }
    SdlAudio& audio() { return audio_; }

    // True where the system's device folder shows no graphics device GL could run on: on Linux,
    // no render node and no proprietary driver's control device. GL there is a software
    // rasteriser, and SDL's own software renderer starts sooner and draws this game no slower.
    // Always false elsewhere.
    static bool OnlySoftwareGl(const std::string& deviceDir = "/dev");
    // Runs start (the display's start) with X's compose table empty on Linux, unless the
    // environment names a table of its own, and leaves the environment as it found it.
    static bool WithoutComposeTable(const std::function<bool()>& start);

  private:
    static int SDLCALL Filter(void* self, SDL_Event* e);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    SpriteDecoder decoder_; // outlives the renderer, which takes its pictures
    // Loaded on fontLoader_ while the renderer is made; the renderer's first text waits for it.
    FontLibrary fonts_;
    std::thread fontLoader_;
    std::string fontsError_;
    bool fontsLoaded_ = false;
    bool WaitForFonts(std::string& error);
    std::unique_ptr<Renderer> renderer_;
    SdlAudio audio_;
    EventMapper mapper_;
    std::mutex mutex_;
    World* world_ = nullptr;
    bool video_ = false;
    Uint64 lastFrame_ = 0;
    bool drawn_ = false;
    bool lastDrawn_ = true; // whether the last frame drew anything
    bool firstShown_ = false;
    bool software_ = false; // SDL's software renderer, on the window's surface
    bool soundStarted_ = false;
    std::string soundsDir_;
};

} // namespace kb
