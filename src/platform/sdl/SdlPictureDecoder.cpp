/*
 * Turns PNG or JPEG bytes held in memory into a tightly packed 24-bit RGB buffer. SDL_image
 * decodes them into one surface, SDL converts that into a second in RGB24, and the rows are then
 * copied out. A failure returns false with the reason in why, and out is written only after both
 * surfaces exist and the size has matched.
 */
#include "platform/sdl/SdlPictureDecoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <memory>

namespace kb {
namespace {
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
} // namespace

bool SdlPictureDecoder::Decode(std::string_view bytes, const PictureHeader& header, Picture& out,
                               std::string& why) {
    // SDL_RWFromConstMem takes the size as an int, so a larger one would not survive the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        why = "the picture is too large to decode";
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) {
        why = SDL_GetError();
        return false;
    }
    const char* type = header.format == PictureFormat::Png ? "PNG" : "JPG";
    // The 1 hands rw over to SDL_image, which closes it on failure too, so no path here frees it.
    SurfacePtr decoded(IMG_LoadTyped_RW(rw, 1, type));
    if (!decoded) {
        why = std::string("cannot decode the picture: ") + IMG_GetError();
        return false;
    }
    if (decoded->w != header.width || decoded->h != header.height) {
        why = "the decoded picture is not the size its header gave";
        return false;
    }
    SurfacePtr rgb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGB24, 0));
    if (!rgb) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return false;
    }
    out.width = rgb->w;
    out.height = rgb->h;
    const std::size_t row = static_cast<std::size_t>(rgb->w) * 3;
    out.rgb.resize(row * static_cast<std::size_t>(rgb->h));
    const auto* src = static_cast<const std::uint8_t*>(rgb->pixels);
    // Rows are copied one by one because SDL may pad them: 5 pixels need 15 bytes, while the pitch
    // can be 16.
    for (int y = 0; y < rgb->h; ++y) {
        std::memcpy(out.rgb.data() + row * static_cast<std::size_t>(y),
                    src + static_cast<std::size_t>(rgb->pitch) * static_cast<std::size_t>(y), row);
    }
    return true;
}

} // namespace kb
