/*
 * Drives the game from text commands, one a line, writing state lines to one stream and errors to
 * another. RunLine parses a line and carries it out: store, ad, clock and net-delay commands are
 * handled without a running game, and the first command that needs one starts it. Waits, touches,
 * drags and polls for a state value step the world through Frames, which first lets pending
 * answers and pictures arrive. The clock and the answer delay both read the world's game time, so
 * a relaunch has to settle them before the old world goes. A malformed or refused line is reported
 * and the session reads on; failing to open the store or start the game ends it.
 */
#include "app/harness/ScriptSession.h"

#include "app/WindowApp.h"
#include "app/harness/ScriptCommand.h"

#include "backends/headless/HeadlessBackend.h"
#include "backends/sdl/Screenshot.h"
#include "backends/sdl/SdlBackend.h"
#include "engine/Canvas.h"
#include "engine/Device.h"
#include "engine/Frame.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "game/DataLoader.h"
#include "services/KelvAdmob.h"
#include "services/KelvAdsManager.h"
#include "services/KelvCrossPromotion.h"
#include "services/KelvGame.h"
#include "services/KelvRemoteConfig.h"
#include "ui/LoadingScene.h"
#include "ui/RatePopup.h"
#include "ui/TopBar.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace kb {

// gameTime is empty until the session's constructor fills it in, and calling an empty
// std::function would throw.
double ScriptClock::Now() const {
    return gameTime ? gameTime() : 0.0;
}

// Whole game seconds since anchor_, added to base_: with base_ 1000, anchor_ 5.0 and game time
// 7.9, floor(2.9) gives 1002.
std::int64_t ScriptClock::UnixSeconds() const {
    return base_ + static_cast<std::int64_t>(std::floor(Now() - anchor_));
}

// Anchoring at the current game time makes the clock read exactly unixSeconds now and count on
// from here.
void ScriptClock::Set(std::int64_t unixSeconds) {
    base_ = unixSeconds;
    anchor_ = Now();
}

// Must run while the old world still lives, and must read base_ before clearing anchor_. With
// base_ 1000, anchor_ 5 and game time 12.7 it leaves 1007 and 0; after the kill, game time would
// read 0 and the clock would fall back to 995.
void ScriptClock::Rebase() {
    base_ = UnixSeconds();
    anchor_ = 0;
}

ScriptSession::ScriptSession(const Options& options, std::ostream& out, std::ostream& err)
    : app_(options), out_(out), err_(err) {
    app_.services().clock = &clock_;
    // The lambda holds this session's address, so the session must stay where it was built. The
    // started() test covers the time before the first start and between a kill and the next start.
    clock_.gameTime = [this] { return app_.started() ? app_.world().time() : 0.0; };
    // Assigned after gameTime is filled in, so that delays are measured in game time as well.
    answerDelay_.now = clock_.gameTime;
    app_.SetAnswerDelay(&answerDelay_);
}

// Defined here because the header only declares FrameDrawer, and unique_ptr needs the whole type
// to delete it.
ScriptSession::~ScriptSession() = default;

void ScriptSession::KeepRecentEvents() {
    services_.KeepRecentEvents(app_);
}

// Without interactive, lines may sit in the stream's buffer until Run flushes at the end.
void ScriptSession::Emit(const std::string& line) {
    out_ << line << '\n';
    if (interactive_) {
        out_.flush();
    }
}

// Leaves failed_ alone: the session goes on, and errors of this kind by themselves still end with
// status 0.
void ScriptSession::Error(int lineNumber, const std::string& why) {
    // Every reason echoes at most a few hundred bytes of what the script said.
    err_ << "error: LINE " << lineNumber << ": " << ShownScriptText(why, 600) << '\n';
    if (interactive_) {
        err_.flush();
    }
}

bool ScriptSession::EnsureStarted() {
    if (app_.started()) {
        return true;
    }
    std::string error;
    if (!app_.Start(error)) {
        StartError(error);
        return false;
    }
    return true;
}

