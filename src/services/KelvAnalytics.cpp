/*
 * Turns game occasions into named analytics events and keeps a stored count of later days on which
 * the player returns. Init must run first: it configures the SDK and raises varloInitialized, and
 * until then the guarded event methods return without sending. Those methods build their
 * parameters and hand them to Log, the one place where events reach the SDK. The day count lives
 * in the world's key-value store and is updated once per successful setup, by LogLoginTime.
 */
#include "services/KelvAnalytics.h"

#include "engine/Clock.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"
#include "game/DataLoader.h"

#include <stdexcept>

namespace kb {
namespace {
sdk::Parameter Int(const char* name, std::int64_t v) {
    return {name, sdk::ParameterValue(v)};
}
sdk::Parameter Str(const char* name, const std::string& v) {
    return {name, sdk::ParameterValue(v)};
}
// Yields 0 when there is no record, so the leaderboard and share events still go out, with a
// HighScore of 0.
int BestOfRecord(const DataLoader* records) {
    return records && records->dataSave ? records->dataSave->bestScore : 0;
}
} // namespace

sdk::Analytics& KelvAnalytics::Sdk() const {
    return *node()->world().services().backend.analytics;
}

// An event without parameters takes the SDK's name-only overload instead of passing an empty list.
void KelvAnalytics::Log(const char* name, std::vector<sdk::Parameter> params) {
    if (params.empty()) {
        Sdk().LogEvent(name);
    } else {
        Sdk().LogEvent(name, params);
    }
}

void KelvAnalytics::Init() {
    // Lowered before the dependency check, so without the dependency guarded events stay dropped,
    // even after an earlier successful Init.
    varloInitialized = false;
    if (haveDependency()) {
        InitializeVarlo();
    }
}

void KelvAnalytics::InitializeVarlo() {
    World& w = node()->world();
    try {
        w.WriteLog("Enabling data collection.");
        Sdk().SetCollectionEnabled(true);
        w.WriteLog("Set user properties.");
        Sdk().SetUserProperty(sdk::kUserPropertySignUpMethod, "Google");
        Sdk().SetUserId("uber_user_510");
        Sdk().SetSessionTimeout(30 * 60);
        // Must be raised before LogLoginTime, whose LoginOneDay and LoginTwoDays are guarded and
        // would otherwise send nothing. If an SDK call above throws, the flag stays false; if
        // LogLoginTime throws, it stays true and events still flow.
        varloInitialized = true;
        LogLoginTime();
    } catch (const std::exception& e) {
        w.WriteLog(std::string("Loi init varlo : ") + e.what());
    }
}

// Counts return days, which need not follow one another. Say the first start is on 3 May: the
// count stays 0 and no event is sent. A start on 4 May sends Login_One_Day and stores 1, one on 9
// May sends Login_Two_Days and stores 2, and later days only raise the number.
void KelvAnalytics::LogLoginTime() {
    World& w = node()->world();
    KeyValueStore* store = w.store;
    if (!store) {
        return;
    }
    const std::int64_t now = w.services().clock->UnixSeconds();
    const std::string nowText = LocalDateTimeText(now);
    std::int64_t last = 0;
    // A missing key reads as the present moment, so a first start takes the same-day branch below
    // and writes the initial stamp.
    const std::string lastText = store->GetString(kLastLoginKey, nowText);
    if (!ParseLocalDateTime(lastText, last)) {
        // Caught in InitializeVarlo, which logs the message; the stored stamp and count are left
        // as they were.
        throw std::runtime_error("\"" + lastText + "\" is not a local date-time");
    }
    int count = store->GetInt(kLogCountKey, 0);
    const LocalDate a = LocalDateOf(last), b = LocalDateOf(now);
    // A further start on the same day renews the stamp but leaves the count alone, so a day is
    // counted once however often the game is opened.
    if (a.month == b.month && a.day == b.day) {
        store->SetString(kLastLoginKey, nowText);
        store->SetInt(kLogCountKey, count);
        store->Flush();
        return;
    }
    if (count == 1) {
        LoginTwoDays();
        count = 2;
    } else if (count == 0) {
        LoginOneDay();
        count = 1;
    } else {
        ++count;
    }
    store->SetString(kLastLoginKey, nowText);
    store->SetInt(kLogCountKey, count);
    store->Flush();
}

// Expands to a complete if statement that returns without a value, so it fits only void methods
// and can stand before a declaration on the same line.
#define KB_GUARD                                                                                   \
    if (!varloInitialized) {                                                                       \
        return;                                                                                    \
    }

void KelvAnalytics::HighScore(int point) {
    KB_GUARD Log("HighScore", {Int("Point", point)});
}
void KelvAnalytics::GameOver(int score) {
    KB_GUARD Log("Game_Over", {Int("Score", score)});
}
// Only the 1st, 3rd and 5th game over have an event; any other number, such as 2, leaves name null
// and sends nothing.
void KelvAnalytics::CountGameOver(int number) {
    KB_GUARD const char* name = number == 1   ? "First_GameOver"
                                : number == 3 ? "Third_GameOver"
                                : number == 5 ? "Fifth_GameOver"
                                              : nullptr;
    if (name) {
        Log(name);
    }
}
void KelvAnalytics::SkipTutorial() {
    KB_GUARD Log("Skip_Tutorial");
}
void KelvAnalytics::TutorialComplete() {
    KB_GUARD Log("Tutorial_Complete");
}
void KelvAnalytics::PauseClick() {
    KB_GUARD Log("Pause");
}
void KelvAnalytics::ReplayClick() {
    KB_GUARD Log("Replay");
}
void KelvAnalytics::HomeClick() {
    KB_GUARD Log("Home");
}
// Works by milestones like CountGameOver: clicks 1, 3, 5 and 10 are reported, and the numbers
// between them are dropped.
void KelvAnalytics::AdClick(int number) {
    KB_GUARD const char* name = number == 1    ? "Ad_Click_1"
                                : number == 3  ? "Ad_Click_3"
                                : number == 5  ? "Ad_Click_5"
                                : number == 10 ? "Ad_Click_10"
                                               : nullptr;
    if (name) {
        Log(name);
    }
}
void KelvAnalytics::LoginOneDay() {
    KB_GUARD Log("Login_One_Day");
}
void KelvAnalytics::LoginTwoDays() {
    KB_GUARD Log("Login_Two_Days");
}
void KelvAnalytics::OutOfLife(int level) {
    KB_GUARD Log("Out_Of_Life", {Int("level", level)});
}
void KelvAnalytics::CrossAdClick() {
    KB_GUARD Log("Day_Cheo");
}
void KelvAnalytics::LevelComplete(int level, int moveRemain) {
    KB_GUARD Log("Level_Completed", {Int("Level", level), Int("Move_Remain", moveRemain)});
}
void KelvAnalytics::LevelRetry(int level) {
    KB_GUARD Log("Level_Retry", {Int("Level", level)});
}
void KelvAnalytics::LevelStart(int level) {
    KB_GUARD Log("Level_Start", {Int("Level", level)});
}
void KelvAnalytics::UserViewLeaderBoard() {
    KB_GUARD Log("ViewLeaderBoard", {Int("HighScore", BestOfRecord(records))});
}
void KelvAnalytics::UserShare() {
    KB_GUARD Log("Share", {Int("HighScore", BestOfRecord(records))});
}
// The event's order differs from the arguments: name goes out first as Type, then the level, and
// scene last as Screen.
void KelvAnalytics::UseBooster(const std::string& scene, const std::string& name, int level) {
    KB_GUARD Log("Use_Boosters", {Str("Type", name), Int("Level", level), Str("Screen", scene)});
}
void KelvAnalytics::Rating(const std::string& from, const std::string& action) {
    KB_GUARD Log("Rating", {Str("From", from), Str("Action", action)});
}
void KelvAnalytics::GetFreeCoinAtGameplay(const std::string& action, int level, int coin,
                                          const std::string& scene) {
    KB_GUARD Log("GetFreeCoin_in_GamePlay", {Str("Action", action), Int("Level", level),
                                             Int("Coin", coin), Str("Scene", scene)});
}
void KelvAnalytics::ClickOnAdExchange(const std::string& scene) {
    KB_GUARD Log("Click_on_Ad_Exchange", {Str("Scene", scene)});
}
// These two were never guarded where they came from; they keep that.
void KelvAnalytics::RetryWithFreeBooster(int level) {
    Log("Retry_With_Free_Booster", {Int("Level", level)});
}
void KelvAnalytics::DailyReward() {
    KB_GUARD Log("Daily_Rewarded");
}
// The second method without the guard: it reaches the SDK even while varloInitialized is false,
// whereas DailyReward, between the two, is guarded.
void KelvAnalytics::GiveUp(int level) {
    Log("Give_Up", {Int("Level", level)});
}
void KelvAnalytics::ExitGame(int level) {
    KB_GUARD Log("Exit", {Int("Level", level)});
}

#undef KB_GUARD

} // namespace kb
