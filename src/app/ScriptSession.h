#pragma once
#include "app/App.h"

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>

namespace kb {

// Runs the game headless from a script of commands, one a line, printing state lines on request.
class ScriptSession {
  public:
    ScriptSession(const Options& options, std::ostream& out, std::ostream& err);
    // Runs every line of the stream; with interactive set each output line is flushed at once.
    int Run(std::istream& in, bool interactive);
    // Runs one line; false when the session should end.
    bool RunLine(const std::string& line, int lineNumber);

    App& app() { return app_; }
    std::string StateLine();

  private:
    bool EnsureStarted();
    void Frames(int n);
    Vec3 WorldPointOf(const Node& node);
    void Touch(char phase, const Vec3& worldPoint);
    bool Drag(int slot, int x, int y, int lineNumber);
    void Error(int lineNumber, const std::string& why);
    void StartError(const std::string& why);
    void Emit(const std::string& line);

    App app_;
    std::ostream& out_;
    std::ostream& err_;
    bool interactive_ = false;
    bool failed_ = false;
    bool cannotStart_ = false;
};

} // namespace kb
