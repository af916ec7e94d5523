/*
 * Turns the bytes of a PNG or JPEG into 8-bit RGB rows and feeds them, top to bottom, to a
 * PictureShrinker that is given the caller's Picture and the size FittedSize worked out from the
 * limits. Native builds drive libjpeg and libpng directly, with callbacks that watch a time
 * budget; a callback or library error jumps back into the decoding function, which frees the
 * library's state and returns false with the reason in why. An Emscripten build lets SDL_image
 * decode the whole picture first. Whichever path runs, the decoded dimensions must match the
 * header the caller passed in.
 */
#include "backends/sdl/SdlPictureDecoder.h"

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <memory>

#ifdef __EMSCRIPTEN__
#include <SDL.h>
#include <SDL_image.h>
#else
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#endif

namespace kb {

namespace {

using Clock = std::chrono::steady_clock;

#ifndef __EMSCRIPTEN__

// ---- JPEG: libjpeg, watched scan by scan ----

struct JpegError {
    // Must stay the first member: libjpeg hands back only a pointer to pub, and JpegFail casts it
    // to the whole JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::string why;
};

// Limits for one JPEG decode, reached from the progress callback. pub comes first for the same
// cast as in JpegError.
struct JpegWatch {
    jpeg_progress_mgr pub;
    JpegError* error;
    int maxScans;
    // A steady clock's moment, so setting the system time neither shortens nor extends the budget.
    Clock::time_point deadline;
    int budgetMs;
};

// Stands in for libjpeg's default error exit, which would end the process. It must not return, as
// libjpeg does not expect to go on after an error.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    // A reason already set by JpegProgress is more exact than libjpeg's own text, so it is kept.
    if (e->why.empty()) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        e->why = std::string("cannot decode the picture: ") + text;
    }
    // Lands in DecodeJpeg's setjmp branch. The jump runs no destructors, so the message is
    // finished before it.
    std::longjmp(e->jump, 1);
}

// Keeps warnings and trace messages off stderr; data libjpeg can recover from does not stop the
// decode.
void JpegQuiet(j_common_ptr, int) {}

// Called as the input is consumed, at least once a scan: a file of endless scans, or one that
// takes longer than its budget, ends here.
void JpegProgress(j_common_ptr cinfo) {
    auto* w = reinterpret_cast<JpegWatch*>(cinfo->progress);
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > w->maxScans) {
        w->error->why = "more than " + std::to_string(w->maxScans) + " scans";
        JpegFail(cinfo);
    }
    if (Clock::now() > w->deadline) {
        w->error->why = "not decoded within " + std::to_string(w->budgetMs) + " ms";
        JpegFail(cinfo);
    }
}

bool DecodeJpeg(std::string_view bytes, const PictureHeader& header, const PictureLimits& limits,
                Picture& out, std::string& why) {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    JpegWatch watch{};
    // The error handler is set before the decompressor is created, because creation itself can
    // report an error through it.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegFail;
    error.pub.emit_message = JpegQuiet;
    watch.pub.progress_monitor = JpegProgress;
    watch.error = &error;
    watch.maxScans = limits.maxScans;
    watch.budgetMs = limits.budgetMs;
    watch.deadline = Clock::now() + std::chrono::milliseconds(limits.budgetMs);
    // Declared before the jump point, so a failure finds them as they were.
    std::unique_ptr<PictureShrinker> shrinker;
    std::vector<JSAMPLE> row;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        why = error.why;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Set only after jpeg_create_decompress, which clears the struct apart from a few fields such
    // as err; set earlier, the watch would be lost.
    cinfo.progress = &watch.pub;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (static_cast<int>(cinfo.image_width) != header.width ||
        static_cast<int>(cinfo.image_height) != header.height) {
        jpeg_destroy_decompress(&cinfo);
        why = "the decoded picture is not the size its header gave";
        return false;
    }
    int w = 0, h = 0;
    FittedSize(header.width, header.height, limits, w, h);
    cinfo.out_color_space = JCS_RGB;
    // libjpeg shrinks by 1/2, 1/4 or 1/8 on its own at little cost: the largest that keeps at
    // least the fitted size, the rest by the shrinker.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // Tries the strongest reduction first, rounding up as libjpeg does. For 4000x3000 fitted to
    // 1000x750, 8 gives 500x375, too small; 4 gives exactly 1000x750 and is taken. If none fits,
    // the scale stays 1/1.
    for (unsigned d : {8u, 4u, 2u}) {
        if ((cinfo.image_width + d - 1) / d >= static_cast<unsigned>(w) &&
            (cinfo.image_height + d - 1) / d >= static_cast<unsigned>(h)) {
            cinfo.scale_denom = d;
            break;
        }
    }
    jpeg_start_decompress(&cinfo);
    const int sw = static_cast<int>(cinfo.output_width), sh = static_cast<int>(cinfo.output_height);
    // The rows arriving are sw by sh, after libjpeg's own reduction, so the shrinker is told that
    // size and not the header's. The min keeps its target from exceeding its input.
    shrinker = std::make_unique<PictureShrinker>(sw, sh, std::min(w, sw), std::min(h, sh), out);
    row.resize(static_cast<std::size_t>(sw) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {row.data()};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            why = "cannot decode the picture: its data ends early";
            return false;
        }
        shrinker->AddRow(row.data());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (out.width != w || out.height != h) {
        why = "the decoded picture is not the size its header gave";
        return false;
    }
    return true;
}

// ---- PNG: libpng, row by row ----

