#include "ui/SoundManager.h"
#include "platform/Audio.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// What reaches the speakers.
struct RecordingOutput : AudioOutput {
    std::vector<std::pair<std::string, float>> heard;
    void Play(const AudioClip& clip, float volume) override {
        heard.emplace_back(clip.file(), volume);
    }
};

// A sound player in a world of its own, on an in-memory store, with a recording output.
struct SoundScene {
    std::unique_ptr<KeyValueStore> store = KeyValueStore::OpenInMemory();
    RecordingOutput output;
    World world{[this] {
        EngineServices s;
        s.store = store.get();
        s.audio = &output;
        return s;
    }()};
    SoundManager* sound = nullptr;
    AudioSource* source = nullptr;
    std::vector<std::pair<std::string, float>>& heard = output.heard;

    explicit SoundScene(const char* storedMute,
                        std::vector<AudioClip> clips = {{"place"}, {"selectblock"}}) {
        if (storedMute) {
            store->SetString("mute", storedMute);
        }
        Node* n = world.CreateRoot("Sound");
        source = n->AddComponent<AudioSource>();
        sound = n->AddComponent<SoundManager>();
        sound->source = source;
        sound->audioClips = std::move(clips);
        world.Step(1.0f / 60);
    }
};

TEST(UiSoundManager, StoredMuteTextIsReadAndRewritten) {
    struct Case {
        const char* stored; // none: first launch
        bool muted;
        const char* rewritten;
    };
    for (const Case c :
         {Case{nullptr, false, "False"}, Case{"False", false, "False"},
          Case{"false", false, "False"}, Case{"True", true, "True"}, Case{"TRUE", true, "True"},
          Case{"1", true, "True"}, Case{"", true, "True"}}) {
        SoundScene s(c.stored);
        EXPECT_EQ(s.sound->isMute(), c.muted) << (c.stored ? c.stored : "(absent)");
        EXPECT_EQ(s.source->mute, c.muted);
        EXPECT_EQ(s.store->GetString("mute"), c.rewritten) << (c.stored ? c.stored : "(absent)");
    }
}

TEST(UiSoundManager, VolumePerCueAndWhatIsNotPlayed) {
    SoundScene s(nullptr);
    s.sound->PlayOneShot("selectblock");
    EXPECT_FLOAT_EQ(s.source->volume, 0.4f);
    s.sound->PlayOneShot("place");
    EXPECT_FLOAT_EQ(s.source->volume, 0.7f);
    s.sound->PlayOneShot("nosuchcue");
    s.sound->PlayOneShot("Place"); // names match exactly
    ASSERT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.heard[0], (std::pair<std::string, float>{"selectblock", 0.4f}));
    EXPECT_EQ(s.heard[1], (std::pair<std::string, float>{"place", 0.7f}));

    s.sound->Mute();
    s.sound->PlayOneShot("selectblock");
    EXPECT_FLOAT_EQ(s.source->volume, 0.7f) << "a muted play leaves the volume alone";
    EXPECT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.store->GetString("mute"), "True");
    s.sound->TurnOn();
    s.sound->PlayOneShot("place");
    EXPECT_EQ(s.heard.size(), 3u);
    s.sound->PlayBgMusic("place");
    EXPECT_EQ(s.heard.size(), 3u);
}

TEST(UiSoundManager, LaterClipOfTheSameNameWins) {
    SoundScene s(nullptr, {{"place", "thud"}, {"click", ""}, {"place", "knock"}});
    ASSERT_EQ(SoundManager::clipDict.size(), 2u);
    s.sound->PlayOneShot("place");
    s.sound->PlayOneShot("click");
    ASSERT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.heard[0].first, "knock");
    EXPECT_EQ(s.heard[1].first, "click");
}

} // namespace
} // namespace kb
