#pragma once
#include <string>

namespace kb {

// The user's data folder for this game, from the system (created when needed); empty when none
// can be had. The store itself only ever takes a folder.
std::string UserDataFolder();

} // namespace kb
