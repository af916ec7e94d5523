// Any text as the answer to the remote-configuration fetch goes where a fetched answer goes: read
// by the local backend, activated into the remote-configuration unit's table, and out through
// every value read from it into the ad policy's and the rating prompt's decisions. Every value
// must be the fetched one or its fallback (never a third thing), and each decision must follow
// the values read.
#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/BoundedJson.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "game/DataLoader.h"
#include "game/Game.h"
#include "local/LocalBackend.h"
#include "services/KelvAdsManager.h"
#include "services/KelvGame.h"
#include "services/KelvRemoteConfig.h"
#include "services/StringValuables.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using namespace kb;
using S = StringValuables;

// The network's side of the fetch: every request is answered 200 with the input as its body,
// through the poster as a real client answers.
class OneAnswer : public HttpClient {
  public:
    std::string body;
    void Get(const std::string&, Poster post, Completion done) override {
        HttpResponse r;
        r.status = 200;
        r.body = body;
        post([done = std::move(done), r = std::move(r)] { done(r); });
    }
};

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    std::fprintf(stderr, "remote values fuzz: %s\ninput: %s\n", what.c_str(), input.c_str());
    std::abort();
}

// What the answer says a key holds, as text: a text as itself, any other value as its JSON;
// none when the answer is not an object, lacks the key or holds null there.
std::optional<std::string> Fetched(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object()) {
        return std::nullopt;
    }
    auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The whole number a text writes in decimal, when it fits 32 bits; canonical is set when the
// text is exactly how that number is written (no sign on a positive one, no leading zeros).
std::optional<int> Decimal(const std::string& text, bool& canonical) {
    canonical = false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return std::nullopt;
        }
    }
    if (first == last || (*first != '-' && (*first < '0' || *first > '9'))) {
        return std::nullopt;
    }
    int v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    canonical = std::to_string(v) == text;
    return v;
}

struct IntKey {
    const char* key;
    std::int64_t defaultValue;
    int fallback; // what is read for a value that is not a whole number
    int RemoteValues::*field;
};

const IntKey kIntKeys[] = {
    {S::minLevelShowRate, 10, 10, &RemoteValues::ratingLevel},
    {S::replayNumber, 5, 5, &RemoteValues::replayNumber},
    {S::displayAdLevel, 1, 1, &RemoteValues::displayAdLevel},
    {S::showFullscreenAfter, 2, 2, &RemoteValues::showFullscreenAfter},
    {S::crossAdStartDay, 8, 8, &RemoteValues::crossAdStartDay},
    {S::crossAdEndDay, 12, 12, &RemoteValues::crossAdEndDay},
    {S::versionCode, 10000, 10000, &RemoteValues::versionCode},
    {S::crossPromotionStart, 1, 1, &RemoteValues::crossPromotionStart},
    {S::crossPromotionEnd, 4, 4, &RemoteValues::crossPromotionEnd},
    {S::bannerNetwork, 0, 0, &RemoteValues::bannerNetwork},
    {S::switchAppSeconds, 5, 5, &RemoteValues::switchAppSeconds},
    {S::switchAppFullscreen, 1, 1, &RemoteValues::switchAppFullscreen},
};

struct TextKey {
    const char* key;
    const char* defaultValue;
    std::string RemoteValues::*field;
};

const TextKey kTextKeys[] = {
    {S::adNetwork, S::admob, &RemoteValues::adNetwork},
    {S::adsNetwork, "admob", &RemoteValues::adsNetwork},
    {S::imageOne, "", &RemoteValues::imageOne},
    {S::imageTwo, "", &RemoteValues::imageTwo},
    {S::imageThree, "", &RemoteValues::imageThree},
    {S::urlGameOne, "", &RemoteValues::urlGameOne},
    {S::urlGameTwo, "", &RemoteValues::urlGameTwo},
    {S::urlGameThree, "", &RemoteValues::urlGameThree},
};

void CheckGetters(const KelvRemoteConfig& remote, const nlohmann::json& answer,
                  const std::string& input) {
    const RemoteValues& values = remote.values();
    for (const IntKey& k : kIntKeys) {
        const int got = values.*k.field;
        const auto text = Fetched(answer, k.key);
        if (!text) {
            if (got != k.defaultValue) {
                Fail(std::string(k.key) + " not fetched answers " + std::to_string(got) +
                         ", not its default",
                     input);
            }
            continue;
        }
        bool canonical = false;
        const auto v = Decimal(*text, canonical);
        const bool ok = v ? got == *v || (!canonical && got == k.fallback) : got == k.fallback;
        if (!ok) {
            Fail(std::string(k.key) + " fetched as \"" + *text + "\" answers " +
                     std::to_string(got),
                 input);
        }
    }
    for (const TextKey& k : kTextKeys) {
        const std::string& got = values.*k.field;
        if (got != Fetched(answer, k.key).value_or(k.defaultValue)) {
            Fail(std::string(k.key) + " answers \"" + got + "\"", input);
        }
    }
    const bool off = Fetched(answer, S::turnOffAd).value_or("false") == "true";
    if (values.turnOffAd != off) {
        Fail("turn_off_ad read the wrong way", input);
    }
    if (values.AdsSwitchedOff() != (off && values.versionCode == KelvRemoteConfig::kVersionCode)) {
        Fail("ads switched off without both values, or not with them", input);
    }
    // Read through the backend as a 64-bit number and narrowed, with no fallback of its own.
    bool canonical = false;
    const auto each =
        Decimal(Fetched(answer, S::showingFullscreenEachLevel).value_or("1"), canonical);
    if (each && canonical && values.showingFullscreenEachLevel != *each) {
        Fail("showing_fullscreen_each_level answers another number", input);
    }
    if (remote.BackNumber() != 0) {
        Fail("return_number answered before its unit completed", input);
    }
    for (int level : {0, 1, 2, 7, 100}) {
        const std::string key = "move_level" + std::to_string(level);
        const auto text = Fetched(answer, key.c_str());
        const int got = remote.MoveLevel(level);
        const auto v = text ? Decimal(*text, canonical) : std::nullopt;
        if (!text ? got != -1 : v && canonical && got != *v) {
            Fail(key + " answers " + std::to_string(got), input);
        }
    }
}

