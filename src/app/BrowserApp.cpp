#include "app/BrowserApp.h"

#include "app/App.h"
#include "app/AppState.h"
#include "backends/sdl/SdlBackend.h"
#include "backends/sdl/SdlDevice.h"
#include "backends/web/BrowserStorage.h"
#include "backends/web/FetchHttpClient.h"
#include "engine/Frame.h"
#include "pieces/BlockControl.h"
#include "ui/SoundManager.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace kb {

namespace {

// The page has one client for the services and the game's own downloads: the settings'
// time-outs, and answers up to the larger of the two bounds the desktop's two clients hold.
HttpLimits PageLimits(const LocalBackendConfig& c) {
    HttpLimits limits = c.limits;
    limits.maxBodyBytes = std::max(limits.maxBodyBytes, c.downloadMaxBytes);
    return limits;
}

// What the page runs: it lives as long as the page, since the browser calls back into it after
// RunBrowser has returned.
struct BrowserGame {
    explicit BrowserGame(const Options& options)
        : app(options), http(PageLimits(app.BackendConfig())) {}
    SdlBackend backend;
    App app;
    SdlDevice device;
    FetchHttpClient http;
    ServicesState services;
    SystemClock clock;
    bool firstFrameShown = false;
    bool over = false;
    // Frames in a row that drew nothing; past kStillFrames the loop slows to kStillPeriodMs.
    int stillFrames = 0;
    bool slow = false;
    bool upright = true;
};

BrowserGame* game = nullptr;

// ---- The page at rest: a still screen is not redrawn (the renderer skips unchanged frames) and
// the loop that steps the world slows from the display's rate to a few steps a second, so timers
// still run; input, a resize or a shown tab brings the display's rate back at once (kb_wake).
// The audio output is suspended while nothing plays.
constexpr int kStillFrames = 30;
constexpr int kStillPeriodMs = 100;

void SetSlow(bool slow) {
    if (game->slow == slow) {
        return;
    }
    game->slow = slow;
    game->stillFrames = 0;
    if (slow) {
        emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, kStillPeriodMs);
    } else {
        // Paused and resumed so the next frame comes at the display's next refresh, not after
        // what is left of the slow period.
        emscripten_pause_main_loop();
        emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
        emscripten_resume_main_loop();
    }
}

void KeepStill() {
    if (game->backend.lastDrawn()) {
        SetSlow(false);
        game->stillFrames = 0;
    } else if (!game->slow && ++game->stillFrames >= kStillFrames) {
        SetSlow(true);
    }
    const bool playing = game->backend.audio().playingChannels() > 0;
    // JavaScript inside: the formatter would break its operators.
    // clang-format off
    EM_ASM(
        {
            var ctx = Module.SDL2 && Module.SDL2.audioContext;
            if (!ctx) return;
            if ($0 && ctx.state === 'suspended') {
                ctx.resume().catch(function () {}); // before the first touch the browser refuses
            } else if (!$0 && ctx.state === 'running') {
                ctx.suspend().catch(function () {});
            }
            Module.kbAudioState = ctx.state;
        },
        playing);
    // clang-format on
    // Turned sideways on a phone: paused under the page's overlay, whatever resumed it.
    World& world = game->app.world();
    if (!game->upright && !world.appPaused()) {
        world.SetAppPaused(true);
    }
}

// A short buzz on a line clear and on game over, where the device has a vibrator; it follows
// the sound cues, so it is off when sound is.
void Buzz(int cue) {
    int ms = 0;
    if (cue == GlobalValuables::CueOf(GlobalValuables::explode)) {
        ms = 30;
    } else if (cue == GlobalValuables::CueOf(GlobalValuables::gameover)) {
        ms = 120;
    }
    if (ms > 0) {
        // JavaScript inside: the formatter would break its operators.
        // clang-format off
        EM_ASM(
            {
                if (Module.kbVibrate) Module.kbVibrate($0);
            },
            ms);
        // clang-format on
    }
}

void Frame() {
    if (!game || game->over) {
        return;
    }
    World& world = game->app.world();
    if (!RunFrame(world, game->backend)) {
        // The game asked to quit (the back key on the game-over panel): saved, then stopped;
        // a page cannot close itself, so the last picture stays.
        game->over = true;
        game->backend.PauseForClose();
        game->backend.Attach(nullptr);
        game->app.Close();
        emscripten_cancel_main_loop();
        // JavaScript inside: the formatter would break its operators.
        // clang-format off
        EM_ASM({
            if (Module.kbQuit) {
                Module.kbQuit();
            }
        });
        // clang-format on
        return;
    }
    if (LocalBackend* backend = game->app.backend()) {
        backend->Step(); // the analytics' answers, writes and posts, between frames
    }
    KeepStill();
    if (!game->firstFrameShown) {
        game->firstFrameShown = true;
        // JavaScript inside: the formatter would break its operators.
        // clang-format off
        EM_ASM({
            if (Module.kbFirstFrame) {
                Module.kbFirstFrame();
            }
        });
        // clang-format on
    }
}

