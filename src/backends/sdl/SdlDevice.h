#pragma once
#include "engine/Device.h"

#include <string>

namespace kb {

// The device under SDL: the first of the user's preferred locales as the language, addresses
// opened in the system's browser (SDL_OpenURL).
class SdlDevice : public Device {
  public:
    SdlDevice() : Device(PreferredLanguage()) {}
    // The game's name for the user's first preferred locale; English when SDL knows none.
    static std::string PreferredLanguage();

  protected:
    void Open(const std::string& url) override;
};

} // namespace kb
