#pragma once
#include <cstdint>
#include <string>

namespace kb {

// Wall-clock time, for what counts days and dates (the frame clock is the world's).
class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC.
    virtual std::int64_t UnixSeconds() const = 0;
};

class SystemClock : public Clock {
  public:
    std::int64_t UnixSeconds() const override;
};

// A clock that stands where it is set: tests and replays must not depend on the day they run.
class FixedClock : public Clock {
  public:
    explicit FixedClock(std::int64_t unixSeconds = 0) : now(unixSeconds) {}
    std::int64_t UnixSeconds() const override { return now; }
    std::int64_t now;
};

// The local date-time of a moment as "YYYY-MM-DDTHH:MM:SS", and back. The text form parses back
// to the same local date-time on the same machine; a text that is not one answers false.
std::string LocalDateTimeText(std::int64_t unixSeconds);
bool ParseLocalDateTime(const std::string& text, std::int64_t& unixSeconds);

// Local calendar fields of a moment.
struct LocalDate {
    int year = 0, month = 0, day = 0;
};
LocalDate LocalDateOf(std::int64_t unixSeconds);

} // namespace kb
