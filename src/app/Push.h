#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// `kelvblocks push`: leaves a message from --from for the game on the data folder (a running
// game logs it within a second, else the next start does). 0 when it was left; 2 for an unfit
// sender or text or a folder that is not there; 1 when it could not be kept.
int RunPush(const Options& options, std::ostream& out, std::ostream& err);

} // namespace kb
