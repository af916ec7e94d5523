#include "backends/sdl/SdlBackend.h"

#include "engine/Log.h"
#include "engine/StartTimeline.h"
#include "engine/World.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kb {

bool SdlBackend::OnlySoftwareGl(const std::string& deviceDir) {
#if defined(__linux__) && !defined(__ANDROID__) && !defined(__EMSCRIPTEN__)
    std::error_code ec;
    const std::filesystem::path dev(deviceDir);
    if (std::filesystem::exists(dev / "nvidiactl", ec)) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dev / "dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return false;
        }
    }
    return true;
#else
    (void)deviceDir;
    return false;
#endif
}

bool SdlBackend::WithoutComposeTable(const std::function<bool()>& start) {
#if defined(__linux__) && !defined(__ANDROID__) && !defined(__EMSCRIPTEN__)
    // The game reads no typed text, so its window's input method needs no compose sequences; X's
    // reads and parses the locale's whole table when the display starts (half a megabyte for
    // UTF-8: about half of that start). A table the environment names is the user's and is used.
    // Only the display's start sees the empty one: a program the game opens (a browser for a
    // link) inherits the environment as it was.
    const char* given = std::getenv("XCOMPOSEFILE");
    if (given) {
        return start();
    }
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    const bool started = start();
    unsetenv("XCOMPOSEFILE");
    return started;
#else
    return start();
#endif
}

SdlBackend::SdlBackend() = default;

SdlBackend::~SdlBackend() {
    SDL_SetEventFilter(nullptr, nullptr);
    audio_.Close();
    renderer_.reset();
    if (fontLoader_.joinable()) {
        fontLoader_.join();
    }
    if (sdlRenderer_) {
        SDL_DestroyRenderer(sdlRenderer_);
    }
    if (window_) {
        SDL_DestroyWindow(window_);
    }
    if (video_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    // The window is the process's one user of SDL's system connections (D-Bus, the display).
    SDL_Quit();
}

bool SdlBackend::Open(const std::string& title, const std::string& contentDir, std::string& error) {
    // The back key must reach the game instead of closing the activity.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // SDL_RENDER_DRIVER in the environment still chooses: a hint set here gives way to it.
    const bool softwareOnly = OnlySoftwareGl();
    if (softwareOnly) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        // The window's own pixels, shown as they are, not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool askedDriver = asked && *asked;
    // Without a runtime folder there is no Wayland socket to find; trying anyway only prints
    // SDL's own complaint about the folder ahead of the game's message.
#if defined(__linux__) && !defined(__ANDROID__)
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if (!askedDriver && !(runtime && *runtime)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
#endif
    auto noDisplay = [&] {
        if (display && *display) {
            return std::string("cannot open a window: the display server DISPLAY=") + display +
                   " could not be reached";
        }
        if (wayland && *wayland) {
            return std::string("cannot open a window: the Wayland display ") + wayland +
                   " could not be reached";
        }
        return std::string("cannot open a window: no display found (DISPLAY is not set)");
    };
    // The display's start is the longest step of the window's: the sprites are decoded
    // meanwhile, with what the software renderer wants to know of their pixels.
    decoder_.Start(contentDir, 0, softwareOnly);
    // The events first: their start connects to the session bus, which SDL may start as a
    // program of its own, with the environment as it is.
    const bool videoStarted = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0 && WithoutComposeTable([] {
                                  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
                              });
    if (!videoStarted) {
        error = askedDriver ? std::string("cannot open a window: ") + SDL_GetError() : noDisplay();
        return false;
    }
    video_ = true;
    StartTimeline::Mark("video");
    // With no display SDL falls back to drawing nowhere; a window nobody sees is no game.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
        !askedDriver) {
        error = noDisplay();
        return false;
    }

    // A 9:16 window as tall as most of the screen allows, 960 pixels at most.
    int h = 960;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
        h = std::min(h, usable.h * 9 / 10);
    }
    h = std::max(h, 320);
    const int w = h * 9 / 16;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 180, 320);
    StartTimeline::Mark("window");
#ifndef __EMSCRIPTEN__
    // The fonts are loaded while the renderer and the first scene are made. Loading them reads
    // the environment, so not before the display's start has put it back; and opening their
    // libraries then no longer competes with the window's.
    fontLoader_ = std::thread(
        [this, dir = contentDir + "/fonts"] { fontsLoaded_ = fonts_.Load(dir, fontsError_); });
#endif
    sdlRenderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!sdlRenderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    StartTimeline::Mark("renderer");
    renderer_ = std::make_unique<Renderer>(sdlRenderer_, contentDir);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(sdlRenderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
        renderer_->keepScaled = true;
        // The software renderer draws on the window's own surface, which keeps its pixels
        // between frames: a frame that changes a part is drawn and shown in that part alone.
        renderer_->drawInPart = true;
        software_ = true;
    }
    renderer_->TakeSpritesFrom(&decoder_);
#ifndef __EMSCRIPTEN__
    renderer_->TakeFontsFrom(&fonts_, [this](std::string& error) { return WaitForFonts(error); });
