/*
 * Asks SDL for the per-user folder and copies the path before freeing SDL's buffer.
 */
#include "backends/sdl/DataFolder.h"

#include <SDL.h>

namespace kb {

std::string UserDataFolder() {
    char* p = SDL_GetPrefPath("Kelv", "KelvBlocks");
    if (!p) {
        return {};
    }
    std::string folder(p);
    SDL_free(p);
    return folder;
}

} // namespace kb