void CheckAdPolicy(KelvAdsManager& ads, const KelvRemoteConfig& remote, FixedClock& clock,
                   const std::string& input) {
    // The interstitial network, chosen when the fetch ended (applied or failed).
    const RemoteValues& values = remote.values();
    const std::string network = values.adsNetwork;
    const AdType expected = network == "nimbus"     ? AdType::Nimbus
                            : network == "facebook" ? AdType::Facebook
                                                    : AdType::Admob;
    if (ads.adType != expected) {
        Fail(std::string("interstitials on ") + AdTypeName(ads.adType) + " for ads_network \"" +
                 network + "\"",
             input);
    }
    ads.bannerNetwork.clear();
    ads.ShowBanner();
    const std::string banner = values.AdsSwitchedOff()     ? ""
                               : values.bannerNetwork == 2 ? "second"
                                                           : "primary";
    if (ads.bannerNetwork != banner) {
        Fail("banner on \"" + ads.bannerNetwork + "\", not \"" + banner + "\"", input);
    }
    // Away for times around the remote threshold (and the two ends of the range).
    DataSaveModule* save = ads.records->dataSave.get();
    const std::int64_t after = values.switchAppSeconds;
    for (std::int64_t away : {std::int64_t{0}, after - 1, after, std::int64_t{86400} * 400}) {
        if (away < 0 || away > std::int64_t{86400} * 400) {
            continue;
        }
        save->lastLogin = LocalDateTimeText(clock.now - away);
        if (ads.isLongTime() != (away >= after)) {
            Fail("away " + std::to_string(away) + " s read the wrong way against " +
                     std::to_string(after),
                 input);
        }
    }
    // A return to the app and an interstitial occasion around the remote count of finished
    // games: no network is attached, so they must only decide.
    for (int count : {0, values.showFullscreenAfter, INT_MAX}) {
        save->replayCount = count;
        ads.OnApplicationPause(false);
        ads.ShowInterstitial();
    }
}

// The rating prompt at a game over: it comes once the record's replays reach the remote number.
void CheckRating(DataLoader& records, const KelvRemoteConfig& remote, const std::string& input) {
    Game game;
    game.records = &records;
    game.replayThreshold = remote.values().replayNumber;
    bool rate = false, gameover = false;
    const Subscription a = game.hooks.openRatePopup.Subscribe([&rate] { rate = true; });
    const Subscription b =
        game.hooks.openGameoverPopup.Subscribe([&gameover](bool) { gameover = true; });
    DataSaveModule* save = records.dataSave.get();
    const int threshold = remote.values().replayNumber;
    const int below = threshold == INT_MIN ? INT_MIN : threshold - 1;
    for (int replays : {INT_MIN, -1, 0, 1, 4, 5, 6, below, threshold, INT_MAX}) {
        for (bool rated : {false, true}) {
            rate = gameover = false;
            save->isRated = rated;
            save->replayNumber = replays;
            game.ShowGameoverPopup();
            const bool due = !rated && replays >= threshold;
            if (rate != due || gameover == due || (due && save->replayNumber != 0) ||
                (!due && save->replayNumber != replays)) {
                Fail("rating prompt at " + std::to_string(replays) + " replays against " +
                         std::to_string(threshold) + (rated ? " (rated)" : ""),
                     input);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Log::Clear();
    FixedClock clock(1'750'000'000);
    OneAnswer http;
    http.body = input;
    LocalRemoteConfig backendRemote("https://config.invalid/remote.json", http, clock);
    {
        EngineServices s;
        s.clock = &clock;
        s.backend.remoteConfig = &backendRemote;
        World world(s);
        DataLoader records(world.store, &world);
        Node* hostNode = world.CreateRoot("KelvGame");
        auto* host = hostNode->AddComponent<KelvGame>();
        auto* remote = hostNode->AddComponent<KelvRemoteConfig>();
        auto* ads = hostNode->AddComponent<KelvAdsManager>();
        host->Adopt({.remote = remote, .ads = ads});
        host->records = remote->records = ads->records = &records;
        // The dependency check has answered: the record loads, the units start, the fetch goes
        // out, and its answer lands in the first frame.
        host->OnDependencies(sdk::DependencyStatus::Available);
        if (host->started().size() != 2) {
            Fail("the host did not start", input);
        }
        HeadlessBackend::RunFrames(world, 1);
        if (backendRemote.requestsSent() != 1 || !remote->initRan()) {
            Fail("the fetch did not go out once", input);
        }
        // Read as the backend reads it: deeper than the bound, it is no answer at all; a number
        // too large for a double is no value for its key.
        const nlohmann::json answer = ReadJson(input, true).value;
        CheckGetters(*remote, answer, input);
        CheckAdPolicy(*ads, *remote, clock, input);
        CheckRating(records, *remote, input);
    }
    Log::Clear();
    return 0;
}
