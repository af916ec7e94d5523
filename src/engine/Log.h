#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kb {

// The engine's log: plain lines, printed to standard error and kept so tests and scripted
// sessions can read what was written. Safe to write from any thread (the messaging service
// delivers on its own worker): a line is kept and printed whole.
class Log {
  public:
    static void Write(const std::string& line);
    // Every line kept so far (a copy: another thread may be writing).
    static std::vector<std::string> Lines();
    // Lines written since the previous call.
    static std::vector<std::string> TakeNew();
    static void SetEcho(bool echo);
    static void Clear();
};

} // namespace kb
