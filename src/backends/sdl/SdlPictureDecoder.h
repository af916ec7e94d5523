#pragma once
#include "engine/Picture.h"

namespace kb {

// Pictures decoded as 24-bit RGB, shrunk to the size they are drawn at while they are decoded:
// by libpng and libjpeg (a JPEG watched scan by scan), or in a page by SDL_image's own decoders.
// Needs no display and no video subsystem, so the window, scripted sessions and tests all decode
// the same way. Each format goes to its own decoder only: a file is never sniffed into some other
// format's decoder.
class SdlPictureDecoder : public PictureDecoder {
  public:
    bool Decode(std::string_view bytes, const PictureHeader& header, const PictureLimits& limits,
                Picture& out, std::string& why) override;
};

} // namespace kb