void ScriptSession::StartError(const std::string& why) {
    // Not a fault of the line that needed the game: the session cannot go on at all.
    err_ << "kelvblocks: " << why << '\n';
    err_.flush();
    // failed_ sets the exit status and makes RunLine answer false; cannotStart_ stops Run's loop.
    failed_ = true;
    cannotStart_ = true;
}

// Needs a started game. Stops short of n once the world asks to quit, so callers that loop on game
// time must test for that too.
void ScriptSession::Frames(int n) {
    // Frames here take no real time: each waits for the backend's answer in flight, so a session
    // sees it in the same frame on every machine.
    for (int i = 0; i < n && !app_.world().quitRequested(); ++i) {
        if (LocalBackend* b = app_.backend()) {
            b->WaitForAnswers();
        }
        answerDelay_.ReleaseDue();
        app_.WaitForPictures();
        // One try per session, on its first frame: a size that cannot be opened is reported once,
        // not every frame. The drawer belongs to the session, so it carries over a relaunch.
        if (!drawerTried_) {
            drawerTried_ = true;
            int w = 0, h = 0;
            const char* size = std::getenv("KB_DRAW_SIZE");
            const char* plain = std::getenv("KB_DRAW_PLAIN");
            // Both numbers must be read: "480x800" gives 480 and 800, while "480" gives only one
            // and leaves drawing off without a message.
            if (size && std::sscanf(size, "%dx%d", &w, &h) == 2) {
                auto drawer = std::make_unique<FrameDrawer>();
                std::string error;
                if (drawer->Open(ContentDir(), w, h, !(plain && *plain == '1'), error)) {
                    drawer_ = std::move(drawer);
                } else {
                    err_ << "kelvblocks: KB_DRAW_SIZE: " << error << '\n';
                }
            }
        }
        // Timing starts after the waits above, so the logged figure covers the step and the
        // drawing but not time spent on answers or pictures.
        const auto start = std::chrono::steady_clock::now();
        HeadlessBackend::RunFrames(app_.world(), 1);
        if (drawer_) {
            drawer_->Draw(app_.world());
        }
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        LogFrameTime(static_cast<long long>(app_.world().frameCount()), took.count());
    }
}

Vec3 ScriptSession::WorldPointOf(const Node& node) {
    return PressPoint(app_, node);
}

// Takes a point in the world and sends the input its screen position. Each phase gets a frame of
// its own, so the game meets down, move and up one after another. A phase other than 'd' or 'm'
// counts as up.
void ScriptSession::Touch(char phase, const Vec3& worldPoint) {
    World& w = app_.world();
    const Vec3 screen = w.camera.WorldToScreenPoint(worldPoint);
    switch (phase) {
    case 'd':
        w.input.PointerDown(screen.x, screen.y);
        break;
    case 'm':
        w.input.PointerMove(screen.x, screen.y);
        break;
    default:
        w.input.PointerUp(screen.x, screen.y);
        break;
    }
    Frames(1);
}

