/*
 * Decides whether texts from outside are acceptable and converts between dates and day numbers.
 * Each check depends on its arguments alone, so calls may come in any order. The checks refuse at
 * the first broken rule and, where they take a `why`, write it just before returning false,
 * leaving it untouched on success. The two date conversions share one calendar scheme and undo
 * each other, with day 0 at 1970-01-01.
 */
#include "Checks.h"

#include <cstdio>

namespace kbs {
namespace {

// Compares plain ASCII ranges rather than asking the C library, so the locale cannot widen the
// set.
bool Word(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Days from the civil date (proleptic Gregorian), after H. Hinnant's well-known derivation.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, so 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to land in the
    // era below it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

bool ValidInstall(std::string_view id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        if (!Word(c) && c != '-') {
            return false;
        }
    }
    return true;
}

bool ValidToken(std::string_view token) {
    if (token.empty() || token.size() > 256) {
        return false;
    }
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        if (!Word(c)) {
            return false;
        }
    }
    return true;
}

bool ValidRelativePath(std::string_view path, std::string& why) {
    if (path.empty() || path.size() > 512) {
        why = "the path is empty or longer than 512 bytes";
        return false;
    }
    if (path.front() == '/') {
        why = "the path is not relative";
        return false;
    }
    // Walks the parts between slashes. A trailing slash, as in "a/", leaves start at the end of
    // the text, where substr gives an empty part, so it is refused just like "a//b".
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            why = "the path has an empty, \".\" or \"..\" part";
            return false;
        }
        // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and
        // fall under 0x20.
        for (unsigned char c : part) {
            if (c < 0x20 || c == 0x7f || c == '\\') {
                why = "the path has a control character or a backslash";
                return false;
            }
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool ValidShownText(std::string_view text, std::size_t maxBytes, std::string& why) {
    if (text.empty() || text.size() > maxBytes) {
        why = "must be 1 to " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    // Decodes one code point per round. The lead byte gives the length n and the top bits, and
    // each continuation byte adds six more: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xe0) == 0xc0) {
            cp = b & 0x1f;
            n = 2;
        } else if ((b & 0xf0) == 0xe0) {
            cp = b & 0x0f;
            n = 3;
        } else if ((b & 0xf8) == 0xf0) {
            cp = b & 0x07;
            n = 4;
        } else {
            why = "is not valid UTF-8";
            return false;
        }
        // Must come before the continuation bytes are read, since a sequence cut off at the end of
        // the text would be read past it.
        if (i + n > text.size()) {
            why = "is not valid UTF-8";
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80) {
                why = "is not valid UTF-8";
                return false;
            }
            cp = (cp << 6) | (c & 0x3f);
        }
        // The same character must not pass in a longer spelling: C0 AF decodes to 0x2F, which fits
        // one byte, and is refused. The next test also catches lead bytes F5 to F7, whose values
        // exceed 0x10FFFF, and the surrogates.
        const bool overlong =
            (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            why = "is not valid UTF-8";
            return false;
        }
        // Cc, the common Cf (soft hyphen, bidirectional and zero-width marks, byte order mark,
        // interlinear annotations, tags) and the line and paragraph separators.
        const bool control = cp < 0x20 || (cp >= 0x7f && cp < 0xa0);
        const bool format = cp == 0xad || (cp >= 0x600 && cp <= 0x605) || cp == 0x61c ||
                            cp == 0x6dd || cp == 0x70f || cp == 0x180e ||
                            (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
                            (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff ||
                            (cp >= 0xfff9 && cp <= 0xfffb) || cp == 0x110bd ||
                            (cp >= 0x1d173 && cp <= 0x1d17a) || (cp >= 0xe0000 && cp <= 0xe007f);
        if (control || format) {
            why = "has a control, format or line-separator character";
            return false;
        }
        i += n;
    }
    return true;
}

bool ValidWebAddress(std::string_view url) {
    if (url.size() > 2048 || !(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) {
        return false;
    }
    // The prefix test above guarantees that the first "//" is the scheme's, so this is 7 for http
    // and 8 for https. An address that ends there or goes straight on to a slash has no host.
    const std::size_t hostStart = url.find("//") + 2;
    if (hostStart >= url.size() || url[hostStart] == '/') {
        return false;
    }
    // Characters outside ASCII are refused too, so they have to arrive already percent-encoded or
    // in punycode.
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

bool DayOfLocalTime(std::string_view text, std::int64_t& day) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') {
        return false;
    }
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string t(text);
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // Exactly 6 means that all the numbers were read and nothing followed; a leftover character
    // would fill tail and make it 7.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &m, &d, &h, &mi, &s, &tail) != 6) {
        return false;
    }
    // The lower bounds matter because %2d also reads a sign, so "-1" can arrive as an hour. Second
    // 60 is let through for leap seconds. The time is only checked: the day is the one written,
    // with no time zone applied.
    if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 60) {
        return false;
    }
    day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    return true;
}

// Runs DaysFromCivil backwards. For day 0, z becomes 719468, era 4, doe 135080, yoe 369, doy 306
// and mp 10, which is January 1 of the March-based year 1969; adding the year back for months 1
// and 2 gives 1970-01-01.
std::string DayText(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y + (m <= 2)), m, d);
    return buf;
}

// Differences are gathered with OR and looked at only after the loop, because returning at the
// first one would show in the timing how much matched. Unequal lengths set diff up front;
// otherwise "ab" would equal "abc", as only the shorter length is compared.
bool SameSecret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace kbs
