/*
 * Turns the running game into one JSON object and finds points for callers that must press or drop
 * something. AppState writes the scene, board, tray, popup, store and loading fields;
 * ServicesState::AddTo then adds events, clock, ads and opened addresses to the same object. Parts
 * that do not exist yet become null, false or empty values, so the top-level keys stay the same,
 * except `sounds` and `log`, which appear only with `take`. ServicesState alone remembers, from
 * one call to the next, what has already been reported.
 */
#include "app/AppState.h"

#include "board/GridController.h"
#include "engine/Canvas.h"
#include "engine/Device.h"
#include "engine/Frame.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "game/DataLoader.h"
#include "pieces/BlockControl.h"
#include "services/KelvAdmob.h"
#include "services/KelvAdsManager.h"
#include "services/KelvCrossPromotion.h"
#include "services/KelvGame.h"
#include "services/KelvRemoteConfig.h"
#include "ui/LoadingScene.h"
#include "ui/RatePopup.h"
#include "ui/TopBar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kb {
namespace {

const char* GameStateName(GameState s) {
    switch (s) {
    case GameState::PLAY:
        return "PLAY";
    case GameState::HINT:
        return "HINT";
    case GameState::PAUSE:
        return "PAUSE";
    case GameState::GAMEOVER:
        return "GAMEOVER";
    }
    // A value that matches no case reads as PLAY.
    return "PLAY";
}

} // namespace

void ServicesState::KeepRecentEvents(App& app) {
    LocalBackend* backend = app.backend();
    LocalAnalytics* analytics = backend ? backend->analytics() : nullptr;
    // Without a backend or its analytics the pending events stay as they were, so nothing gathered
    // earlier is lost.
    if (!analytics) {
        return;
    }
    for (const AnalyticsRecord& r : analytics->TakeRecent()) {
        nlohmann::ordered_json e;
        e["name"] = r.name;
        // Parameters are a list of pairs such as ["level", 5], not an object, so their order and
        // any repeated names survive.
        auto params = nlohmann::ordered_json::array();
        for (const auto& [name, value] : r.params) {
            if (const auto* i = std::get_if<std::int64_t>(&value)) {
                params.push_back({name, *i});
            } else {
                // Whatever is not an int64 has to be a string here, since std::get throws on any
                // other alternative.
                params.push_back({name, std::get<std::string>(value)});
            }
        }
        e["params"] = params;
        pendingEvents_.push_back(std::move(e));
    }
}

// Takes the first available tray piece with the id and a shape, then tries it on each square of
// the board as it stands now. Only that one piece is tried: if it fits nowhere the answer is null,
// even if another piece has the same id.
const GridUnit* FittingSquare(const GameplayScene& scene, int pieceId, int n) {
    if (!scene.tray || !scene.grid || !scene.grid->built()) {
        return nullptr;
    }
    for (const Block* b : scene.tray->startBlocks) {
        if (!b || b->Id != pieceId || !b->isAvailable || !b->blInfo) {
            continue;
        }
        std::vector<const GridUnit*> fits;
        // The scan goes along x within each y, starting at (0, 0); this order decides which square
        // a given n means.
        for (int y = 0; y < GridController::maxY; ++y) {
            for (int x = 0; x < GridController::maxX; ++x) {
                const GridUnit* g = scene.grid->At(x, y);
                if (scene.grid->IsCanPutDownGrid(g, *b->blInfo, b->isReverse)) {
                    fits.push_back(g);
                }
            }
        }
        // Also keeps the modulo below from dividing by zero.
        if (fits.empty()) {
            return nullptr;
        }
        const int count = static_cast<int>(fits.size());
        // The second modulo brings a negative n into range: with 5 squares, n = 7 gives 2, and n =
        // -1 gives (-1 + 5) % 5 = 4, the last one.
        return fits[static_cast<std::size_t>((n % count + count) % count)];
    }
    return nullptr;
}

// Climbs from the node itself to the nearest canvas. A node with no canvas at or above it is
// already in world units, so its position is returned unchanged.
Vec3 PressPoint(App& app, const Node& node) {
    for (const Node* n = &node; n; n = n->parent()) {
        if (n->GetComponent<Canvas>()) {
            // Canvas nodes sit in reference-screen pixels, scaled onto the camera's view as the
            // canvas is drawn.
            const Camera& cam = app.world().camera;
            // A viewport with no size yet falls back to the reference screen, which also keeps the
            // division by viewH below valid.
            const float viewH = cam.viewport.h > 0 ? cam.viewport.h : Canvas::kReferenceHeight;
            const float viewW = cam.viewport.w > 0 ? cam.viewport.w : Canvas::kReferenceWidth;
            // orthographicSize is half the view's height in world units. With size 5, a view 1000
            // high and a canvas scale of 0.5, one reference pixel is 2 * 5 * 0.5 / 1000 = 0.005
            // units, so x = 200 lands 1 unit right of the camera.
            const float unitsPerPx =
                2 * cam.orthographicSize * CanvasScaleFactor(*n, viewW, viewH) / viewH;
            const Vec3 px = node.position();
            return {cam.position.x + px.x * unitsPerPx, cam.position.y + px.y * unitsPerPx, 0};
        }
    }
    return node.position();
}

