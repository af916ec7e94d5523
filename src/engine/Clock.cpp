/*
 * Reads the system clock and converts between Unix seconds and local calendar time through the C
 * library, so results depend on the machine's time zone. Parsing checks the text's shape, then the
 * field ranges, then whether the day exists, and writes its output only on success.
 */
#include "engine/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kb {

std::int64_t SystemClock::UnixSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kb

namespace kb {

std::string LocalDateTimeText(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
        return "1970-01-01T00:00:00";
    }
    // Six ints of at most 11 characters, five separators and the terminator need 72 bytes.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool ParseLocalDateTime(const std::string& text, std::int64_t& unixSeconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // Six conversions mean that nothing followed the seconds: "2024-1-02T03:04:05x" also has 19
    // characters, but yields seven.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h,
                                         &mi, &s, &tail) != 6) {
        return false;
    }
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 60 || h < 0 || mi < 0 || s < 0) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A day the month does not have (31 February) is no date.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != d || tm.tm_mon != mo - 1) {
        return false;
    }
    unixSeconds = static_cast<std::int64_t>(t);
    return true;
}

LocalDate LocalDateOf(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
        return {};
    }
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

} // namespace kb
