#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// `kelvblocks events`: the analytics kept in the data folder, oldest first, one JSON object a
// line ({"time", "kind", "name", "params", "sent"}).
int RunEvents(const Options& options, std::ostream& out, std::ostream& err);

} // namespace kb
