// Pictures from outside: the header is read and checked against the bounds before a pixel is
// decoded, and only whole PNG or JPEG files reach the decoder.
#include "engine/Picture.h"
#include "backends/sdl/SdlPictureDecoder.h"
#include "engine/World.h"
#include "support/PictureFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace kb::test {
namespace {

// The SDL decoder, counting the files it was given.
class CountingDecoder : public PictureDecoder {
  public:
    bool Decode(std::string_view bytes, const PictureHeader& header, const PictureLimits& limits,
                Picture& out, std::string& why) override {
        ++calls;
        return sdl.Decode(bytes, header, limits, out, why);
    }
    SdlPictureDecoder sdl;
    int calls = 0;
};

// Overwrites the PNG's header size (the CRC is left as it was, as a forger would).
std::string WithPngSize(std::string png, std::uint32_t w, std::uint32_t h) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    return png;
}

TEST(PictureHeader, ReadsTheSizeOfWholeFilesAndRefusesTheRest) {
    const std::string png = PictureBytes(PictureKind::Png, 30, 20);
    const std::string jpeg = PictureBytes(PictureKind::Jpeg, 30, 20);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        PictureFormat format;
        const char* why; // part of the reason when refused
    };
    const Case cases[] = {
        {"png", png, true, PictureFormat::Png, ""},
        {"jpeg", jpeg, true, PictureFormat::Jpeg, ""},
        {"png with bytes after its end", png + "trailing", true, PictureFormat::Png, ""},
        {"text named .png", "<html>not found</html>\n", false, {}, "not a PNG or JPEG"},
        {"empty", "", false, {}, "not a PNG or JPEG"},
        {"png signature only", png.substr(0, 8), false, {}, "cut short"},
        {"png cut in its header", png.substr(0, 20), false, {}, "cut short"},
        {"png cut in half", png.substr(0, png.size() / 2), false, {}, "cut short"},
        {"png without its end chunk", png.substr(0, png.size() - 12), false, {}, "cut short"},
        {"png of no width", WithPngSize(png, 0, 20), false, {}, "not a PNG"},
        {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2), false, {}, "cut short"},
        {"jpeg without its end marker", jpeg.substr(0, jpeg.size() - 2), false, {}, "cut short"},
        {"jpeg start only", jpeg.substr(0, 3), false, {}, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureHeader h;
        std::string why;
        ASSERT_EQ(ReadPictureHeader(c.bytes, h, why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(h.format, c.format);
            EXPECT_EQ(h.width, 30);
            EXPECT_EQ(h.height, 20);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(PictureDecode, DecodesWithinTheBoundsAndChecksSizesBeforeDecoding) {
    const std::string png = PictureBytes(PictureKind::Png, 30, 20, 200, 40, 30);
    const std::string jpeg = PictureBytes(PictureKind::Jpeg, 16, 8, 20, 200, 60);
    const std::string wide = PictureBytes(PictureKind::Png, 5000, 10);
    const std::string edge = PictureBytes(PictureKind::Png, 4096, 1);
    struct Case {
        const char* name;
        std::string bytes;
        int w, h; // 0: refused
        int decoderCalls;
        const char* why;
        std::size_t maxBytes = std::size_t{4} << 20;
    };
    const Case cases[] = {
        {"png", png, 30, 20, 1, ""},
        {"jpeg", jpeg, 16, 8, 1, ""},
        {"as wide as the bound", edge, 4096, 1, 1, ""},
        // A small file can claim a huge picture: the claim alone refuses it.
        {"wider than the bound", wide, 0, 0, 0, "5000 x 10 pixels, more than 4096 x 4096"},
        {"forged header of 4000 x 4000", WithPngSize(png, 4000, 4000), 0, 0, 1, "decode"},
        {"forged header of 4097 x 2", WithPngSize(png, 4097, 2), 0, 0, 0, "more than 4096"},
        {"larger than the byte bound", png + std::string(5000, '\0'), 0, 0, 0, "bytes, more than",
         png.size() + 1000},
        {"not a picture", "GIF89a", 0, 0, 0, "not a PNG or JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        CountingDecoder decoder;
        std::string why;
        PictureLimits limits;
        limits.maxBytes = c.maxBytes;
        const auto picture = DecodeBoundedPicture(decoder, c.bytes, limits, why);
        EXPECT_EQ(decoder.calls, c.decoderCalls);
        if (c.w == 0) {
            EXPECT_EQ(picture, nullptr);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_NE(picture, nullptr) << why;
        EXPECT_EQ(picture->width, c.w);
        EXPECT_EQ(picture->height, c.h);
        ASSERT_EQ(picture->rgb.size(), static_cast<std::size_t>(c.w * c.h * 3));
    }
    // The pixels are the file's, as 24-bit RGB.
    CountingDecoder decoder;
    std::string why;
    const auto red = DecodeBoundedPicture(decoder, png, {}, why);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->rgb[0], 200);
    EXPECT_EQ(red->rgb[1], 40);
    EXPECT_EQ(red->rgb[2], 30);
    const auto green = DecodeBoundedPicture(decoder, jpeg, {}, why);
    ASSERT_NE(green, nullptr);
    EXPECT_NEAR(green->rgb[1], 200, 6);
    EXPECT_NEAR(green->rgb[0], 20, 6);
}

TEST(PictureDecode, WithoutADecoderEveryPictureIsRefused) {
    NullPictureDecoder none;
    std::string why;
    EXPECT_EQ(DecodeBoundedPicture(none, PictureBytes(PictureKind::Png, 4, 4), {}, why), nullptr);
    EXPECT_EQ(why, "no picture decoder");
}

TEST(PictureDecode, AJpegOfEndlessScansIsRefusedAtTheScanLimit) {
    const std::string plain = ProgressiveJpeg(64, 48);
    const std::string bomb = ProgressiveJpeg(64, 48, 2000);
    PictureHeader header;
    std::string why;
    // The header walk counts the scans, so every decoder is held to the limit before it starts.
    ASSERT_TRUE(ReadPictureHeader(bomb, header, why)) << why;
    EXPECT_GT(header.scans, 2000);
    CountingDecoder decoder;
    const auto fine = DecodeBoundedPicture(decoder, plain, {}, why);
    ASSERT_NE(fine, nullptr) << why;
    EXPECT_EQ(fine->width, 64);
    EXPECT_NEAR(fine->rgb[2], 220, 6);
    why.clear();
    EXPECT_EQ(DecodeBoundedPicture(decoder, bomb, {}, why), nullptr);
    EXPECT_EQ(why, "more than 100 scans");
    EXPECT_EQ(decoder.calls, 1) << "the bomb never reached the decoder";
    // And the desktop's decoder stops at the limit on its own, whatever the header said.
    Picture out;
    why.clear();
    EXPECT_FALSE(decoder.sdl.Decode(bomb, header, {}, out, why));
    EXPECT_EQ(why, "more than 100 scans");
}

TEST(PictureDecode, APictureIsDecodedDownToTheSizeItIsDrawnAt) {
    PictureLimits limits;
    limits.fitWidth = 800;
    limits.fitHeight = 514;
    // The decode's time budget is the game's guard, not this test's subject: a sanitizer build on
    // a busy machine must not meet it.
    limits.budgetMs = 600000;
    struct Case {
        const char* name;
        std::string bytes;
        int w, h;      // decoded
        int tolerance; // of a pixel's colour, against the file's one colour
    };
    const Case cases[] = {
        {"largest png", PictureBytes(PictureKind::Png, 4096, 4096, 200, 40, 30), 514, 514, 0},
        {"largest jpeg", PictureBytes(PictureKind::Jpeg, 4096, 4096, 200, 40, 30), 514, 514, 6},
        {"wide png", PictureBytes(PictureKind::Png, 4000, 1000, 200, 40, 30), 800, 200, 0},
        {"progressive jpeg", ProgressiveJpeg(1600, 1028), 800, 514, 6},
        {"smaller than drawn", PictureBytes(PictureKind::Png, 450, 188, 200, 40, 30), 450, 188, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        CountingDecoder decoder;
        std::string why;
        const auto picture = DecodeBoundedPicture(decoder, c.bytes, limits, why);
        ASSERT_NE(picture, nullptr) << why;
        EXPECT_EQ(picture->width, c.w);
        EXPECT_EQ(picture->height, c.h);
        ASSERT_EQ(picture->rgb.size(), static_cast<std::size_t>(c.w) * c.h * 3);
        PictureHeader header;
        ASSERT_TRUE(ReadPictureHeader(c.bytes, header, why));
        EXPECT_EQ(picture->sourceWidth, header.width);
        EXPECT_EQ(picture->sourceHeight, header.height);
        // Every pixel, the last row and column too, is the file's colour.
        const bool progressive = std::string(c.name) == "progressive jpeg";
        const int want[3] = {progressive ? 30 : 200, progressive ? 90 : 40, progressive ? 220 : 30};
        for (std::size_t i = 0; i < picture->rgb.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(picture->rgb[i + static_cast<std::size_t>(k)], want[k], c.tolerance)
                    << "pixel " << i / 3;
            }
        }
    }
}

} // namespace
} // namespace kb::test
