#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// Plays the game in a window until it is closed; the exit status of the program.
int RunWindow(const Options& options, std::ostream& err);

} // namespace kb
