#include "ui/SoundManager.h"
#include "board/GlobalValuables.h"
#include "engine/Audio.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"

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
    // Declared after the store and output because its initializer takes pointers to both. Members
    // are destroyed in reverse, so the world also goes before them.
    World world{[this] {
        EngineServices s;
        s.store = store.get();
        s.audio = &output;
        return s;
    }()};
    SoundManager* sound = nullptr;
    AudioSource* source = nullptr;
    std::vector<std::pair<std::string, float>>& heard = output.heard;

    // A null storedMute leaves the key absent, as on a first launch. The store, source and clips
    // have to be set before the closing Step, which wakes the player.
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
    // Text reading "false" in either case shown means sound on. Other stored text, such as "1",
    // mutes, and waking writes the result back as "True" or "False".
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

    // The volume is still 0.7 from "place". Had the muted play of "selectblock" touched it, it
    // would now be 0.4.
    s.sound->Mute();
    s.sound->PlayOneShot("selectblock");
    EXPECT_FLOAT_EQ(s.source->volume, 0.7f) << "a muted play leaves the volume alone";
    EXPECT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.store->GetString("mute"), "True");
    s.sound->TurnOn();
    s.sound->PlayOneShot("place");
    EXPECT_EQ(s.heard.size(), 3u);
    // Sound is on and "place" has a clip, yet this call adds nothing to the log.
    s.sound->PlayBgMusic("place");
    EXPECT_EQ(s.heard.size(), 3u);
}

TEST(UiSoundManager, LaterClipOfTheSameNameWins) {
    SoundScene s(nullptr, {{"place", "thud"}, {"click", ""}, {"place", "knock"}});
    ASSERT_EQ(s.sound->clipDict.size(), 2u);
    s.sound->PlayOneShot("place");
    s.sound->PlayOneShot("click");
    ASSERT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.heard[0].first, "knock");
    EXPECT_EQ(s.heard[1].first, "click");
}

TEST(UiSoundManager, CueIsKnownByItsOwnStringOnly) {
    for (int i = 0; i < GlobalValuables::kCueCount; ++i) {
        const std::string& name = GlobalValuables::cueNames[static_cast<std::size_t>(i)];
        EXPECT_EQ(GlobalValuables::CueOf(name), i) << name;
        // Has to be a real copy. A reference would still be the cue's own string and give i
        // instead of -1.
        const std::string copy = name;
        EXPECT_EQ(GlobalValuables::CueOf(copy), -1) << name << ": same text, another string";
    }
    struct Named {
        // A reference, so that CueOf receives the game's own string. Held by value, it would be a
        // copy and give -1.
        const std::string& cue;
        const char* text;
    };
    for (const Named n :
         {Named{GlobalValuables::selectblock, "selectblock"},
          Named{GlobalValuables::place, "place"}, Named{GlobalValuables::explode, "explode"},
          Named{GlobalValuables::click, "click"}, Named{GlobalValuables::gameover, "gameover"},
          Named{GlobalValuables::newrecord, "newrecord"},
          Named{GlobalValuables::startgame, "startgame"},
          Named{GlobalValuables::invalid, "invalid"},
          Named{GlobalValuables::scorecount, "scorecount"},
          Named{GlobalValuables::newblock, "newblock"}}) {
        EXPECT_EQ(n.cue, n.text);
        ASSERT_GE(GlobalValuables::CueOf(n.cue), 0) << n.text;
    }
    EXPECT_EQ(GlobalValuables::CueOf(GlobalValuables::selectblock),
              GlobalValuables::kSelectblockCue);
    EXPECT_EQ(GlobalValuables::CueOf(GlobalValuables::bestscore), -1);
}

// A cue played by the game's own string takes the clip found for it when the player woke; it
// must sound exactly as the same name played from any other string does.
TEST(UiSoundManager, CueSoundsAsItsNameDoes) {
    std::vector<AudioClip> clips;
    for (int i = 0; i < GlobalValuables::kCueCount; i += 2) { // every other cue has a clip
        const std::string& name = GlobalValuables::cueNames[static_cast<std::size_t>(i)];
        clips.push_back({name, name + "-file"});
    }
    clips.push_back({GlobalValuables::place, "later-place"}); // the later one of a name wins
    SoundScene s(nullptr, clips);
    for (int i = 0; i < GlobalValuables::kCueCount; ++i) {
        const std::string& cue = GlobalValuables::cueNames[static_cast<std::size_t>(i)];
        SCOPED_TRACE(cue);
        s.heard.clear();
        s.sound->PlayOneShot(cue);
        // CueOf gives -1 for this copy, so the second play has to find its clip by text, while the
        // first can use the cue's index.
        const std::string byName = cue; // another string of the same text
        s.sound->PlayOneShot(byName);
        // Even indexes got a clip in the loop above, and "place" has one wherever it stands.
        const bool hasClip = i % 2 == 0 || cue == GlobalValuables::place;
        ASSERT_EQ(s.heard.size(), hasClip ? 2u : 0u);
        if (hasClip) {
            EXPECT_EQ(s.heard[0], s.heard[1]);
            EXPECT_EQ(s.heard[0].first,
                      cue == GlobalValuables::place ? "later-place" : cue + "-file");
            EXPECT_FLOAT_EQ(s.heard[0].second, cue == GlobalValuables::selectblock ? 0.4f : 0.7f);
        }
    }
    // Clearing s.heard empties only the output's log, so the source still holds the plays of every
    // round: six cues with a clip, two plays each.
    EXPECT_EQ(s.source->TakePlayed().size(), 12u);

    // A player woken later with other clips: the cues take its clips, not the old ones.
    SoundScene other(nullptr, {{GlobalValuables::click, "tick"}});
    other.sound->PlayOneShot(GlobalValuables::click);
    other.sound->PlayOneShot(GlobalValuables::gameover);
    ASSERT_EQ(other.heard.size(), 1u);
    EXPECT_EQ(other.heard[0].first, "tick");
}

} // namespace
} // namespace kb