nlohmann::ordered_json AppState(App& app, bool take) {
    using nlohmann::ordered_json;
    ordered_json j;
    World& w = app.world();
    GameplayScene& s = app.scene();
    // Before the gameplay scene is built its state reads as a fresh game's.
    static const Game kNoGame;
    const Game& game = s.game ? *s.game : kNoGame;
    j["frame"] = w.frameCount();
    // Rounded to six decimals, so 1.23456789 prints as 1.234568.
    j["time"] = std::round(w.time() * 1e6) / 1e6;
    j["scene"] = w.sceneName;
    j["language"] = w.services().device->language();
    j["gameState"] = GameStateName(game.gameState());
    j["score"] = game.Score();
    j["best"] = game.best;
    // Null says there is no top bar, which a shown score of 0 would not tell.
    j["shownScore"] = s.topBar ? ordered_json(s.topBar->shownScore()) : ordered_json(nullptr);
    j["shownBest"] = s.topBar ? ordered_json(s.topBar->shownBest()) : ordered_json(nullptr);
    ordered_json board = ordered_json::array(), locked = ordered_json::array(),
                 lit = ordered_json::array();
    const bool built = s.grid && s.grid->built();
    // Rows run from y = 9 down to 0, so square (x, y) is board[9 - y][x]: (3, 2) is board[7][3].
    // An unbuilt grid still gives ten rows, all dots and zeros.
    for (int y = 9; y >= 0; --y) {
        std::string row, lock;
        for (int x = 0; x < 10; ++x) {
            const GridUnit* g = built ? s.grid->At(x, y) : nullptr;
            // A filled square prints its colour as one digit, keeping each row ten characters
            // long: colour 12 gives '2' and -1 gives '9'.
            row +=
                g && g->filled() ? static_cast<char>('0' + (g->cell->colorId % 10 + 10) % 10) : '.';
            lock += g && g->isLocked ? '1' : '0';
        }
        board.push_back(row);
        locked.push_back(lock);
    }
    // Testing `built` in the loop condition keeps At from being called on a missing or unbuilt
    // grid. The pairs come out column by column, unlike the rows above.
    for (int x = 0; built && x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if (s.grid->At(x, y)->isHinting) {
                lit.push_back({x, y});
            }
        }
    }
    j["board"] = board;
    j["locked"] = locked;
    j["highlighted"] = lit;
    ordered_json tray = ordered_json::array();
    // With no tray the loop runs over three null pointers, and the list comes out empty.
    for (const Block* b : s.tray ? s.tray->startBlocks : std::array<Block*, 3>{}) {
        // An empty slot leaves no placeholder, so a position in this list is not a slot number;
        // match pieces by id.
        if (!b) {
            continue;
        }
        ordered_json p;
        p["id"] = b->Id;
        p["type"] =
            b->blInfo ? ordered_json(BlockTypeName(b->blInfo->type)) : ordered_json(nullptr);
        p["color"] = b->ColorId;
        p["available"] = b->isAvailable;
        p["dead"] = b->isDeath;
        tray.push_back(p);
    }
    j["tray"] = tray;
    j["dragging"] = game.isPickingBlock;
    j["isHint"] = game.isHint;
    j["tutorial"] = {{"running", game.isTutorial}, {"step", game.tutNumb}};
    const RatePopup* rate = s.ratePopup;
    j["popups"] = {{"gameover", game.GameoverPopupShown()}, {"rate", rate && rate->shown()}};
    if (rate) {
        ordered_json marks = ordered_json::array();
        for (const Node* m : rate->stars) {
            marks.push_back(m->activeSelf());
        }
        j["rate"] = {{"open", rate->shown()},
                     {"canOpen", rate->canOpen},
                     {"description", rate->Description ? rate->Description->text : ""},
                     {"explain", rate->explain ? rate->explain->text : ""},
                     {"explainShown", rate->explain && rate->explain->node()->activeSelf()},
                     {"fontSize", rate->fontSize()},
                     {"stars", marks},
                     {"ok", rate->okButton && rate->okButton->activeSelf()}};
    } else {
        // Written as null, so that a reader finds the key whether or not the popup exists.
        j["rate"] = nullptr;
    }
    j["menuOut"] = s.topBar && s.topBar->isShow;
    j["muted"] = s.sound ? s.sound->isMute() : false;
    // Both calls hand over what they return, so they run only on a take; a plain look leaves the
    // sounds and log lines for the next one.
    if (take) {
        j["sounds"] = s.source ? s.source->TakePlayed() : std::vector<std::string>{};
        j["log"] = Log::TakeNew();
    }
    ordered_json kv = ordered_json::object();
    for (const auto& entry : app.store()->All()) {
        const std::string& key = entry.first;
        // The visit stores each value under its own type, so a number in the store stays a number
        // in the JSON.
        std::visit([&](const auto& v) { kv[key] = v; }, entry.second);
    }
    j["kv"] = kv;
    static const LoadingProgress kNotLoading;
    const LoadingProgress& loading =
        app.firstScene().progress ? *app.firstScene().progress : kNotLoading;
    j["loading"] = {{"fill", std::round(loading.fill * 1e4) / 1e4},
                    {"isLoad", loading.isLoad},
                    {"isSceneLoaded", loading.isSceneLoaded}};
    const KelvGame* serviceHost = app.firstScene().host;
    // haveDependency has three outcomes: null until the host has an answer, then true or false.
    j["services"] = {
        {"haveDependency", serviceHost && serviceHost->dependencyAnswered()
                               ? ordered_json(serviceHost->haveDependency())
                               : ordered_json(nullptr)},
        {"started", serviceHost ? serviceHost->started() : std::vector<std::string>{}}};
    const KelvRemoteConfig* remote = app.firstScene().remoteConfig;
    j["remote"] =
        remote && remote->initRan() ? ordered_json(remote->ValuesAsText()) : ordered_json(nullptr);
    if (const KelvCrossPromotion* promo = app.firstScene().promotion) {
        ordered_json pictures = ordered_json::array();
        // The list has three entries in slot order, with null for a slot whose picture is not
        // there, so an index names the slot.
        for (const CanvasImage* img : {promo->firstImg, promo->secondImg, promo->thirdImg}) {
            const Picture* p =
                img && img->sprite && img->sprite->picture ? img->sprite->picture.get() : nullptr;
            pictures.push_back(p ? ordered_json::array({p->width, p->height})
                                 : ordered_json(nullptr));
        }
        j["promo"] = {{"shown", promo->shown()},
                      {"isLoaded", promo->isLoaded},
                      {"isPromotionLoaded", promo->isPromotionLoaded},
                      {"taskCount", promo->taskCount.load()},
                      {"count", promo->count},
                      {"pictures", pictures}};
    } else {
        j["promo"] = nullptr;
    }
    const KelvGame* host = app.firstScene().host;
    j["lockScreen"] = host && host->lockScreen && host->lockScreen->activeSelf();
    return j;
}

