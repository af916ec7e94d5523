/*
 * Checks a picture's bytes before decoding them, and shrinks decoded rows to a bounded size.
 * DecodeBoundedPicture runs the steps from cheap to costly: file size, a walk over the PNG chunks
 * or JPEG markers, the claimed size and scan count, then the decoder, whose output is checked
 * against FittedSize. Each refusal leaves its reason in the caller's string. PictureShrinker
 * stands apart from that path: it takes source rows one by one and writes each output row as soon
 * as its last source row is in.
 */
#include "engine/Picture.h"

#include <algorithm>
#include <cstdint>

namespace kb {
namespace {

// Reads no bounds of its own, so the caller must have checked that four bytes are there. The step
// through unsigned char keeps bytes of 0x80 and up from being sign-extended over the others.
std::uint32_t Be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

unsigned Be16(std::string_view b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1]));
}

unsigned char Byte(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]);
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// Hops from chunk to chunk by their lengths. The offset never passes the end of the bytes, since a
// chunk is stepped over only once it is known to fit; the unsigned subtractions below rely on
// that.
bool ReadPng(std::string_view b, PictureHeader& h, std::string& why) {
    // Chunks: length, type, data, CRC. IHDR comes first and holds the size; IEND ends the file.
    std::size_t at = kPngSignature.size();
    bool first = true;
    for (;;) {
        // 12 bytes is the smallest chunk: length, type and CRC with no data.
        if (b.size() - at < 12) {
            why = "the picture is cut short";
            return false;
        }
        const std::uint32_t length = Be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (length > 0x7fffffffu) {
            why = "not a PNG picture (a chunk length out of range)";
            return false;
        }
        if (first) {
            if (type != "IHDR" || length != 13) {
                why = "not a PNG picture (no header chunk)";
                return false;
            }
            // The check above covers 12 bytes only, while the width and height reach up to byte 16
            // of the chunk.
            if (b.size() - at < 8 + 13) {
                why = "the picture is cut short";
                return false;
            }
            const std::uint32_t w = Be32(b, at + 8), hgt = Be32(b, at + 12);
            // Sizes above 0x7fffffff would turn negative in the casts to int and slip under the
            // caller's upper limits.
            if (w == 0 || hgt == 0 || w > 0x7fffffffu || hgt > 0x7fffffffu) {
                why = "not a PNG picture (a size of " + std::to_string(w) + " x " +
                      std::to_string(hgt) + ")";
                return false;
            }
            h.format = PictureFormat::Png;
            h.width = static_cast<int>(w);
            h.height = static_cast<int>(hgt);
            first = false;
        }
        // Comparing what is left, rather than adding the length to the offset, cannot overflow. A
        // 13-byte IHDR at offset 8 moves the offset to 33.
        if (b.size() - at - 12 < length) {
            why = "the picture is cut short";
            return false;
        }
        at += 12 + std::size_t{length};
        if (type == "IEND") {
            return true;
        }
    }
}

