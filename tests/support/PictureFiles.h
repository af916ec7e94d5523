#pragma once
// Picture files for the tests, written by SDL_image (a PNG or a JPEG of one colour) or by libjpeg
// (a progressive JPEG, with as many scans as a test wants).
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jpeglib.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
    }
    const int rc = kind == PictureKind::Png ? IMG_SavePNG(s, path) : IMG_SaveJPG(s, path, 90);
    SDL_FreeSurface(s);
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    std::remove(path);
    return rc == 0 ? bytes.str() : std::string{};
}

// A progressive JPEG written by libjpeg, of one colour; with `repeats`, its first scan is sent
// that many times more, as a file of endless scans is.
inline std::string ProgressiveJpeg(int w, int h, int repeats = 0) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[static_cast<std::size_t>(x) * 3] = 30;
        row[static_cast<std::size_t>(x) * 3 + 1] = 90;
        row[static_cast<std::size_t>(x) * 3 + 2] = 220;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(mem), size);
    std::free(mem);
    if (repeats > 0) {
        // The first scan: its SOS marker up to the next marker (not a stuffed 0xFF00 or a
        // restart marker).
        const std::size_t sos = bytes.find("\xFF\xDA");
        std::size_t end = sos + 2;
        while (end + 1 < bytes.size() && !(bytes[end] == '\xFF' && bytes[end + 1] != '\0' &&
                                           (static_cast<unsigned char>(bytes[end + 1]) < 0xD0 ||
                                            static_cast<unsigned char>(bytes[end + 1]) > 0xD7))) {
            ++end;
        }
        const std::string scan = bytes.substr(sos, end - sos);
        std::string more;
        for (int i = 0; i < repeats; ++i) {
            more += scan;
        }
        bytes.insert(end, more);
    }
    return bytes;
}

} // namespace kb::test
