#pragma once
#include "platform/Picture.h"

namespace kb {

// Pictures decoded by SDL_image (libpng, libjpeg), as 24-bit RGB. Needs no display and no video
// subsystem, so the window, scripted sessions and tests all decode the same way. Each format goes
// to its own loader only: a file is never sniffed into some other format's decoder.
class SdlPictureDecoder : public PictureDecoder {
  public:
    bool Decode(std::string_view bytes, const PictureHeader& header, Picture& out,
                std::string& why) override;
};

} // namespace kb
