#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// Plays games with a bot on the rules' masks (with --check every drop also through the tray's
// and board's own drop operations on a scene, and the two compared), and prints one JSON object
// of statistics.
int RunSimulate(const Options& options, std::ostream& out, std::ostream& err);

} // namespace kb
