#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// Plays games with a bot through the tray's and board's own drop operations, without drawing
// or waiting for animations, and prints one JSON object of statistics.
int RunSimulate(const Options& options, std::ostream& out, std::ostream& err);

} // namespace kb