bool IsStartOfFrame(unsigned m) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks marker segments by their lengths, and scan data byte by byte because it has no length. As
// in ReadPng, the offset never passes the end, which keeps the size subtractions from wrapping.
bool ReadJpeg(std::string_view b, PictureHeader& h, std::string& why) {
    std::size_t at = 2; // after SOI
    bool haveFrame = false;
    for (;;) {
        // A marker: one or more 0xFF, then its code.
        if (at >= b.size()) {
            why = "the picture is cut short";
            return false;
        }
        if (Byte(b, at) != 0xFF) {
            why = "not a JPEG picture (no marker where one belongs)";
            return false;
        }
        while (at < b.size() && Byte(b, at) == 0xFF) {
            ++at;
        }
        if (at >= b.size()) {
            why = "the picture is cut short";
            return false;
        }
        const unsigned m = Byte(b, at++);
        // The end marker is the only way to succeed, so a file that merely runs out is refused.
        if (m == 0xD9) {
            if (!haveFrame) {
                why = "not a JPEG picture (it ends before its frame)";
                return false;
            }
            return true;
        }
        if (m == 0x00 || m == 0xD8) {
            why = "not a JPEG picture (a stray marker)";
            return false;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            continue; // no length
        }
        if (b.size() - at < 2) {
            why = "the picture is cut short";
            return false;
        }
        const unsigned length = Be16(b, at);
        // The length counts its own two bytes, so a smaller one is malformed, and a zero would
        // leave the offset standing still.
        if (length < 2) {
            why = "not a JPEG picture (a segment length out of range)";
            return false;
        }
        if (b.size() - at < length) {
            why = "the picture is cut short";
            return false;
        }
        if (IsStartOfFrame(m) && !haveFrame) {
            // Length (2), precision (1), height (2), width (2) and component count (1) make 8
            // bytes. Height comes before width.
            if (length < 8) {
                why = "not a JPEG picture (a short frame header)";
                return false;
            }
            const unsigned hgt = Be16(b, at + 3), w = Be16(b, at + 5);
            if (w == 0 || hgt == 0) {
                why = "not a JPEG picture (no size in its frame header)";
                return false;
            }
            h.format = PictureFormat::Jpeg;
            h.width = static_cast<int>(w);
            h.height = static_cast<int>(hgt);
            haveFrame = true;
        }
        // For a scan this steps over its header only; the data that follows is searched below.
        at += length;
        if (m != 0xDA) {
            continue;
        }
        if (!haveFrame) {
            why = "not a JPEG picture (scan data before its frame)";
            return false;
        }
        ++h.scans;
        // Entropy-coded data: 0xFF is followed by 0x00 (a stuffed byte) or a restart marker
        // inside it; any other marker ends it.
        for (;;) {
            while (at < b.size() && Byte(b, at) != 0xFF) {
                ++at;
            }
            if (b.size() - at < 2) {
                why = "the picture is cut short";
                return false;
            }
            const unsigned next = Byte(b, at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                // After a doubled 0xFF only one byte is skipped, as the second may itself begin a
                // marker.
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            // The offset stays on the marker's 0xFF, where the outer loop expects to find it.
            break; // the marker after the scan
        }
    }
}

} // namespace

bool ReadPictureHeader(std::string_view bytes, PictureHeader& header, std::string& why) {
    // A view shorter than the signature gives a shorter substr, which compares unequal, so empty
    // input falls through to the refusal.
    if (bytes.substr(0, kPngSignature.size()) == kPngSignature) {
        return ReadPng(bytes, header, why);
    }
    if (bytes.size() >= 3 && Byte(bytes, 0) == 0xFF && Byte(bytes, 1) == 0xD8 &&
        Byte(bytes, 2) == 0xFF) {
        return ReadJpeg(bytes, header, why);
    }
    why = "not a PNG or JPEG picture";
    return false;
}

std::shared_ptr<const Picture> DecodeBoundedPicture(PictureDecoder& decoder, std::string_view bytes,
                                                    const PictureLimits& limits, std::string& why) {
    // Comes first because the header check walks the file, so its cost grows with the bytes.
    if (bytes.size() > limits.maxBytes) {
        why = std::to_string(bytes.size()) + " bytes, more than " + std::to_string(limits.maxBytes);
        return nullptr;
    }
    PictureHeader header;
    if (!ReadPictureHeader(bytes, header, why)) {
        return nullptr;
    }
    if (header.width > limits.maxWidth || header.height > limits.maxHeight) {
        why = std::to_string(header.width) + " x " + std::to_string(header.height) +
              " pixels, more than " + std::to_string(limits.maxWidth) + " x " +
              std::to_string(limits.maxHeight);
        return nullptr;
    }
    // Each scan of a progressive file costs a whole pass of decoding; this holds the page's
    // decoder, which has no monitor of its own, to the same limit as the desktop's.
    if (header.format == PictureFormat::Jpeg && header.scans > limits.maxScans) {
        why = "more than " + std::to_string(limits.maxScans) + " scans";
        return nullptr;
    }
    auto picture = std::make_shared<Picture>();
    if (!decoder.Decode(bytes, header, limits, *picture, why)) {
        return nullptr;
    }
    // The decoder's result is not taken on its word: the dimensions must match, and rgb must hold
    // exactly three bytes a pixel, so code that indexes by width and height stays inside it.
    int w = 0, h = 0;
    FittedSize(header.width, header.height, limits, w, h);
    picture->sourceWidth = header.width;
    picture->sourceHeight = header.height;
    if (picture->width != w || picture->height != h ||
        picture->rgb.size() != static_cast<std::size_t>(picture->width) *
                                   static_cast<std::size_t>(picture->height) * 3) {
        why = "the decoded picture is not the size its header gave";
        return nullptr;
    }
    return picture;
}

