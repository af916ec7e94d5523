// Any bytes as a downloaded picture, through the path the promotion takes: the header read and
// checked against the bounds, then SDL_image. Whatever comes out is a picture within the bounds,
// of the size the header gave, with all its pixels; everything else is refused with a reason.
#include "platform/Picture.h"
#include "platform/sdl/SdlPictureDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "picture fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kb::SdlPictureDecoder decoder;
    const kb::PictureLimits limits;
    kb::PictureHeader header;
    std::string why;
    const bool readable = kb::ReadPictureHeader(bytes, header, why);
    Check(readable || !why.empty(), "a header refused without a reason");
    if (readable) {
        Check(header.width > 0 && header.height > 0, "a header of no size");
    }
    why.clear();
    const auto picture = kb::DecodeBoundedPicture(decoder, bytes, limits, why);
    if (!picture) {
        Check(!why.empty(), "a picture refused without a reason");
        return 0;
    }
    Check(readable, "a picture decoded from a header that was refused");
    Check(picture->width == header.width && picture->height == header.height,
          "a picture not of its header's size");
    Check(picture->width <= limits.maxWidth && picture->height <= limits.maxHeight,
          "a picture beyond the bounds");
    Check(picture->rgb.size() == static_cast<std::size_t>(picture->width) *
                                     static_cast<std::size_t>(picture->height) * 3,
          "a picture without all its pixels");
    return 0;
}
