/*
 * Records when named start-up steps happen and prints them once to stderr as milliseconds since
 * the process started. Mark adds to a fixed table under a mutex; Report closes the table, finds
 * the process's start and prints the differences. Step times and the process's start are both
 * nanoseconds since boot, so one can be subtracted from the other. Where the timing is compiled
 * out, both methods are empty.
 */
#include "engine/StartTimeline.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <time.h>
#include <unistd.h>
#define KB_START_TIMELINE 1
#endif

namespace kb {

#if defined(KB_START_TIMELINE)
namespace {

struct Step {
    const char* name = nullptr;
    long long at = 0; // CLOCK_BOOTTIME, nanoseconds
};

struct Timeline {
    std::mutex mutex;
    std::array<Step, 16> steps{};
    int count = 0;
    bool reported = false;
};

Timeline& TheTimeline() {
    static Timeline timeline;
    return timeline;
}

// KB_TIMING is read for this once, at the first call; set but empty counts as off.
bool Enabled() {
    static const bool enabled = [] {
        const char* asked = std::getenv("KB_TIMING");
        return asked && *asked;
    }();
    return enabled;
}

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The process's start on the CLOCK_BOOTTIME scale, in nanoseconds; 0 when unknown.
long long ProcessStart() {
    const char* asked = std::getenv("KB_TIMING");
    char* end = nullptr;
    const long long given = asked ? std::strtoll(asked, &end, 10) : 0;
    // A launcher's own reading is far larger than the "1" that only switches the timing on.
    if (end && *end == '\0' && given > 1000000000LL && given <= Now()) {
        return given;
    }
    // Field 22 of /proc/self/stat; the name in field 2 may hold spaces, so count after its ')'.
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) {
        return 0;
    }
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The name may itself hold a ')', so the last one in the text is the one that closes it.
    const char* p = std::strrchr(text, ')');
    if (!p) {
        return 0;
    }
    ++p;
    unsigned long long ticks = 0;
    // The first word after the name is field 3; each pass skips blanks, then a word, until field
    // 22 is reached.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') {
            ++p;
        }
        if (field == 22) {
            ticks = std::strtoull(p, nullptr, 10);
            break;
        }
        while (*p && *p != ' ') {
            ++p;
        }
    }
    const long long perSecond = sysconf(_SC_CLK_TCK);
    if (ticks == 0 || perSecond <= 0) {
        return 0;
    }
    // Whole seconds and leftover ticks are scaled apart, which keeps the products small: 12345
    // ticks at 100 a second give 123 s and 45 ticks, so 123.45 s.
    return static_cast<long long>(ticks / perSecond) * 1000000000LL +
           static_cast<long long>(ticks % perSecond) * 1000000000LL / perSecond;
}

} // namespace

void StartTimeline::Mark(const char* step) {
    if (!Enabled()) {
        return;
    }
    // Taken before the lock, so waiting for another thread does not count into the step's time.
    const long long at = Now();
    Timeline& t = TheTimeline();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.reported || t.count == static_cast<int>(t.steps.size())) {
        return;
    }
    for (int i = 0; i < t.count; ++i) {
        if (std::strcmp(t.steps[i].name, step) == 0) {
            return;
        }
    }
    t.steps[t.count++] = Step{step, at};
}

void StartTimeline::Report() {
    if (!Enabled()) {
        return;
    }
    const long long shown = Now();
    Timeline& t = TheTimeline();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.reported) {
        return;
    }
    // Set before the start is looked up: when that is unknown, nothing is printed now or later,
    // and Mark takes no more steps.
    t.reported = true;
    const long long start = ProcessStart();
    if (start == 0) {
        return;
    }
    auto ms = [start](long long at) { return static_cast<double>(at - start) / 1e6; };
    std::fprintf(stderr, "kelvblocks: first frame shown %.0f ms after the process started\n",
                 ms(shown));
    std::fprintf(stderr, "kelvblocks: start steps (ms after the process started):");
    for (int i = 0; i < t.count; ++i) {
        std::fprintf(stderr, "%s %s %.1f", i == 0 ? "" : ",", t.steps[i].name, ms(t.steps[i].at));
    }
    std::fprintf(stderr, "\n");
}

#else

void StartTimeline::Mark(const char*) {}
void StartTimeline::Report() {}

#endif

} // namespace kb
