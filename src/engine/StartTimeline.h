#pragma once

namespace kb {

// With KB_TIMING set in the environment, when each step of a window's start happened, printed
// once the first frame is on screen; without it every call does nothing. Times count from the
// process's start: the kernel's start time of the process (in clock ticks, so up to one tick
// late), or, when KB_TIMING holds a CLOCK_BOOTTIME reading in nanoseconds taken by whoever
// started the process, from that reading.
class StartTimeline {
  public:
    // Notes the step by name (a string that lives as long as the program); the first of each
    // name counts.
    static void Mark(const char* step);
    // Prints the first-frame line and the steps; only the first call prints.
    static void Report();
};

} // namespace kb
