#pragma once
// Pictures that arrive from outside the game (downloaded, so anything at all): what the file's
// header claims, checked against bounds before a single pixel is decoded, and the decoder the
// backend supplies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

enum class PictureFormat { Png, Jpeg };

// What a picture file says about itself, read from its bytes without decoding any pixel.
struct PictureHeader {
    PictureFormat format = PictureFormat::Png;
    int width = 0;
    int height = 0;
};

// How large a picture from outside may be.
struct PictureLimits {
    std::size_t maxBytes = std::size_t{4} << 20;
    int maxWidth = 4096;
    int maxHeight = 4096;
};

// Reads the format and the size from a PNG's or a JPEG's header, and checks that the file is
// whole (a PNG's chunks run to IEND, a JPEG's data ends with its end marker), so a cut-short
// body is refused before a decoder fills the missing part with grey. False, and why, otherwise.
bool ReadPictureHeader(std::string_view bytes, PictureHeader& header, std::string& why);

// Decoded pixels: 24-bit RGB, rows top first, no padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    // Decodes a file whose header has been read and checked; false, and why, when it cannot (or
    // when the pixels are not the size the header claimed).
    virtual bool Decode(std::string_view bytes, const PictureHeader& header, Picture& out,
                        std::string& why) = 0;
};

// No decoder: every picture is refused.
class NullPictureDecoder : public PictureDecoder {
  public:
    bool Decode(std::string_view, const PictureHeader&, Picture&, std::string& why) override {
        why = "no picture decoder";
        return false;
    }
};

// The whole path a picture from outside takes: the size of the file, the header and its claimed
// size against the limits, then the decoder. None, and why, when any step refuses it.
std::shared_ptr<const Picture> DecodeBoundedPicture(PictureDecoder& decoder, std::string_view bytes,
                                                    const PictureLimits& limits, std::string& why);

} // namespace kb
