#include "app/BrowserApp.h"

#include "app/App.h"
#include "app/ScriptSession.h"
#include "pieces/BlockControl.h"
#include "platform/Frame.h"
#include "platform/sdl/SdlBackend.h"
#include "platform/sdl/SdlDevice.h"
#include "platform/web/BrowserStorage.h"
#include "platform/web/FetchHttpClient.h"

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
    bool firstFrameShown = false;
    bool over = false;
};

BrowserGame* game = nullptr;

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
        EM_ASM({
            if (Module.kbQuit) {
                Module.kbQuit();
            }
        });
        return;
    }
    if (LocalBackend* backend = game->app.backend()) {
        backend->Step(); // the analytics' answers, writes and posts, between frames
    }
    if (!game->firstFrameShown) {
        game->firstFrameShown = true;
        EM_ASM({
            if (Module.kbFirstFrame) {
                Module.kbFirstFrame();
            }
        });
    }
}

// Says on the page why the game could not start, instead of a page that stays at loading.
int StartFailed(std::ostream& err, const std::string& error) {
    err << "kelvblocks: " << error << "\n";
    EM_ASM(
        {
            if (Module.kbFail) {
                Module.kbFail("The game could not start: " + UTF8ToString($0));
            }
        },
        error.c_str());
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
    line = kb::AppState(kb::game->app, true)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return line.c_str();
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
        if (scene.tray && kb::GameManager::isPickingBlock) {
            out = kb::PointJson(scene.tray->moveBlock->GetCenterPoint());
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
