#pragma once
#include "app/Options.h"

#include <ostream>

namespace kb {

class App;
class SdlBackend;

// Plays the game in a window until it is closed; the exit status of the program.
int RunWindow(const Options& options, std::ostream& err);
// The window's frames for a started app on an open backend until the window is closed; then the
// app saves and closes as closing the window does.
void RunWindowFrames(App& app, SdlBackend& backend);

} // namespace kb
