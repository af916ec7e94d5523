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
    int scans = 0; // a JPEG's, counted from its markers: every decoder can be held to a limit
};

// How large a picture from outside may be.
struct PictureLimits {
    std::size_t maxBytes = std::size_t{4} << 20;
    int maxWidth = 4096;
    int maxHeight = 4096;
    // A progressive JPEG's scans, and the time one decode may take: a small file of many empty
    // scans would otherwise cost minutes.
    int maxScans = 100;
    int budgetMs = 3000;
    // The largest size the picture is drawn at: it is decoded down to fit within it, its shape
    // kept and never enlarged, so no full-size copy is kept. 0: its own size.
    int fitWidth = 0;
    int fitHeight = 0;
};

// The size a picture of w x h pixels is decoded to under `limits` (its own, or smaller).
void FittedSize(int w, int h, const PictureLimits& limits, int& outW, int& outH);

// Reads the format and the size from a PNG's or a JPEG's header, and checks that the file is
// whole (a PNG's chunks run to IEND, a JPEG's data ends with its end marker), so a cut-short
// body is refused before a decoder fills the missing part with grey. False, and why, otherwise.
bool ReadPictureHeader(std::string_view bytes, PictureHeader& header, std::string& why);

// Decoded pixels: 24-bit RGB, rows top first, no padding; the file's own size beside them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

// Shrinks rows of RGB pixels as they are decoded, each output pixel the mean of the source
// pixels it covers, so a decoder never needs the whole picture at its full size.
class PictureShrinker {
  public:
    PictureShrinker(int srcW, int srcH, int dstW, int dstH, Picture& out);
    // The next source row, srcW pixels of RGB.
    void AddRow(const std::uint8_t* rgb);

  private:
    void Emit();
    int srcW_, srcH_, dstW_, dstH_;
    Picture& out_;
    std::vector<int> column_;          // the output column of each source column
    std::vector<std::uint32_t> sums_;  // of the output row being gathered
    std::vector<std::uint32_t> count_; // pixels in each output column's sums
    int row_ = 0;                      // source rows added
    int outRow_ = 0;                   // output rows written
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    // Decodes a file whose header has been read and checked, to the size FittedSize gives,
    // within the limits' scans and time; false, and why, when it cannot (or when the pixels are
    // not the size the header claimed).
    virtual bool Decode(std::string_view bytes, const PictureHeader& header,
                        const PictureLimits& limits, Picture& out, std::string& why) = 0;
};

// No decoder: every picture is refused.
class NullPictureDecoder : public PictureDecoder {
  public:
    bool Decode(std::string_view, const PictureHeader&, const PictureLimits&, Picture&,
                std::string& why) override {
        why = "no picture decoder";
        return false;
    }
};

// The whole path a picture from outside takes: the size of the file, the header and its claimed
// size against the limits, then the decoder. None, and why, when any step refuses it.
std::shared_ptr<const Picture> DecodeBoundedPicture(PictureDecoder& decoder, std::string_view bytes,
                                                    const PictureLimits& limits, std::string& why);

} // namespace kb
