/*
 * Makes encoded pictures at run time by filling a surface, saving it to a temporary file and
 * reading the bytes back.
 */
#pragma once
// Picture files for the tests, written by SDL_image: a PNG or a JPEG of one colour.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kb::test {

enum class PictureKind { Png, Jpeg };

inline std::string PictureBytes(PictureKind kind, int w, int h, Uint8 r = 200, Uint8 g = 40,
                                Uint8 b = 30) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) {
        return {};
    }
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
    char path[] = "/tmp/kbpic-XXXXXX";
    // mkstemp creates the file and writes its name into the array; the descriptor is closed
    // because the save goes by path.
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
    }
    const int rc = kind == PictureKind::Png ? IMG_SavePNG(s, path) : IMG_SaveJPG(s, path, 90);
    SDL_FreeSurface(s);
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    std::remove(path);
    // Failure gives an empty string, which callers can check for.
    return rc == 0 ? bytes.str() : std::string{};
}

} // namespace kb::test
