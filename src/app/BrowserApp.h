#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

// Starts the game in a browser page: the canvas as the window, the store on the page's
// IndexedDB folder, HTTP through fetch, and frames run by the browser's main loop. Returns at
// once; the page goes on running the game.
int RunBrowser(const Options& options, std::ostream& err);

} // namespace kb
