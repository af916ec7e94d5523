// Any text as the answer to the remote-configuration fetch goes where a fetched answer goes: read
// by the local backend, activated into the remote-configuration unit's table, and out through
// every getter into the ad policy's and the rating prompt's decisions. Every getter must answer
// the fetched value or its fallback (never a third thing), and each decision must follow the
// values the getters give.
#include "app/App.h"
#include "game/DataLoader.h"
#include "game/Game.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/local/LocalBackend.h"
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
    int fallback; // what the getter answers for a value that is not a whole number
    int (KelvRemoteConfig::*get)() const;
};

const IntKey kIntKeys[] = {
    {S::minLevelShowRate, 10, 10, &KelvRemoteConfig::GetMinLevelShowRate},
    {S::replayNumber, 5, 5, &KelvRemoteConfig::GetReplayNumber},
    {S::display_ad_level, 1, 1, &KelvRemoteConfig::GetDisplayAdLevel},
    {S::show_fullscreen_after, 2, 2, &KelvRemoteConfig::GetShowFullScreenAfter},
    {S::day_cheo, 8, 8, &KelvRemoteConfig::GetCrossAdShowTime},
    {S::end_day_cheo, 12, 12, &KelvRemoteConfig::GetCrossAdEndTime},
    {S::version_code, 10000, 10000, &KelvRemoteConfig::GetVersionCode},
    {S::start_daycheo_popup, 1, 1, &KelvRemoteConfig::GetStartCrossPromotion},
    {S::end_daycheo_popup, 4, 4, &KelvRemoteConfig::GetEndCrossPromotion},
    {S::fb_banner_on, 0, 0, &KelvRemoteConfig::GetBannerNetwork},
    {S::time_Switch_App, 5, 5, &KelvRemoteConfig::GetTimeSwitchApp},
    {S::switchapp_fullscreen, 1, 1, &KelvRemoteConfig::GetSwitchapp_fullscreen},
};

struct TextKey {
    const char* key;
    const char* defaultValue;
    std::string (KelvRemoteConfig::*get)() const;
};

const TextKey kTextKeys[] = {
    {S::AdNework, S::admob, &KelvRemoteConfig::GetAdNetwork},
    {S::ads_network, "admob", &KelvRemoteConfig::GetAdsNetwork},
    {S::image_one, "", &KelvRemoteConfig::GetImageOne},
    {S::image_two, "", &KelvRemoteConfig::GetImageTwo},
    {S::image_three, "", &KelvRemoteConfig::GetImageThree},
    {S::url_game_one, "", &KelvRemoteConfig::GetUrlGameOne},
    {S::url_game_two, "", &KelvRemoteConfig::GetUrlGameTwo},
    {S::url_game_three, "", &KelvRemoteConfig::GetUrlGameThree},
};

void CheckGetters(const KelvRemoteConfig& remote, const nlohmann::json& answer,
                  const std::string& input) {
    for (const IntKey& k : kIntKeys) {
        const int got = (remote.*k.get)();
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
        const std::string got = (remote.*k.get)();
        if (got != Fetched(answer, k.key).value_or(k.defaultValue)) {
            Fail(std::string(k.key) + " answers \"" + got + "\"", input);
        }
    }
    const bool off = Fetched(answer, S::turn_off_ad).value_or("false") == "true";
    if (remote.isTurnOffAd() != off) {
        Fail("turn_off_ad read the wrong way", input);
    }
    if (remote.isNotShowAd() != (off && remote.GetVersionCode() == KelvRemoteConfig::versionCode)) {
        Fail("ads switched off without both values, or not with them", input);
    }
    // Read through the backend as a 64-bit number and narrowed, with no fallback of its own.
    bool canonical = false;
    const auto each =
        Decimal(Fetched(answer, S::showing_fullscreen_each_level).value_or("1"), canonical);
    if (each && canonical && remote.Getshowing_fullscreen_each_level() != *each) {
        Fail("showing_fullscreen_each_level answers another number", input);
    }
    if (remote.GetBackNumber() != 0) {
        Fail("return_number answered before its unit completed", input);
    }
    for (int level : {0, 1, 2, 7, 100}) {
        const std::string key = "move_level" + std::to_string(level);
        const auto text = Fetched(answer, key.c_str());
        const int got = remote.GetMoveLevel(level);
        const auto v = text ? Decimal(*text, canonical) : std::nullopt;
        if (!text ? got != -1 : v && canonical && got != *v) {
            Fail(key + " answers " + std::to_string(got), input);
        }
    }
}

void CheckAdPolicy(KelvAdsManager& ads, const KelvRemoteConfig& remote, FixedClock& clock,
                   const std::string& input) {
    // The interstitial network, chosen when the fetch ended (applied or failed).
    const std::string network = remote.GetAdsNetwork();
    const AdTYPE expected = network == "nimbus"     ? AdTYPE::Nimbus
                            : network == "facebook" ? AdTYPE::Facebook
                                                    : AdTYPE::Admob;
    if (KelvAdsManager::adType != expected) {
        Fail(std::string("interstitials on ") + AdTypeName(KelvAdsManager::adType) +
                 " for ads_network \"" + network + "\"",
             input);
    }
    ads.bannerNetwork.clear();
    ads.ShowBanner();
    const std::string banner = remote.isNotShowAd()             ? ""
                               : remote.GetBannerNetwork() == 2 ? "second"
                                                                : "primary";
    if (ads.bannerNetwork != banner) {
        Fail("banner on \"" + ads.bannerNetwork + "\", not \"" + banner + "\"", input);
    }
    // Away for times around the remote threshold (and the two ends of the range).
    DataSaveModule* save = ads.records->dataSave.get();
    const std::int64_t after = remote.GetTimeSwitchApp();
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
    for (int count : {0, remote.GetShowFullScreenAfter(), INT_MAX}) {
        save->replayCount = count;
        ads.OnApplicationPause(false);
        ads.ShowIad();
    }
}

// The rating prompt at a game over: it comes once the record's replays reach the remote number.
void CheckRating(DataLoader& records, const KelvRemoteConfig& remote, const std::string& input) {
    Game game;
    game.records = &records;
    game.replayThreshold = [&remote] { return remote.GetReplayNumber(); };
    bool rate = false, gameover = false;
    const Subscription a = game.hooks.openRatePopup.Subscribe([&rate] { rate = true; });
    const Subscription b =
        game.hooks.openGameoverPopup.Subscribe([&gameover](bool) { gameover = true; });
    DataSaveModule* save = records.dataSave.get();
    const int threshold = remote.GetReplayNumber();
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
    ResetGameClassState();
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
        host->units = {remote, ads};
        host->records = remote->records = ads->records = &records;
        // The dependency check has answered: the record loads, the units start, the fetch goes
        // out, and its answer lands in the first frame.
        KelvGame::haveDependency = true;
        if (KelvGame::Instance() != host) {
            Fail("the host did not start", input);
        }
        HeadlessBackend::RunFrames(world, 1);
        if (backendRemote.requestsSent() != 1 || !remote->RemoteDict) {
            Fail("the fetch did not go out once", input);
        }
        // Read as the backend reads it: deeper than the bound, it is no answer at all; a number
        // too large for a double is no value for its key.
        const nlohmann::json answer = ReadJson(input, true).value;
        CheckGetters(*remote, answer, input);
        CheckAdPolicy(*ads, *remote, clock, input);
        CheckRating(records, *remote, input);
    }
    ResetGameClassState();
    Log::Clear();
    return 0;
}