// Plays a whole drag as a finger would: down, a move on the spot, eight moves and up, eleven
// frames in all, with one more if the board was not built yet. False means nothing was touched.
bool ScriptSession::Drag(int slot, int x, int y, int lineNumber) {
    GridController* grid = app_.scene().grid;
    if (!grid || !grid->node()->activeInHierarchy()) {
        Error(lineNumber, "no board on screen yet (scene " + app_.world().sceneName + ")");
        return false;
    }
    if (!grid->built()) {
        Frames(1); // the scene builds its board on its first frame
    }
    GridUnit* square = grid->At(x, y);
    if (!square) {
        Error(lineNumber, "no board square (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        return false;
    }
    const Vec3 finger = BlockControl::PickupAreaCentre(slot);
    Touch('d', finger);
    // A move on the spot settles the drag piece under the finger; its anchor's offset from the
    // finger is then what the game's own drag geometry makes it.
    Touch('m', finger);
    // The piece's anchor, not the finger, has to end on the square. With the finger at (0, -4) and
    // the anchor at (0.5, -2) the offset is (0.5, 2), so a square at (3, 1) needs the finger at
    // (2.5, -1).
    const Vec3 offset = app_.scene().tray->moveBlock->GetCenterPoint() - finger;
    const Vec3 target = square->node()->position() - Vec3{offset.x, offset.y, 0};
    // Steps run from 1/8 to 8/8, so the last move is already on the target before the finger
    // lifts.
    for (int i = 1; i <= 8; ++i) {
        Touch('m', Lerp(finger, target, static_cast<float>(i) / 8));
    }
    Touch('u', target);
    return true;
}

// A malformed line is reported and still answers true, so one bad line does not end the session.
bool ScriptSession::RunLine(const std::string& line, int n) {
    ScriptCommand c;
    std::string why;
    if (!ParseScriptLine(line, c, why)) {
        Error(n, why);
        return true;
    }
    using K = ScriptCommand::Kind;
    if (c.kind == K::Nothing) {
        return true;
    }
    if (c.kind == K::Quit) {
        return false;
    }
    // Only the store is opened here, so a script can put values in place before the game starts.
    if (c.StoreOnly()) {
        std::string error;
        if (!app_.OpenStore(error)) {
            StartError(error);
            return false;
        }
        KeyValueStore* store = app_.store();
        if (c.kind == K::KvSetString) {
            store->SetString(c.key, c.text);
        } else if (c.kind == K::KvSetInt) {
            store->SetInt(c.key, c.number);
        } else {
            store->DeleteKey(c.key);
        }
        store->Flush();
        return true;
    }

    // This and the clock and net-delay commands below return before EnsureStarted, so they can be
    // set up ahead of the game's first frame.
    if (c.kind == K::Ads) {
        Ads(c.words, n);
        return true;
    }
    if (c.kind == K::ClockSet) {
        std::int64_t t = 0;
        if (!ParseLocalDateTime(c.text, t)) {
            Error(n, "clock set needs a local date-time YYYY-MM-DDTHH:MM:SS: " + c.text);
            return true;
        }
        clock_.Set(t);
        return true;
    }
    if (c.kind == K::ClockAdvance) {
        clock_.Advance(c.count);
        return true;
    }
    if (c.kind == K::NetDelay) {
        answerDelay_.Set(c.key, c.seconds);
        return true;
    }

    // Every other command acts on a running game.
    if (!EnsureStarted()) {
        return !failed_;
    }
    switch (c.kind) {
    case K::Frames:
        Frames(c.number);
        break;
    case K::Wait: {
        const double start = app_.world().time();
        // The small allowance absorbs rounding in summed frame times: at 0.4999999 of a 0.5 second
        // wait the loop ends instead of running one more frame. A wait of 0 runs none. Without the
        // quit test it would spin for ever, since Frames does nothing once the world is quitting.
        while (app_.world().time() - start + 1e-6 < c.seconds && !app_.world().quitRequested()) {
            Frames(1);
        }
        break;
    }
    case K::Until:
        Until(c.key, c.text, c.seconds, n);
        break;
    case K::TouchCancel:
        // Runs no frame itself; the game gets to act on it when a later command steps the world.
        app_.world().input.PointerCancel();
        break;
    case K::TouchDown:
    case K::TouchMove:
    case K::TouchUp:
        Touch(c.kind == K::TouchDown ? 'd' : c.kind == K::TouchMove ? 'm' : 'u', {c.fx, c.fy, 0});
        break;
    case K::Drag:
        Drag(c.number, c.x, c.y, n);
        break;
    case K::Back:
        app_.world().input.BackKey();
        Frames(1);
        break;
    case K::Press: {
        const Node* target = nullptr;
        // The name's prefix picks where to look: "promo" names in the first scene, "ad-" names
        // among the ad nodes, the rest in the current scene's pressables.
        if (c.key.rfind("promo", 0) == 0) {
            const auto& pressables = app_.firstScene().promoPressables;
            auto it = pressables.find(c.key);
            target = it == pressables.end() ? nullptr : it->second;
        } else if (c.key.rfind("ad-", 0) == 0) {
            LocalAdNetworks& ads = app_.ads();
            // An "ad-" name other than these two stands for the interstitial's body.
            target = c.key == "ad-banner"  ? ads.bannerNode()
                     : c.key == "ad-close" ? ads.closeNode()
                                           : ads.interstitialBody();
        } else {
            const auto& pressables = app_.scene().pressables;
            auto it = pressables.find(c.key);
            target = it == pressables.end() ? nullptr : it->second;
        }
        // A known button that is hidden gets the same error as an unknown name.
        if (!target || !target->activeInHierarchy()) {
            Error(n, "'" + c.key + "' is not on screen");
            break;
        }
        // Worked out once, before the press: if the button moves during the down frame, the finger
        // still lifts where it went down.
        const Vec3 p = WorldPointOf(*target);
        Touch('d', p);
        Touch('u', p);
        break;
    }
    case K::AppPause:
    case K::AppResume:
        app_.world().SetAppPaused(c.kind == K::AppPause);
        break;
    case K::Relaunch:
        // The order matters: recent events and the clock's reading are taken from the old game
        // while it exists, and held answers are dropped before the world they were meant for is
        // killed. If the new start fails, failed_ ends the session at the return below.
        KeepRecentEvents();
        clock_.Rebase();
        answerDelay_.DropHeld(); // meant for the game that ends here
        app_.Kill();
        EnsureStarted();
        break;
    case K::State:
        // A state line answers for what is committed: the commits handed to the store's thread
        // in earlier frames (a few microseconds each) are made before it is written.
        if (KeyValueStore* store = app_.store()) {
            store->WaitForCommits();
        }
        Emit(StateLine());
        break;
    case K::PushMessage:
    case K::PushToken:
        Push(c, n);
        break;
    case K::Screenshot: {
        std::string error;
        if (!SaveScreenshot(app_.world(), ContentDir(), c.text, error)) {
            Error(n, "screenshot: " + error);
        }
        break;
    }
    default:
        break;
    }
    // A game that quit (the back key on the game-over panel) is over: nothing after it runs.
    return !failed_ && !(app_.started() && app_.world().quitRequested());
}

// Line numbers start at 1 and count blank and comment lines, so errors match the script as an
// editor shows it.
int ScriptSession::Run(std::istream& in, bool interactive) {
    interactive_ = interactive;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (!RunLine(line, ++n) || cannotStart_) {
            break;
        }
    }
    out_.flush();
    err_.flush();
    const int status = failed_ ? 1 : 0;
    // A game that did not ask to quit is left running, so StayOpen can take it over.
    if (app_.started() && app_.world().quitRequested()) {
        app_.Kill(); // the game saved before it asked to quit
    }
    return status;
}

