// Any bytes as a downloaded picture, through the path the promotion takes: the header read and
// checked against the bounds, then the decoder on the background worker, the answer handed back
// in a frame. Whatever comes out is a picture of the size its header gave, decoded down to the
// size the popup draws it at, with all its pixels; everything else is refused with a reason.
#include "backends/headless/HeadlessBackend.h"
#include "backends/sdl/SdlPictureDecoder.h"
#include "engine/Picture.h"
#include "engine/World.h"
#include "local/WorkerQueue.h"
#include "services/KelvCrossPromotion.h"

#include <chrono>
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
    static kb::SdlPictureDecoder decoder;
    static kb::WorkerQueue worker;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const kb::PictureLimits& limits = kb::KelvCrossPromotion::kPictureLimits;
    kb::PictureHeader header;
    std::string why;
    const bool readable = kb::ReadPictureHeader(bytes, header, why);
    Check(readable || !why.empty(), "a header refused without a reason");
    if (readable) {
        Check(header.width > 0 && header.height > 0, "a header of no size");
    }
    kb::EngineServices s;
    s.pictures = &decoder;
    s.background = [](std::function<void()> job) { worker.Push(std::move(job)); };
    kb::World world(s);
    bool answered = false;
    std::shared_ptr<const kb::Picture> picture;
    world.DecodePicture(bytes, limits,
                        [&](std::shared_ptr<const kb::Picture> p, const std::string& w) {
                            answered = true;
                            picture = std::move(p);
                            why = w;
                        });
    worker.WaitIdle(std::chrono::milliseconds(limits.budgetMs + 1000));
    Check(!answered, "a decode answered outside a frame");
    kb::HeadlessBackend::RunFrames(world, 1);
    Check(answered, "a decode not answered in the frame after it ended");
    if (!picture) {
        Check(!why.empty(), "a picture refused without a reason");
        return 0;
    }
    Check(readable, "a picture decoded from a header that was refused");
    Check(picture->sourceWidth == header.width && picture->sourceHeight == header.height,
          "a picture not of its header's size");
    int w = 0, h = 0;
    kb::FittedSize(header.width, header.height, limits, w, h);
    Check(picture->width == w && picture->height == h, "a picture not decoded to its drawn size");
    Check(w <= limits.fitWidth && h <= limits.fitHeight, "a picture kept larger than drawn");
    Check(picture->rgb.size() == static_cast<std::size_t>(picture->width) *
                                     static_cast<std::size_t>(picture->height) * 3,
          "a picture without all its pixels");
    return 0;
}
