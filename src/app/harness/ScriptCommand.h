#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kb {

// One line of a scripted session, read but not yet run.
struct ScriptCommand {
    enum class Kind {
        Nothing, // a blank line or a comment
        Quit,
        KvSetInt,
        KvSetString,
        KvDelete,
        Frames,
        Wait,
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Drag,
        Back,
        Press,
        AppPause,
        AppResume,
        Relaunch,
        State,
        Screenshot,
        ClockSet,     // text: the local date-time, as written
        ClockAdvance, // count: whole seconds
        Until,        // key: the state path, text: the value, seconds: the longest wait
        Ads,          // words: the line's words, read by the ad networks' own command
        PushMessage,  // key: the sender
        PushToken,
        NetDelay, // key: the address pattern, seconds: the delay (0 clears it)
    };
    Kind kind = Kind::Nothing;
    std::string key;  // kv key, button name
    std::string text; // kv string value, screenshot path: the rest of the line as it stands
    int number = 0;   // kv int value, frame count, drag slot
    int x = 0, y = 0; // drag board square
    float fx = 0, fy = 0;
    float seconds = 0;
    long long count = 0;
    std::vector<std::string> words;

    // Whether the command acts on the store alone, before the game needs to run.
    bool StoreOnly() const {
        return kind == Kind::KvSetInt || kind == Kind::KvSetString || kind == Kind::KvDelete;
    }
};

// A script's text as an error line shows it: a long one by its first `bytes` (cut at a
// character's start) and its length, so one wrong line cannot flood the error stream.
std::string ShownScriptText(const std::string& text, std::size_t bytes = 200);

// Reads one line (a trailing carriage return is ignored). Every number must fit what it is
// used for: an integer that does not fit 32 bits, or a decimal outside a float's range, makes
// the line malformed instead of wrapping. False, with why, for a malformed line.
bool ParseScriptLine(const std::string& line, ScriptCommand& out, std::string& why);
// One decimal word read as the parser reads it: finite, within a float's range.
bool ReadScriptFloat(const std::string& word, float& out);

} // namespace kb