// Starts the game if the script never needed it. A failed session or a window that will not open
// gives 1; a game already quitting gives 0 without a window.
int ScriptSession::StayOpen() {
    if (failed_ || !EnsureStarted() || app_.world().quitRequested()) {
        return failed_ ? 1 : 0;
    }
    // Answers still held by `net delay` stay held: nothing releases them in the window's frames.
    SdlBackend backend;
    std::string error;
    if (!backend.Open("Kelv Blocks", ContentDir(), error)) {
        err_ << "kelvblocks: " << error << '\n';
        return 1;
    }
    RunWindowFrames(app_, backend);
    return 0;
}

// Taking the report-once items means a sound or event appears in a single state line. The replace
// handler swaps invalid UTF-8 for a substitute character where dump would otherwise throw.
std::string ScriptSession::StateLine() {
    return State(true).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
// The JSON text of a value without quotes around a string, as `until` compares it.
std::string Printed(const nlohmann::ordered_json& v) {
    // Dropping the quotes means `until` cannot tell the string "3" from the number 3.
    return v.is_string() ? v.get<std::string>()
                         : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// Walks a dotted path: "a.3.b" is key a, then array element 3, then key b; null when a step is
// absent. The result points into j, so j must outlive it. A key that itself contains a dot cannot
// be reached.
const nlohmann::ordered_json* AtPath(const nlohmann::ordered_json& j, const std::string& path) {
    const nlohmann::ordered_json* at = &j;
    std::size_t start = 0;
    // The <= lets a trailing dot be looked up as an empty last part, so "a." is absent unless an
    // empty key exists.
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? dot : dot - start);
        if (at->is_object() && at->contains(part)) {
            at = &(*at)[part];
        } else if (at->is_array() && !part.empty() &&
                   part.find_first_not_of("0123456789") == std::string::npos && part.size() < 9 &&
                   std::stoul(part) < at->size()) {
            // The part is known to be one to eight digits and below the array's size, so stoul
            // cannot throw or overflow here.
            at = &(*at)[std::stoul(part)];
        } else {
            return nullptr;
        }
        if (dot == std::string::npos) {
            return at;
        }
        start = dot + 1;
    }
    return at;
}
} // namespace

