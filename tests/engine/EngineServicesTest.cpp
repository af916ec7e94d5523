#include "engine/EngineServices.h"
#include "engine/Audio.h"
#include "engine/Clock.h"
#include "engine/Device.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kb {
namespace {

struct Services : ::testing::Test {
    void SetUp() override {
        Log::SetEcho(false);
        Log::TakeNew();
    }
};

TEST_F(Services, EntriesLeftEmptyGetTheWorldsNullForms) {
    World world;
    const EngineServices& s = world.services();
    ASSERT_TRUE(s.http && s.device && s.clock && s.settings && s.audio && s.log);
    EXPECT_EQ(s.store, nullptr) << "no store: nothing persists";
    EXPECT_EQ(s.device->language(), "English");
    EXPECT_EQ(s.clock->UnixSeconds(), 0) << "a test never depends on the day it runs";
    EXPECT_TRUE(s.device->OpenURL("https://x.example/"));
    EXPECT_EQ(s.device->opened(), std::vector<std::string>{"https://x.example/"});
    EXPECT_EQ(s.settings->termsOfUseUrl, "");
    world.CreateRoot("a")->AddComponent<AudioSource>()->PlayOneShot({"place"});

    // What the app hands in is what the world uses.
    NullDevice japanese("Japanese");
    EngineServices given;
    given.device = &japanese;
    World other(given);
    EXPECT_EQ(other.services().device, &japanese);
    EXPECT_EQ(other.services().device->language(), "Japanese");
}

// A client whose answer comes from a thread of its own, as a real network's does.
struct ThreadedHttp : HttpClient {
    std::thread worker;
    void Get(const std::string& url, Poster post, Completion done) override {
        worker = std::thread([url, post = std::move(post), done = std::move(done)] {
            HttpResponse r;
            r.status = 200;
            r.body = "body of " + url;
            post([done, r] { done(r); });
        });
    }
    ~ThreadedHttp() override {
        if (worker.joinable()) {
            worker.join();
        }
    }
};

TEST_F(Services, HttpAnswersArriveOnTheMainThreadInAFrame) {
    {
        World world;
        std::vector<HttpResponse> got;
        world.HttpGet("https://x.example/config", [&](const HttpResponse& r) { got.push_back(r); });
        EXPECT_TRUE(got.empty()) << "never inside the request";
        world.Step(1.0f / 60);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].ok());
        EXPECT_EQ(got[0].status, 0);
        EXPECT_NE(got[0].error.find("https://x.example/config"), std::string::npos);
    }
    ThreadedHttp http;
    EngineServices s;
    s.http = &http;
    World world(s);
    std::thread::id ranOn;
    std::string body;
    world.HttpGet("https://x.example/a", [&](const HttpResponse& r) {
        ranOn = std::this_thread::get_id();
        body = r.body;
    });
    http.worker.join();
    EXPECT_TRUE(body.empty()) << "the answer waits for the frame's queue step";
    world.Step(1.0f / 60);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(body, "body of https://x.example/a");
}

TEST_F(Services, SettingsAreReadOnceAndAMissingOneIsLogged) {
    const auto dir = std::filesystem::temp_directory_path() / "kb-settings-test";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "settings.json").string();
    std::ofstream(path) << R"({"termsOfUseUrl": "https://a.example/terms", "adClickUrl": 3})";
    const Settings settings = Settings::Load(path);
    std::ofstream(path) << R"({"termsOfUseUrl": "https://changed.example/"})";
    EXPECT_EQ(settings.termsOfUseUrl, "https://a.example/terms")
        << "the file is read at start-up only";
    EXPECT_EQ(settings.adClickUrl, "") << "only texts are settings";
    EXPECT_EQ(settings.storePageUrl, "");
    // Said once, when the file was read; reading the field again says nothing.
    const auto lines = Log::TakeNew();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "build setting \"storePageUrl\" missing from content/settings.json");

    std::ofstream(path) << "{ not json";
    EXPECT_EQ(Settings::Load(path).termsOfUseUrl, "");
    EXPECT_EQ(Log::TakeNew().front(), "build settings unreadable: " + path);
    std::filesystem::remove_all(dir);
}

TEST(ServicesDeathTest, GameCodeWithoutAWorldStopsInEveryBuild) {
    ASSERT_FALSE(World::HasCurrent());
    EXPECT_DEATH(World::Current(), "without a world");
}

} // namespace
} // namespace kb

namespace kb {
namespace {

// The record of played cues is handed over once and kept within bounds when nobody takes it,
// as in a window, where no script reads it.
TEST(AudioSourceRecord, PlayedCuesAreTakenOnceAndTheUntakenAreBounded) {
    World world;
    auto* source = world.CreateRoot("sound")->AddComponent<AudioSource>();
    source->PlayOneShot({"click"});
    source->PlayOneShot({"place"});
    EXPECT_EQ(source->TakePlayed(), (std::vector<std::string>{"click", "place"}));
    EXPECT_TRUE(source->TakePlayed().empty());
    for (int i = 0; i < 1500; ++i) {
        source->PlayOneShot({test::Numbered("c", i)});
    }
    const std::vector<std::string> kept = source->TakePlayed();
    ASSERT_EQ(kept.size(), 1024u);
    EXPECT_EQ(kept.front(), "c476");
    EXPECT_EQ(kept.back(), "c1499");
}

// A play may name its clip by a string that outlives the record instead of a copy; the record
// reads the same either way, through a full ring, a take and the ring's reuse after it.
TEST(AudioSourceRecord, LastingAndCopiedNamesReadAlikeThroughTheRing) {
    World world;
    auto* source = world.CreateRoot("sound")->AddComponent<AudioSource>();
    static const std::string lasting[3] = {"place", "explode", "gameover"};
    std::vector<std::string> expected;
    // Plays i: a lasting name when i is even, a copied one when odd.
    auto play = [&](int i) {
        if (i % 2 == 0) {
            const std::string& name = lasting[(i / 2) % 3];
            source->PlayOneShot(AudioClip{name}, name);
            expected.push_back(name);
        } else {
            source->PlayOneShot(AudioClip{test::Numbered("c", i)});
            expected.push_back(test::Numbered("c", i));
        }
    };
    const int n = static_cast<int>(AudioSource::kKeptPlays) + 7;
    for (int i = 0; i < n; ++i) {
        play(i);
    }
    EXPECT_EQ(source->TakePlayed(),
              std::vector<std::string>(expected.end() - AudioSource::kKeptPlays, expected.end()));
    // The ring's entries are used again, each now holding the other kind of name.
    expected.clear();
    for (int i = 1; i <= 5; ++i) {
        play(i);
    }
    EXPECT_EQ(source->TakePlayed(), expected);
    source->mute = true;
    play(0);
    EXPECT_TRUE(source->TakePlayed().empty()) << "a muted source plays and records nothing";
}

} // namespace
} // namespace kb