// Fitting 4000 x 3000 into 512 x 512 gives scales of 0.128 and about 0.171; the smaller yields 512
// x 384. A height of 2 at 0.128 would round to 0 and is raised to 1. If either fit value is 0 or
// less, the size is left alone.
void FittedSize(int w, int h, const PictureLimits& limits, int& outW, int& outH) {
    outW = w;
    outH = h;
    if (limits.fitWidth <= 0 || limits.fitHeight <= 0 || w <= 0 || h <= 0 ||
        (w <= limits.fitWidth && h <= limits.fitHeight)) {
        return;
    }
    // The tighter of the two scales, rounded to a whole pixel and at least one.
    const double scale = std::min(static_cast<double>(limits.fitWidth) / w,
                                  static_cast<double>(limits.fitHeight) / h);
    outW = std::max(1, static_cast<int>(w * scale + 0.5));
    outH = std::max(1, static_cast<int>(h * scale + 0.5));
    outW = std::min(outW, limits.fitWidth);
    outH = std::min(outH, limits.fitHeight);
}

// Keeps a reference to the output picture, which must outlive the shrinker and keep its buffer's
// size until the last row. Columns are mapped once here: 5 source columns onto 2 give 0, 0, 0, 1,
// 1. The 64-bit product keeps wide pictures from overflowing.
PictureShrinker::PictureShrinker(int srcW, int srcH, int dstW, int dstH, Picture& out)
    : srcW_(srcW), srcH_(srcH), dstW_(dstW), dstH_(dstH), out_(out),
      column_(static_cast<std::size_t>(srcW)), sums_(static_cast<std::size_t>(dstW) * 3),
      count_(static_cast<std::size_t>(dstW)) {
    out_.width = dstW;
    out_.height = dstH;
    out_.rgb.assign(static_cast<std::size_t>(dstW) * static_cast<std::size_t>(dstH) * 3, 0);
    for (int x = 0; x < srcW; ++x) {
        column_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * dstW / srcW);
    }
}

// Rows past the source height are ignored, so the output is never written beyond its end. With 5
// source rows onto 2, the third row completes output row 0 and the fifth completes row 1.
void PictureShrinker::AddRow(const std::uint8_t* rgb) {
    if (row_ >= srcH_) {
        return;
    }
    for (int x = 0; x < srcW_; ++x) {
        const auto c = static_cast<std::size_t>(column_[static_cast<std::size_t>(x)]);
        const std::uint8_t* p = rgb + static_cast<std::size_t>(x) * 3;
        sums_[c * 3] += p[0];
        sums_[c * 3 + 1] += p[1];
        sums_[c * 3 + 2] += p[2];
        ++count_[c];
    }
    ++row_;
    // The output row is whole once the next source row belongs to the next output row.
    const int next =
        row_ == srcH_ ? dstH_ : static_cast<int>(static_cast<std::int64_t>(row_) * dstH_ / srcH_);
    while (outRow_ < next) {
        Emit();
    }
}

void PictureShrinker::Emit() {
    std::uint8_t* dst = out_.rgb.data() + static_cast<std::size_t>(outRow_) * dstW_ * 3;
    for (int x = 0; x < dstW_; ++x) {
        const auto c = static_cast<std::size_t>(x);
        // At least 1, so a column without pixels does not divide by zero. Adding n / 2 rounds to
        // nearest: a sum of 11 over 4 pixels gives 3. The 32-bit sums hold even 4096 x 4096 white
        // pixels gathered into one; far larger sources would need wider ones.
        const std::uint32_t n = std::max<std::uint32_t>(1, count_[c]);
        for (int k = 0; k < 3; ++k) {
            dst[c * 3 + k] = static_cast<std::uint8_t>((sums_[c * 3 + k] + n / 2) / n);
        }
    }
    // A source row covers one output row at most when shrinking; the next starts empty.
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(count_.begin(), count_.end(), 0);
    ++outRow_;
}

} // namespace kb