bool ScriptSession::Until(const std::string& path, const std::string& value, float limit, int n) {
    World& w = app_.world();
    const double start = w.time();
    for (;;) {
        // Looks without taking, so polling does not use up what the next state line should report.
        // The value is kept in a local because v points into it.
        const auto state = State(false);
        const auto* v = AtPath(state, path);
        if (v && Printed(*v) == value) {
            return true;
        }
        // Tested after the comparison, so a limit of 0 still looks once and a match on the last
        // frame counts. A quitting world must end the loop, since its game time no longer moves.
        if (w.time() - start + 1e-6 >= limit || w.quitRequested()) {
            Error(n, "until " + path + " " + value + ": not so after " + std::to_string(limit) +
                         " s (it is " + (v ? Printed(*v) : "absent") + ")");
            return false;
        }
        Frames(1);
    }
}

void ScriptSession::Push(const ScriptCommand& c, int n) {
    LocalBackend* backend = app_.backend();
    LocalMessaging* messaging = backend ? backend->messaging() : nullptr;
    // Reached both when there is no backend and when the backend has no messaging.
    if (!messaging) {
        Error(n, "push: this game has no messaging service");
        return;
    }
    if (c.kind == ScriptCommand::Kind::PushToken) {
        messaging->RefreshToken();
        messaging->WaitIdle();
        return;
    }
    // The way `kelvblocks push` delivers, then a look at once so the line comes now.
    std::string error;
    if (!PushMessageTo(backend->config().messagingFolder, c.key, kScriptedPushText, error)) {
        Error(n, "push message: " + error);
        return;
    }
    messaging->PollNow();
}

// words[2] names the network, and c stays null for an unknown one, which fails both branches
// below. "ads fill primary banner on" sets bannerFill to true; "ads delay second 2.5" sets
// loadSeconds to 2.5. A line that fits neither form changes nothing.
void ScriptSession::Ads(const std::vector<std::string>& words, int n) {
    const bool netOk = words.size() >= 3 && (words[2] == "primary" || words[2] == "second");
    LocalAdNetworkConfig* c =
        netOk
            ? &app_.ads().Config(words[2] == "primary" ? AdNetworkId::Primary : AdNetworkId::Second)
            : nullptr;
    float s = 0;
    if (c && words.size() == 5 && words[1] == "fill" &&
        (words[3] == "banner" || words[3] == "interstitial") &&
        (words[4] == "on" || words[4] == "off")) {
        (words[3] == "banner" ? c->bannerFill : c->interstitialFill) = words[4] == "on";
    } else if (c && words.size() == 4 && (words[1] == "delay" || words[1] == "start") &&
               ReadScriptFloat(words[3], s) && s >= 0 && s <= 3600) {
        (words[1] == "delay" ? c->loadSeconds : c->startSeconds) = s;
    } else {
        Error(n, "use 'ads fill primary|second banner|interstitial on|off', 'ads delay "
                 "primary|second SECONDS' or 'ads start primary|second SECONDS' (0 to 3600)");
    }
}

nlohmann::ordered_json ScriptSession::State(bool take) {
    auto j = AppState(app_, take);
    services_.AddTo(app_, clock_, take, j);
    return j;
}

} // namespace kb
