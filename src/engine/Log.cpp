/*
 * Keeps written lines in one process-wide list behind a mutex; TakeNew advances a mark through it
 * and removes nothing, so Lines still returns lines already taken.
 */
#include "engine/Log.h"

#include <cstdio>
#include <mutex>

namespace kb {
namespace {
struct LogState {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t taken = 0;
    bool echo = true;
};
LogState& State() {
    // Built on the first call, so even a static initializer elsewhere can log.
    static LogState s;
    return s;
}
} // namespace

void Log::Write(const std::string& line) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.push_back(line);
    if (s.echo) {
        // Printed under the lock, so output order matches the list.
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

std::vector<std::string> Log::Lines() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lines;
}

std::vector<std::string> Log::TakeNew() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out(s.lines.begin() + static_cast<std::ptrdiff_t>(s.taken),
                                 s.lines.end());
    s.taken = s.lines.size();
    return out;
}

void Log::SetEcho(bool echo) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.echo = echo;
}

void Log::Clear() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.clear();
    // A mark left at 5 over an emptied list would start TakeNew's copy past the end.
    s.taken = 0;
}

} // namespace kb
