#pragma once
#include "app/App.h"
#include "app/AppState.h"
#include "engine/Clock.h"

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace kb {

// The device's clock in a scripted session: starts at the machine's time or where `clock set`
// puts it, and runs on with game time (across relaunches too), never with the real time.
class ScriptClock : public Clock {
  public:
    std::int64_t UnixSeconds() const override;
    void Set(std::int64_t unixSeconds);
    void Advance(std::int64_t seconds) { base_ += seconds; }
    // A new world starts its game time at 0: the clock keeps where it stood.
    void Rebase();
    // The running game's time (0 while none runs).
    std::function<double()> gameTime;

  private:
    double Now() const;
    std::int64_t base_ = SystemClock().UnixSeconds();
    double anchor_ = 0;
};

struct ScriptCommand;

// The text of a message a script pushes.
inline constexpr const char* kScriptedPushText = "A message for the player";

// Runs the game headless from a script of commands, one a line, printing state lines on request.
class FrameDrawer;

class ScriptSession {
  public:
    ScriptSession(const Options& options, std::ostream& out, std::ostream& err);
    ~ScriptSession();
    // Runs every line of the stream; with interactive set each output line is flushed at once.
    int Run(std::istream& in, bool interactive);
    // After Run: the game goes on in a window from where the script left it until the window is
    // closed (--stay-open); the exit status.
    int StayOpen();
    // Runs one line; false when the session should end.
    bool RunLine(const std::string& line, int lineNumber);

    App& app() { return app_; }
    std::string StateLine();
    ScriptClock& clock() { return clock_; }

  private:
    bool EnsureStarted();
    // The state as JSON; `take` consumes what is reported once (sounds, log, events).
    nlohmann::ordered_json State(bool take);
    void Ads(const std::vector<std::string>& words, int lineNumber);
    // `push message SENDER` (through the data folder, as `kelvblocks push` does) and `push token`.
    void Push(const ScriptCommand& c, int lineNumber);
    bool Until(const std::string& path, const std::string& value, float limit, int lineNumber);
    void KeepRecentEvents();
    void Frames(int n);
    Vec3 WorldPointOf(const Node& node);
    void Touch(char phase, const Vec3& worldPoint);
    bool Drag(int slot, int x, int y, int lineNumber);
    void Error(int lineNumber, const std::string& why);
    void StartError(const std::string& why);
    void Emit(const std::string& line);

    ScriptClock clock_;
    // Before the app: what it holds may point into the game, and it outlives it.
    AnswerDelay answerDelay_;
    App app_;
    // With KB_DRAW_SIZE=WxH, every frame is also drawn as the window's software path would.
    std::unique_ptr<FrameDrawer> drawer_;
    bool drawerTried_ = false;
    // Events logged by a run that has since ended, not yet reported, and the addresses opened.
    ServicesState services_;
    std::ostream& out_;
    std::ostream& err_;
    bool interactive_ = false;
    bool failed_ = false;
    bool cannotStart_ = false;
};

} // namespace kb