#endif
    // The window keeps its picture until it is exposed or resized, so a frame that would draw
    // the same copies again is not drawn or presented.
    renderer_->skipUnchanged = true;

    soundsDir_ = contentDir + "/sounds";
#ifdef __EMSCRIPTEN__
    audio_.OpenInBackground(soundsDir_); // opens at once: a page has no threads
    soundStarted_ = true;
#else
    audio_.OpenLater(); // once the first frame is shown (see Present)
#endif

    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    mapper_.SetWindowSize(ww, wh);
    SDL_SetEventFilter(&SdlBackend::Filter, this);
    return true;
}

bool SdlBackend::WaitForFonts(std::string& error) {
    if (fontLoader_.joinable()) {
        fontLoader_.join();
    }
    error = fontsError_;
    return fontsLoaded_;
}

void SdlBackend::Attach(World* world) {
    std::lock_guard<std::mutex> lock(mutex_);
    world_ = world;
    if (world_ && window_) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        mapper_.SetWindowSize(ww, wh);
        world_->camera.FitPortrait(static_cast<float>(ww), static_cast<float>(wh));
    }
}

int SDLCALL SdlBackend::Filter(void* self, SDL_Event* e) {
    if (!EventMapper::IsBackgroundEvent(*e)) {
        return 1;
    }
    auto* backend = static_cast<SdlBackend*>(self);
    std::lock_guard<std::mutex> lock(backend->mutex_);
    if (backend->world_) {
        backend->mapper_.Handle(*e, *backend->world_);
    }
    // Termination still reaches the loop, which ends on the quit that follows it.
    return e->type == SDL_APP_TERMINATING ? 1 : 0;
}

bool SdlBackend::PollEvents(World& world) {
    SDL_Event e;
    bool running = true;
    // Polling runs the event filter on this thread, so the lock is taken per event, not around
    // the poll.
    audio_.Poll();
    while (SDL_PollEvent(&e)) {
        if (EventMapper::IsBackgroundEvent(e)) {
            continue; // the filter has handled it
        }
        if (e.type == SDL_WINDOWEVENT && renderer_ &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
             e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
             e.window.event == SDL_WINDOWEVENT_RESTORED)) {
            renderer_->Invalidate();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (mapper_.Handle(e, world) == EventMapper::Outcome::Quit) {
            running = false;
        }
    }
    return running;
}

float SdlBackend::NextFrameTime(World& world) {
    const int fps = world.targetFrameRate > 0 ? world.targetFrameRate : 60;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (lastFrame_ == 0) {
        lastFrame_ = now;
        return 1.0f / static_cast<float>(fps);
    }
    const float dt = static_cast<float>(static_cast<double>(now - lastFrame_) /
                                        static_cast<double>(SDL_GetPerformanceFrequency()));
    lastFrame_ = now;
    return std::min(dt, 0.25f);
}

void SdlBackend::WaitForNextFrame(World& world) {
    const int fps = world.targetFrameRate > 0 ? world.targetFrameRate : 60;
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 period = freq / static_cast<Uint64>(fps);
    const Uint64 spent = SDL_GetPerformanceCounter() - lastFrame_;
    if (lastFrame_ == 0 || spent >= period) {
        return;
    }
    // One sleep for the rest of the period; the frame after measures what really passed, so a
    // sleep that runs a little long costs evenness, never game time.
    const Uint32 ms = static_cast<Uint32>((period - spent) * 1000 / freq);
    if (ms == 0) {
        return;
    }
    if (lastDrawn_) {
        SDL_Delay(ms);
    } else {
        // Nothing moved in the last frame: wait for input instead, so a touch is answered at
        // once, and otherwise sleep out the period.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
    }
}

void SdlBackend::Draw(World& world) {
    if (!firstShown_) {
        StartTimeline::Mark("first step");
    }
    drawn_ = renderer_ && !mapper_.minimized() && renderer_->Draw(world);
    if (drawn_ && !firstShown_) {
        StartTimeline::Mark("first draw");
    }
    lastDrawn_ = drawn_;
}

void SdlBackend::Present(World&) {
    if (drawn_) {
        SDL_Rect part;
        if (software_ && renderer_->lastDrawnPart(part)) {
            // What SDL's present of a software renderer does, for the changed rectangle only.
            SDL_RenderFlush(sdlRenderer_);
            SDL_UpdateWindowSurfaceRects(window_, &part, 1);
        } else {
            SDL_RenderPresent(sdlRenderer_);
        }
        drawn_ = false;
        if (!firstShown_) {
            firstShown_ = true;
            StartTimeline::Mark("first present");
            StartTimeline::Report();
        }
    }
    // After the first frame (shown, or not drawn at all in a minimised window).
    if (!soundStarted_) {
        soundStarted_ = true;
        audio_.OpenInBackground(soundsDir_);
    }
}

void SdlBackend::PauseForClose() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (world_) {
        world_->SetAppPaused(true);
    }
}

} // namespace kb