struct PngSource {
    // A view only: the caller's bytes must outlive the decode.
    std::string_view bytes;
    std::size_t at = 0;
    std::string why;
    Clock::time_point deadline;
    int budgetMs = 0;
};

void PngRead(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding n to at, so a huge n cannot overflow. With 100
    // bytes and at 96, a request for 8 exceeds the remaining 4 and fails.
    if (n > s->bytes.size() - s->at) {
        s->why = "cannot decode the picture: its data ends early";
        png_error(png, "cut");
    }
    std::memcpy(data, s->bytes.data() + s->at, n);
    s->at += n;
}

// Like JpegFail, keeps a reason set by PngRead or PngRowDone, whose short png_error texts serve
// only to get here.
void PngFail(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngSource*>(png_get_error_ptr(png));
    if (s->why.empty()) {
        s->why = std::string("cannot decode the picture: ") + message;
    }
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

void PngRowDone(png_structp png, png_uint_32, int) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (Clock::now() > s->deadline) {
        s->why = "not decoded within " + std::to_string(s->budgetMs) + " ms";
        png_error(png, "late");
    }
}

bool DecodePng(std::string_view bytes, const PictureHeader& header, const PictureLimits& limits,
               Picture& out, std::string& why) {
    PngSource source;
    source.bytes = bytes;
    source.budgetMs = limits.budgetMs;
    source.deadline = Clock::now() + std::chrono::milliseconds(limits.budgetMs);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures; destroying a null png does nothing.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        why = "cannot decode the picture: out of memory";
        return false;
    }
    std::unique_ptr<PictureShrinker> shrinker;
    std::vector<png_byte> image; // an interlaced picture's passes need all its rows
    std::vector<png_byte> row;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = source.why.empty() ? "cannot decode the picture" : source.why;
        return false;
    }
    png_set_read_fn(png, &source, PngRead);
    png_set_read_status_fn(png, PngRowDone);
    // The header was checked already; the decoder keeps to the same bound on its own too.
    png_set_user_limits(png, static_cast<png_uint_32>(limits.maxWidth),
                        static_cast<png_uint_32>(limits.maxHeight));
    png_set_chunk_malloc_max(png, limits.maxBytes);
    png_read_info(png, info);
    if (static_cast<int>(png_get_image_width(png, info)) != header.width ||
        static_cast<int>(png_get_image_height(png, info)) != header.height) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "the decoded picture is not the size its header gave";
        return false;
    }
    // Whatever the file holds, 8-bit RGB comes out; transparency is dropped, as the popup
    // draws the picture on its own panel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    // Gives 7 for an interlaced picture, otherwise 1. It has to come before png_read_update_info,
    // which settles the row layout from everything requested above.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffers below hold width * 3 bytes a row, 300 for 100 pixels; a wider layout would write
    // past them.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(header.width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "cannot decode the picture: not an RGB picture after conversion";
        return false;
    }
    int w = 0, h = 0;
    FittedSize(header.width, header.height, limits, w, h);
    shrinker = std::make_unique<PictureShrinker>(header.width, header.height, w, h, out);
    const std::size_t stride = static_cast<std::size_t>(header.width) * 3;
    // Each pass fills in only some pixels, so no row is final until the last pass; the whole
    // picture is held at full size before shrinking.
    if (passes > 1) {
        image.resize(stride * static_cast<std::size_t>(header.height));
        rows.resize(static_cast<std::size_t>(header.height));
        for (int y = 0; y < header.height; ++y) {
            rows[static_cast<std::size_t>(y)] = image.data() + stride * static_cast<std::size_t>(y);
        }
        png_read_image(png, rows.data());
        for (png_bytep r : rows) {
            shrinker->AddRow(r);
        }
    } else {
        row.resize(stride);
        for (int y = 0; y < header.height; ++y) {
            png_read_row(png, row.data(), nullptr);
            shrinker->AddRow(row.data());
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails, through the
    // jump above.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

#else

// ---- A page: SDL_image's own decoders, then shrunk ----

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

bool DecodeWithSdl(std::string_view bytes, const PictureHeader& header, const PictureLimits& limits,
                   Picture& out, std::string& why) {
    // SDL takes the length as an int.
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
    // The 1 makes SDL_image close rw, whether or not loading succeeds.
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
    decoded.reset();
    if (!rgb) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return false;
    }
    int w = 0, h = 0;
    FittedSize(rgb->w, rgb->h, limits, w, h);
    PictureShrinker shrinker(rgb->w, rgb->h, w, h, out);
    const auto* src = static_cast<const std::uint8_t*>(rgb->pixels);
    for (int y = 0; y < rgb->h; ++y) {
        // Steps by pitch, as SDL may pad rows: 5 pixels take 15 bytes, but the pitch can be 16.
        shrinker.AddRow(src + static_cast<std::size_t>(rgb->pitch) * static_cast<std::size_t>(y));
    }
    return true;
}

#endif

} // namespace

// Any format other than Png is decoded as JPEG. The picture in out counts only when this returns
// true.
bool SdlPictureDecoder::Decode(std::string_view bytes, const PictureHeader& header,
                               const PictureLimits& limits, Picture& out, std::string& why) {
#ifdef __EMSCRIPTEN__
    return DecodeWithSdl(bytes, header, limits, out, why);
#else
    return header.format == PictureFormat::Png ? DecodePng(bytes, header, limits, out, why)
                                               : DecodeJpeg(bytes, header, limits, out, why);
#endif
}

} // namespace kb
