#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kb {

// The engine's log: plain lines, printed to standard error and kept so tests and scripted
// sessions can read what was written.
class Log {
  public:
    static void Write(const std::string& line);
    static const std::vector<std::string>& Lines();
    // Lines written since the previous call.
    static std::vector<std::string> TakeNew();
    static void SetEcho(bool echo);
    static void Clear();
};

} // namespace kb
