/*
 * Fills the tunable values from the key table, then replaces them with what the backend fetches.
 * Init sets the defaults and, when the dependencies are there and no stored throttle is running,
 * starts a fetch; its completion comes back through the world's queue to FetchComplete, which
 * activates the values and has DisplayAllKeys read them. Two copies are kept: typed fields in
 * values_, and texts in valuesAsText_, whose presence initRan() reports. Listeners learn the
 * outcome from the two notifications.
 */
#include "services/KelvRemoteConfig.h"

#include "engine/Clock.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"
#include "services/StringValuables.h"

#include <algorithm>

namespace kb {
namespace {
// The key table's defaults, in its order, as the backend takes them.
std::vector<std::pair<std::string, sdk::ConfigValue>> Defaults() {
    std::vector<std::pair<std::string, sdk::ConfigValue>> out;
    for (const RemoteKey& k : kRemoteKeys) {
        out.emplace_back(k.name, k.numberField ? sdk::ConfigValue(k.number)
                                               : sdk::ConfigValue(std::string(k.text)));
    }
    return out;
}
} // namespace

void KelvRemoteConfig::WriteLog(const std::string& line) const {
    node()->world().WriteLog(line);
}

sdk::RemoteConfig& KelvRemoteConfig::Sdk() const {
    return *node()->world().services().backend.remoteConfig;
}

void KelvRemoteConfig::Init() {
    const auto defaults = Defaults();
    values_ = RemoteValues();
    // Emplaced even without the dependencies, so initRan() turns true; a second Init drops earlier
    // fetched texts here.
    valuesAsText_.emplace();
    for (const auto& [k, v] : defaults) {
        (*valuesAsText_)[k] = sdk::ConfigValueText(v);
    }
    initCompleted = false;
    if (haveDependency()) {
        Sdk().SetDefaults(defaults);
        if (const std::int64_t until = StoredThrottleEnd(); until > 0) {
            // As a throttled fetch answers: a failure on the main thread's queue, no request.
            node()->world().Post([this, until] {
                WriteLog("Fetch encountered an error.");
                onRemoteFetchFailed.Raise();
                WriteLog("Fetch throttled until " + LocalDateTimeText(until));
            });
            return;
        }
        FetchDataAsync();
    }
}

std::int64_t KelvRemoteConfig::StoredThrottleEnd() const {
    const World& w = node()->world();
    const std::string text = w.store ? w.store->GetString(kThrottledUntilKey) : "";
    std::int64_t until = 0;
    if (text.empty() || !sdk::ParseInt64(text, until)) {
        return 0;
    }
    const std::int64_t now = w.services().clock->UnixSeconds();
    // A clock set back since must not stretch the wait past the longest a server may ask.
    constexpr std::int64_t kLongest = 24 * 3600;
    // With now at 1000, a stored 4600 is returned as it is, 200000 is cut to 87400, and 1000 or
    // less gives 0.
    return until > now ? std::min(until, now + kLongest) : 0;
}

void KelvRemoteConfig::FetchDataAsync() {
    WriteLog("Fetching data...");
    World& w = node()->world();
    Sdk().FetchAsync(
        0, [&w](std::function<void()> fn) { w.Post(std::move(fn)); },
        [this](const sdk::FetchTask& task) { FetchComplete(task); });
}

void KelvRemoteConfig::FetchComplete(const sdk::FetchTask& task) {
    if (task.isCanceled) {
        WriteLog("Fetch canceled.");
    } else if (task.isFaulted) {
        WriteLog("Fetch encountered an error.");
    } else if (task.isCompleted) {
        WriteLog("Fetch completed successfully!");
    }
    // The task's flags only choose a log line above; what happens next follows the backend's own
    // fetch status.
    const sdk::ConfigInfo info = Sdk().Info();
    switch (info.lastFetchStatus) {
    case sdk::LastFetchStatus::Success:
        // Activate comes first: DisplayAllKeys reads the backend's current values, which are the
        // fetched ones only after it.
        Sdk().Activate();
        DisplayAllKeys();
        WriteLog("Remote data loaded and ready (last fetch time " +
                 LocalDateTimeText(info.fetchTime) + ").");
        break;
    case sdk::LastFetchStatus::Failure:
        onRemoteFetchFailed.Raise();
        switch (info.lastFetchFailureReason) {
        case sdk::FetchFailureReason::Throttled:
            WriteLog("Fetch throttled until " + LocalDateTimeText(info.throttledEndTime));
            if (KeyValueStore* store = node()->world().store) {
                // Not removed later: once the time has passed, StoredThrottleEnd answers 0 for it.
                store->SetString(kThrottledUntilKey, std::to_string(info.throttledEndTime));
                store->Flush(); // a restart soon after must find it
            }
            break;
        case sdk::FetchFailureReason::Error:
            WriteLog("Fetch failed for unknown reason");
            break;
        default:
            break;
        }
        break;
    case sdk::LastFetchStatus::Pending:
        WriteLog("Latest Fetch call still pending.");
        break;
    }
}

void KelvRemoteConfig::DisplayAllKeys() {
    if (!valuesAsText_) {
        valuesAsText_.emplace();
    }
    // One snapshot feeds both the fields and the text table, so the two come from the same
    // reading.
    std::map<std::string, std::string> held;
    for (const std::string& key : Sdk().Keys()) {
        held[key] = Sdk().GetString(key);
    }
    // Read once, here: a key the backend has no value for keeps what it had.
    ReadRemoteValues(
        values_,
        [&held](const char* key) -> std::optional<std::string> {
            auto it = held.find(key);
            return it == held.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [this](const std::string& line) { WriteLog(line); });
    // ReadRemoteValues says nothing about a malformed "return_number", so it is reported here:
    // "abc" leaves the field at its default 0 and logs this line if initCompleted is set.
    if (auto it = held.find(StringValuables::backNumber);
        initCompleted && it != held.end() && !ParseRemoteNumber(it->second)) {
        WriteLog(std::string("Loi getbacknumber  : ") + it->second + " : not a decimal integer");
    }
    // Last use of `held`, as the texts are moved out. A malformed number stays here as received
    // while its field holds the default.
    for (auto& [key, text] : held) {
        (*valuesAsText_)[key] = std::move(text);
    }
    onRemoteDataApplied.Raise();
}

void KelvRemoteConfig::DisplayData() {
    WriteLog(std::to_string(Sdk().GetInt64(StringValuables::minLevelShowRate)));
}

int KelvRemoteConfig::MoveLevel(int level) const {
    // Level 12 asks for "move_level12". These keys are not in kRemoteKeys, so they enter the table
    // only when DisplayAllKeys finds them at the backend; until then the answer is -1.
    const std::string key = "move_level" + std::to_string(level);
    if (!valuesAsText_ || !valuesAsText_->count(key)) {
        return -1;
    }
    const int v = static_cast<int>(Sdk().GetInt64(key));
    WriteLog("lay move tu server " + std::to_string(v));
    return v;
}

std::map<std::string, std::string> KelvRemoteConfig::ValuesAsText() const {
    return valuesAsText_.value_or(std::map<std::string, std::string>{});
}

} // namespace kb
