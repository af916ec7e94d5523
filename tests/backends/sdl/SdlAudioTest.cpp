// Sound through the mixer on SDL's dummy driver (the one every machine has): plays overlap on
// free channels at their own volume, and a machine whose named driver cannot play falls back.
#include "backends/sdl/SdlAudio.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <SDL.h>

namespace kb {
namespace {

const std::string kSounds = KB_SOURCE_DIR "/content/sounds";

struct Audio : ::testing::Test {
    void SetUp() override {
        Log::SetEcho(false);
        Log::TakeNew();
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

TEST_F(Audio, OneShotsOverlapOnFreeChannelsEachAtItsVolume) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudio audio;
    std::string error;
    ASSERT_TRUE(audio.Open(kSounds, error)) << error;

    EngineServices services;
    services.audio = &audio;
    World world(services);
    auto* source = world.CreateRoot("sound")->AddComponent<AudioSource>();
    source->volume = 0.4f;
    source->PlayOneShot({"explode"}); // 0.55 s: still sounding during the next plays
    source->volume = 0.7f;
    source->PlayOneShot({"explode"});
    EXPECT_EQ(audio.playingChannels(), 2) << "the second play did not stop the first";
    EXPECT_EQ(audio.channelVolume(0), 51); // 0.4 × 128, rounded
    EXPECT_EQ(audio.channelVolume(1), 90); // 0.7 × 128: a new play leaves the other alone

    source->mute = true;
    source->PlayOneShot({"gameover"});
    EXPECT_EQ(audio.playingChannels(), 2) << "a muted source plays nothing";

    EXPECT_EQ(audio.Play("no-such-cue", 1), -1);
    EXPECT_EQ(audio.Play("no-such-cue", 1), -1);
    EXPECT_EQ(audio.Play("../sounds/explode", 1), -1) << "only plain cue names are read";
    auto log = Log::TakeNew();
    EXPECT_EQ(std::count(log.begin(), log.end(), "sound not found: no-such-cue"), 1);

    // Every channel busy: the play is dropped rather than cutting one off.
    while (audio.playingChannels() < SdlAudio::kChannels) {
        ASSERT_GE(audio.Play("explode", 1), 0);
    }
    EXPECT_EQ(audio.Play("explode", 1), -1);

    audio.Close();
    source->mute = false;
    source->PlayOneShot({"explode"});
    EXPECT_EQ(audio.playingChannels(), 0) << "no plays into a closed mixer";
}

TEST_F(Audio, ADriverThatCannotPlayFallsBackToSilence) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudio audio;
    std::string error;
    ASSERT_TRUE(audio.Open(kSounds, error)) << error;
    EXPECT_EQ(audio.driver(), "dummy");
    EXPECT_GE(audio.Play("click", 0.7f), 0);
}

// Opening on a thread, started later: plays asked for before the device is known (before the
// opening began, and while it runs) are kept and start once it is open, whichever way it opened
// (here a driver that cannot play, so the dummy one).
TEST_F(Audio, PlaysAskedForWhileOpeningStartOnceOpen) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudio audio;
    audio.OpenLater();
    EXPECT_EQ(audio.Play("click", 0.7f), -1);
    EXPECT_FALSE(audio.opening());
    audio.OpenInBackground(kSounds);
    EXPECT_EQ(audio.Play("explode", 0.4f), -1);
    for (int i = 0; i < 500 && audio.opening(); ++i) {
        SDL_Delay(10);
        audio.Poll();
    }
    ASSERT_FALSE(audio.opening());
    ASSERT_TRUE(audio.isOpen());
    EXPECT_EQ(audio.driver(), "dummy");
    EXPECT_EQ(audio.playingChannels(), 2);
    // Each at the volume it was asked for (0.7 and 0.4 of the mixer's 128).
    EXPECT_EQ((std::vector<int>{audio.channelVolume(0), audio.channelVolume(1)}),
              (std::vector<int>{90, 51}));
    // Closing while still opening waits for the thread and leaves nothing playing.
    SdlAudio other;
    other.OpenInBackground(kSounds);
    other.Play("click", 1);
    other.Close();
    EXPECT_FALSE(other.opening());
    EXPECT_EQ(other.playingChannels(), 0);
}

} // namespace
} // namespace kb
