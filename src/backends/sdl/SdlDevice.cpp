#include "backends/sdl/SdlDevice.h"

#include "engine/Language.h"
#include "engine/Log.h"

#include <SDL.h>

namespace kb {

std::string SdlDevice::PreferredLanguage() {
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (!locales) {
        return "English";
    }
    std::string language = "English";
    if (locales[0].language) {
        language =
            LanguageFromLocale(locales[0].language, locales[0].country ? locales[0].country : "");
    }
    SDL_free(locales);
    return language;
}

void SdlDevice::Open(const std::string& url) {
    // The system hands the address to the user's browser; a desktop without one says so here.
    if (SDL_OpenURL(url.c_str()) != 0) {
        Log::Write("could not open the address: " + std::string(SDL_GetError()));
    }
}

} // namespace kb
