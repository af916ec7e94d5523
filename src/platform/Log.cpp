/*
 * Appends lines to one process-wide list and marks how far TakeNew has read.
 */
#include "platform/Log.h"

#include <cstdio>

namespace kb {
namespace {
struct LogState {
    std::vector<std::string> lines;
    std::size_t taken = 0;
    bool echo = true;
};
LogState& State() {
    // Built on first use, so another file's static initialiser can already log.
    static LogState s;
    return s;
}
} // namespace

void Log::Write(const std::string& line) {
    auto& s = State();
    s.lines.push_back(line);
    if (s.echo) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

const std::vector<std::string>& Log::Lines() {
    return State().lines;
}

std::vector<std::string> Log::TakeNew() {
    auto& s = State();
    std::vector<std::string> out(s.lines.begin() + static_cast<std::ptrdiff_t>(s.taken),
                                 s.lines.end());
    s.taken = s.lines.size();
    return out;
}

void Log::SetEcho(bool echo) {
    State().echo = echo;
}

void Log::Clear() {
    State().lines.clear();
    // Without this reset, a mark of 5 over an empty list would start TakeNew's copy past the end.
    State().taken = 0;
}

} // namespace kb