// Says on the page why the game could not start, instead of a page that stays at loading.
int StartFailed(std::ostream& err, const std::string& error) {
    err << "kelvblocks: " << error << "\n";
    // JavaScript inside: the formatter would break its operators.
    // clang-format off
    EM_ASM(
        {
            if (Module.kbFail) {
                Module.kbFail("The game could not start: " + UTF8ToString($0));
            }
        },
        error.c_str());
    // clang-format on
    return 1;
}

std::string PointJson(const Vec3& world) {
    const Vec3 s = game->app.world().camera.WorldToScreenPoint(world);
    return nlohmann::json{{"x", s.x}, {"y", s.y}}.dump();
}

} // namespace

int RunBrowser(const Options& options, std::ostream& err) {
    Options o = options;
    o.dataDir = BrowserDataFolder();
    // The remote configuration comes from the page's own origin unless a build says otherwise.
    if (o.remoteConfig.empty() && o.server.empty()) {
        o.remoteConfig = "remote-config.json";
    }
    game = new BrowserGame(o);
    std::string error;
    if (!game->backend.Open("Kelv Blocks", ContentDir(), error)) {
        return StartFailed(err, error);
    }
    if (!o.lang.empty()) {
        game->device.SetLanguage(o.lang);
    }
    App& app = game->app;
    app.services().device = &game->device;
    app.services().audio = &game->backend.audio();
    app.services().http = &game->http;
    if (!app.OpenStore(error)) {
        return StartFailed(err, error);
    }
    app.store()->onCommitted = [] { SyncBrowserStorage(); };
    if (!app.Start(error)) {
        return StartFailed(err, error);
    }
    game->backend.Attach(&app.world());
    app.SetCueListener(Buzz);
    // The browser paces the frames (one per display refresh); the loop never blocks.
    emscripten_set_main_loop(Frame, 0, 0);
    return 0;
}

} // namespace kb

// The page's test hooks: the state line the scripted sessions print, and where on the page (CSS
// pixels from the canvas's top left) a named button, a tray slot, a board square or the dragged
// piece's anchor is.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* kb_state() {
    static std::string line;
    if (!kb::game || !kb::game->app.started()) {
        return "{}";
    }
    auto j = kb::AppState(kb::game->app, true);
    kb::game->services.AddTo(kb::game->app, kb::game->clock, true, j);
    // The page's own: paused (hidden or sideways), upright, and stepping slowly while still.
    j["page"] = {{"appPaused", kb::game->app.world().appPaused()},
                 {"upright", kb::game->upright},
                 {"still", kb::game->slow}};
    line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return line.c_str();
}

// Input, a resize or a shown tab: back to a frame at each display refresh.
EMSCRIPTEN_KEEPALIVE void kb_wake() {
    if (kb::game && !kb::game->over) {
        kb::SetSlow(false);
    }
}

// The page's overlay asks for the phone upright: the game pauses (and saves) under it, and goes
// on once the phone is upright again.
EMSCRIPTEN_KEEPALIVE void kb_set_upright(int upright) {
    if (!kb::game || kb::game->over || !kb::game->app.started()) {
        if (kb::game) {
            kb::game->upright = upright != 0;
        }
        return;
    }
    kb::game->upright = upright != 0;
    kb::game->app.world().SetAppPaused(!kb::game->upright);
    kb::SetSlow(false);
}

EMSCRIPTEN_KEEPALIVE const char* kb_point(const char* what, int a, int b) {
    static std::string out;
    out = "null";
    if (!kb::game || !kb::game->app.started()) {
        return out.c_str();
    }
    const std::string name = what ? what : "";
    kb::GameplayScene& scene = kb::game->app.scene();
    if (name == "slot") {
        out = kb::PointJson(kb::BlockControl::PickupAreaCentre(a));
    } else if (name == "piece") {
        // Where the dragged piece's anchor hangs: it is the piece, not the finger, that a drop
        // puts on a square.
        if (scene.tray && scene.game && scene.game->isPickingBlock) {
            out = kb::PointJson(scene.tray->moveBlock->GetCenterPoint());
        }
    } else if (name == "fit") {
        // A square where the piece of id a lands: the b-th of them, wrapping round.
        if (const kb::GridUnit* g = kb::FittingSquare(scene, a, b)) {
            out = kb::PointJson(g->node()->position());
        }
    } else if (name == "square") {
        if (scene.grid && scene.grid->built()) {
            if (kb::GridUnit* g = scene.grid->At(a, b)) {
                out = kb::PointJson(g->node()->position());
            }
        }
    } else if (auto it = scene.pressables.find(name);
               it != scene.pressables.end() && it->second->activeInHierarchy()) {
        out = kb::PointJson(kb::PressPoint(kb::game->app, *it->second));
    }
    return out.c_str();
}
}
