// A picture decoded on the worker queue is answered in a frame, on the main thread.
#include "backends/headless/HeadlessBackend.h"
#include "backends/sdl/SdlPictureDecoder.h"
#include "engine/Picture.h"
#include "engine/World.h"
#include "local/WorkerQueue.h"
#include "support/PictureFiles.h"

#include <chrono>
#include <gtest/gtest.h>

namespace kb::test {
namespace {

TEST(PictureDecode, ADecodeOffTheMainThreadIsAnsweredInAFrame) {
    SdlPictureDecoder decoder;
    WorkerQueue worker;
    EngineServices s;
    s.pictures = &decoder;
    // Hands the world's decode jobs to the worker thread. The queue is captured by reference, so
    // it is declared before the world and outlives it.
    s.background = [&worker](std::function<void()> job) { worker.Push(std::move(job)); };
    World world(s);
    std::shared_ptr<const Picture> got;
    std::string why = "not answered";
    world.DecodePicture(PictureBytes(PictureKind::Png, 40, 30), {},
                        [&](std::shared_ptr<const Picture> p, const std::string& w) {
                            got = std::move(p);
                            why = w;
                        });
    // This answer appends where the first one assigns, so the "; " found at the end shows that
    // both came, in the order asked: the other way round, the assignment would wipe it out.
    world.DecodePicture("GIF89a", {}, [&](std::shared_ptr<const Picture>, const std::string& w) {
        why += "; " + w;
    });
    // With the queue idle the decoding is over, so a still empty result means that the answer
    // waits for a frame, not for the worker.
    worker.WaitIdle(std::chrono::seconds(10));
    EXPECT_EQ(got, nullptr) << "answered outside a frame";
    EXPECT_EQ(why, "not answered");
    HeadlessBackend::RunFrames(world, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width, 40);
    EXPECT_NE(why.find("; "), std::string::npos) << why;
    EXPECT_NE(why.find("not a PNG or JPEG"), std::string::npos) << why;
    worker.Stop();
}

} // namespace
} // namespace kb::test
