// Any line a script may hold: the parser either refuses it with a reason or reads numbers that
// fit what they are used for, and a read command written back reads the same.
#include "app/harness/ScriptCommand.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using kb::ScriptCommand;
using K = ScriptCommand::Kind;

void Check(bool ok, const char* what, const std::string& line) {
    if (!ok) {
        std::fprintf(stderr, "script line fuzz: %s for line [%s]\n", what, line.c_str());
        std::abort();
    }
}

std::string Number(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}

// The command as a line; none for the kinds whose text cannot be written on one line.
bool Write(const ScriptCommand& c, std::string& line) {
    switch (c.kind) {
    case K::Quit:
        line = "quit";
        return true;
    case K::KvSetInt:
        line = "kv set " + c.key + " int " + std::to_string(c.number);
        return true;
    case K::KvDelete:
        line = "kv delete " + c.key;
        return true;
    case K::Frames:
        line = "frames " + std::to_string(c.number);
        return true;
    case K::Wait:
        line = "wait " + Number(c.seconds);
        return true;
    case K::TouchDown:
    case K::TouchMove:
    case K::TouchUp:
        line = std::string("touch ") +
               (c.kind == K::TouchDown   ? "down"
                : c.kind == K::TouchMove ? "move"
                                         : "up") +
               " " + Number(c.fx) + " " + Number(c.fy);
        return true;
    case K::TouchCancel:
        line = "touch cancel";
        return true;
    case K::Drag:
        line = "drag " + std::to_string(c.number) + " " + std::to_string(c.x) + " " +
               std::to_string(c.y);
        return true;
    case K::Press:
        line = "press " + c.key;
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    ScriptCommand c;
    std::string why;
    if (!kb::ParseScriptLine(line, c, why)) {
        Check(!why.empty(), "refused without a reason", line);
        return 0;
    }
    switch (c.kind) {
    case K::Frames:
        Check(c.number >= 0 && c.number <= 10'000'000, "frame count out of range", line);
        break;
    case K::Wait:
        Check(c.seconds >= 0 && c.seconds <= 100000, "wait out of range", line);
        break;
    case K::Drag:
        Check(c.number >= 0 && c.number <= 2, "slot out of range", line);
        break;
    case K::TouchDown:
    case K::TouchMove:
    case K::TouchUp:
        Check(std::isfinite(c.fx) && std::isfinite(c.fy), "touch point not finite", line);
        break;
    default:
        break;
    }
    std::string again;
    // A line's one trailing carriage return is not part of it, so a key ending in one cannot be
    // written back.
    if (Write(c, again) && again.back() != '\r') {
        ScriptCommand d;
        Check(kb::ParseScriptLine(again, d, why), "written command refused", again);
        Check(d.kind == c.kind && d.key == c.key && d.number == c.number && d.x == c.x &&
                  d.y == c.y && d.fx == c.fx && d.fy == c.fy && d.seconds == c.seconds,
              "written command reads differently", again);
    }
    return 0;
}
