/*
 * Reads the system clock as whole seconds since the Unix epoch.
 */
#include "platform/Clock.h"

#include <chrono>

namespace kb {

std::int64_t SystemClock::UnixSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kb
