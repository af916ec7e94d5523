/*
 * Turns one line of a script into a ScriptCommand, or into a message that says why it cannot be
 * one. ParseScriptLine splits the line into words, picks the branch for the first word, checks the
 * number and range of the arguments and stores them in the command's fields. Nothing is carried
 * out here, and some arguments are passed on unchecked for whoever runs the command. Values that
 * may hold spaces are cut from the line itself, because splitting into words loses the spacing.
 */
#include "app/harness/ScriptCommand.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kb {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// Runs of blanks count as one separator and there is no quoting. The words returned are never
// empty, which lets callers read their first character.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) {
            ++i;
        }
        // Blanks at the end of the line lead here with nothing read, and would otherwise add an
        // empty word.
        if (i > start) {
            w.push_back(line.substr(start, i - start));
        }
    }
    return w;
}

// A decimal integer within [lo, hi]; anything else (text, a fraction, too many digits) is not.
bool ToInt(const std::string& s, long long lo, long long hi, int& out) {
    // strtoll would skip leading blanks, and for an empty string its end pointer would equal the
    // string's end, so that it passed as 0.
    if (s.empty() || IsSpace(s[0])) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The end pointer must reach the end of the text, which refuses "12x" and "1.5"; errno catches
    // numbers too long for a long long. The cast below keeps the value only because callers pass
    // limits that fit an int.
    if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// A finite decimal that a float holds: one too small for a float reads as the nearest float
// (down to zero), one too large is refused.
bool ToFloat(const std::string& s, float& out) {
    if (s.empty() || IsSpace(s[0])) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite refuses. The test against FLT_MAX comes
    // before the cast, since 1e39 fits a double but not a float.
    if (end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > FLT_MAX) {
        return false;
    }
    // ERANGE is also set for numbers too small for a double, and those are allowed: 1e-400 passes
    // and reads as about zero.
    if (errno == ERANGE && std::fabs(v) >= 1) {
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

// The rest of the line after the first n words, exactly as written.
std::string RestAfterWords(const std::string& line, int n) {
    std::size_t i = 0;
    for (int w = 0; w < n; ++w) {
        while (i < line.size() && IsSpace(line[i])) {
            ++i;
        }
        while (i < line.size() && !IsSpace(line[i])) {
            ++i;
        }
    }
    // Only one separator is dropped, so further blanks belong to the value: after 4 words, "kv set
    // k string  a b" gives " a b". If the line ends with the words, the result is empty.
    if (i < line.size()) {
        ++i; // the one separator before the value
    }
    return line.substr(i);
}

// The size must match the number of names: a larger one would leave null pointers at the end,
// which must not be compared with a std::string.
constexpr std::array<const char*, 22> kPressNames = {
    "pause",    "sound",           "replay", "rank",   "home",   "play",       "terms", "skip",
    "star1",    "star2",           "star3",  "star4",  "star5",  "ok",         "close", "ad-banner",
    "ad-close", "ad-interstitial", "promo1", "promo2", "promo3", "promo-close"};

std::string Shown(const std::string& text) {
    return ShownScriptText(text);
}

} // namespace

std::string ShownScriptText(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // The cut must not split a UTF-8 character, so it moves back while the first byte left out is
    // a continuation byte (10xxxxxx). With a limit of 4, "abcéd" has the second byte of é at index
    // 4 and becomes "abc... (6 bytes)".
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Gives other files the same rules for a float that script lines follow.
bool ReadScriptFloat(const std::string& word, float& out) {
    return ToFloat(word, out);
}

// Returns true for blank lines and comments too, with c left at its defaults. On false, why holds
// the reason and c.kind is still the default, though other fields may already be filled.
bool ParseScriptLine(const std::string& raw, ScriptCommand& c, std::string& why) {
    c = ScriptCommand{};
    std::string line = raw;
    // A script with CRLF line ends keeps the '\r' when it is split at '\n', and "quit\r" would be
    // an unknown command.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const auto words = Words(line);
    // A # starts a comment only as the line's first character after blanks; in "frames 5 # x" it
    // counts as an argument, and the line is refused.
    if (words.empty() || words[0][0] == '#') {
        return true;
    }
    using K = ScriptCommand::Kind;
    const std::string& cmd = words[0];
    // The count includes the command itself, so want(4) reports that 3 arguments are needed.
    auto want = [&](std::size_t count) {
        if (words.size() != count) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + a temporary.
            why.assign(1, '\'').append(Shown(cmd)).append("' takes ");
            why.append(std::to_string(count - 1)).append(" argument(s): ").append(Shown(line));
            return false;
        }
        return true;
    };
    // For commands that stand alone on their line; kind is set only once the count is right.
    auto bare = [&](K kind) {
        if (!want(1)) {
            return false;
        }
        c.kind = kind;
        return true;
    };

    if (cmd == "quit") {
        c.kind = K::Quit;
        return true;
    }
    if (cmd == "kv") {
        // Four words are enough, so that a string can be set to empty. The value comes from the
        // line, not from words, to keep its inner and trailing blanks.
        if (words.size() >= 4 && words[1] == "set" && words[3] == "string") {
            c.kind = K::KvSetString;
            c.key = words[2];
            c.text = RestAfterWords(line, 4);
            return true;
        }
        if (words.size() == 5 && words[1] == "set" && words[3] == "int") {
            if (!ToInt(words[4], INT_MIN, INT_MAX, c.number)) {
                why = "not a 32-bit integer: " + Shown(words[4]);
                return false;
            }
            c.kind = K::KvSetInt;
            c.key = words[2];
            return true;
        }
        if (words.size() == 3 && words[1] == "delete") {
            c.kind = K::KvDelete;
            c.key = words[2];
            return true;
        }
        why = "use 'kv set KEY int V', 'kv set KEY string V' or 'kv delete KEY': " + Shown(line);
        return false;
    }
    if (cmd == "frames") {
        if (!want(2)) {
            return false;
        }
        if (!ToInt(words[1], 0, 10'000'000, c.number)) {
            why = "frames needs a count from 0 to 10000000: " + Shown(words[1]);
            return false;
        }
        c.kind = K::Frames;
        return true;
    }
    if (cmd == "wait") {
        if (!want(2)) {
            return false;
        }
        // The range is tested after the float is stored, so a refused wait can leave its number in
        // c.seconds.
        if (!ToFloat(words[1], c.seconds) || c.seconds < 0 || c.seconds > 100000) {
            why = "wait needs seconds from 0 to 100000: " + Shown(words[1]);
            return false;
        }
        c.kind = K::Wait;
        return true;
    }
    if (cmd == "touch") {
        if (words.size() == 2 && words[1] == "cancel") {
            c.kind = K::TouchCancel;
            return true;
        }
        // The word count is tested first, which is what makes reading words[2] and words[3] valid.
        if (words.size() != 4 || (words[1] != "down" && words[1] != "move" && words[1] != "up") ||
            !ToFloat(words[2], c.fx) || !ToFloat(words[3], c.fy)) {
            why = "use 'touch down|move|up X Y' or 'touch cancel': " + Shown(line);
            return false;
        }
        c.kind = words[1] == "down" ? K::TouchDown : words[1] == "move" ? K::TouchMove : K::TouchUp;
        return true;
    }
    if (cmd == "drag") {
        if (!want(4)) {
            return false;
        }
        // Only the slot is limited here. Any int passes as x or y, so a square off the board has
        // to be dealt with by whoever runs the drag.
        if (!ToInt(words[1], 0, 2, c.number) || !ToInt(words[2], INT_MIN, INT_MAX, c.x) ||
            !ToInt(words[3], INT_MIN, INT_MAX, c.y)) {
            why = "use 'drag SLOT X Y' with SLOT 0..2 and a board square: " + Shown(line);
            return false;
        }
        c.kind = K::Drag;
        return true;
    }
    if (cmd == "back") {
        return bare(K::Back);
    }
    if (cmd == "press") {
        if (!want(2)) {
            return false;
        }
        // The names are C strings but words[1] is a std::string, so this compares their text, not
        // pointers.
        if (std::find(kPressNames.begin(), kPressNames.end(), words[1]) == kPressNames.end()) {
            why = "no button named '" + Shown(words[1]) + "'";
            return false;
        }
        c.kind = K::Press;
        c.key = words[1];
        return true;
    }
    if (cmd == "app") {
        if (!want(2)) {
            return false;
        }
        if (words[1] != "pause" && words[1] != "resume") {
            why = "use 'app pause' or 'app resume'";
            return false;
        }
        c.kind = words[1] == "pause" ? K::AppPause : K::AppResume;
        return true;
    }
    if (cmd == "relaunch") {
        return bare(K::Relaunch);
    }
    if (cmd == "state") {
        return bare(K::State);
    }
    if (cmd == "screenshot") {
        // The file name is the rest of the line, spaces and all; it is only ever written to.
        c.kind = K::Screenshot;
        c.text = RestAfterWords(line, 1);
        return true;
    }
    if (cmd == "ads") {
        c.kind = K::Ads;
        // Handed over whole and unchecked, with "ads" itself as the first word.
        c.words = words;
        return true;
    }
    if (cmd == "push") {
        if (words.size() == 3 && words[1] == "message") {
            c.kind = K::PushMessage;
            c.key = words[2];
            return true;
        }
        if (words.size() == 2 && words[1] == "token") {
            c.kind = K::PushToken;
            return true;
        }
        why = "use 'push message SENDER' or 'push token': " + Shown(line);
        return false;
    }
    if (cmd == "net") {
        if (words.size() != 4 || words[1] != "delay" || !ToFloat(words[3], c.seconds) ||
            c.seconds < 0 || c.seconds > 3600) {
            why = "use 'net delay PATTERN SECONDS' with SECONDS from 0 to 3600: " + line;
            return false;
        }
        c.kind = K::NetDelay;
        c.key = words[2];
        return true;
    }
    if (cmd == "clock") {
        if (words.size() == 3 && words[1] == "set") {
            c.kind = K::ClockSet;
            // The time is kept as text; its format is not checked at this point.
            c.text = words[2];
            return true;
        }
        if (words.size() == 3 && words[1] == "advance") {
            char* end = nullptr;
            errno = 0;
            // ToInt cannot serve here: the limit of 100 × 366 × 86400 is 3162240000, more than a
            // 32-bit int holds. The LL in the limit keeps that product from overflowing, and the
            // result goes to c.count.
            const long long sec = std::strtoll(words[2].c_str(), &end, 10);
            if (errno != 0 || end != words[2].c_str() + words[2].size() || sec < 0 ||
                sec > 100LL * 366 * 86400) {
                why = "clock advance needs whole seconds from 0 to 100 years: " + Shown(words[2]);
                return false;
            }
            c.kind = K::ClockAdvance;
            c.count = sec;
            return true;
        }
        why = "use 'clock set YYYY-MM-DDTHH:MM:SS' or 'clock advance S': " + Shown(line);
        return false;
    }
    if (cmd == "until") {
        // The default limit has to be set before the optional fourth word is read, which then
        // replaces it: three words leave 10 seconds.
        c.seconds = 10;
        if ((words.size() != 3 && words.size() != 4) ||
            (words.size() == 4 &&
             (!ToFloat(words[3], c.seconds) || c.seconds < 0 || c.seconds > 100000))) {
            why = "use 'until PATH VALUE [MAX_SECONDS]'";
            return false;
        }
        c.kind = K::Until;
        c.key = words[1];
        c.text = words[2];
        return true;
    }
    // Reached only when no command matched, because the branches above all return.
    why = "unknown command '" + Shown(cmd) + "'";
    return false;
}

} // namespace kb