void ServicesState::AddTo(App& app, const Clock& clock, bool take, nlohmann::ordered_json& j) {
    using nlohmann::ordered_json;
    World& w = app.world();
    // Gathered first, so that events logged right up to this call are in this line.
    KeepRecentEvents(app);
    // Copied, not moved: without a take the same events are reported again by the next call.
    j["events"] = pendingEvents_;
    if (take) {
        pendingEvents_ = ordered_json::array();
    }
    j["clock"] = LocalDateTimeText(clock.UnixSeconds());
    const FirstScene& first = app.firstScene();
    const LocalAdNetworks& ads = app.ads();
    // A JSON string cannot be built from a null char pointer, so null is mapped by hand.
    auto nameOrNull = [](const char* s) { return s ? ordered_json(s) : ordered_json(nullptr); };
    ordered_json banner, interstitial;
    banner["network"] = first.ads && !first.ads->bannerNetwork.empty()
                            ? ordered_json(first.ads->bannerNetwork)
                            : ordered_json(nullptr);
    banner["shown"] = ads.bannerShown() != nullptr;
    banner["failed"] = first.admob && first.admob->isBannerFailedToLoad;
    banner["trY"] = first.bannerTop
                        ? ordered_json(std::round(first.bannerTop->position().y * 1e4) / 1e4)
                        : ordered_json(nullptr);
    interstitial["showing"] = nameOrNull(ads.interstitialShown());
    interstitial["loaded"] = first.admob && first.admob->isInterstitialLoaded();
    interstitial["requesting"] = first.admob && first.admob->isRequestingFullScreen;
    j["ads"] = {{"adType", AdTypeName(first.ads ? first.ads->adType : AdType::Admob)},
                {"leaveAd", first.ads && first.ads->leaveAd},
                {"banner", banner},
                {"interstitial", interstitial},
                {"loads",
                 {{"primary", ads.loads(AdNetworkId::Primary)},
                  {"second", ads.loads(AdNetworkId::Second)}}}};
    const auto& opened = w.services().device->opened();
    ordered_json openedNow = ordered_json::array();
    // openedReported_ counts the addresses already taken: at 3, with 5 in the device's list,
    // entries 3 and 4 are reported. The min keeps the start inside a shorter list.
    for (std::size_t i = std::min(openedReported_, opened.size()); i < opened.size(); ++i) {
        openedNow.push_back(opened[i]);
    }
    j["opened"] = openedNow;
    // The mark moves only on a take, as with the events.
    if (take) {
        openedReported_ = opened.size();
    }
}

} // namespace kb
