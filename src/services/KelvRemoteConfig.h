#pragma once
#include "engine/Notification.h"
#include "engine/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"
#include "services/RemoteValues.h"

#include <map>
#include <optional>
#include <string>

namespace kb {

// The remotely tunable values: the key table's defaults, replaced by the fetched values, read
// into `values()` once when a fetch has been activated. Readers take the fields.
class KelvRemoteConfig : public BaseKelvUnit {
  public:
    static constexpr int kVersionCode = RemoteValues::kVersionCode;
    // Where a throttled fetch's end (Unix seconds, as text) is kept, so a restart before then
    // asks nothing either.
    static constexpr const char* kThrottledUntilKey = "remote_throttled_until";

    std::string androidUrl;
    std::string iosUrl;
    bool initCompleted = false;

    // Raised after fetched values were activated and read; after a fetch failed.
    Notification<> onRemoteDataApplied;
    Notification<> onRemoteFetchFailed;

    void Init() override;
    const char* UnitName() const override { return "KelvRemoteConfig"; }
    void FetchDataAsync();
    void DisplayAllKeys();
    void DisplayData();

    // The values: the defaults until fetched ones are applied.
    const RemoteValues& values() const { return values_; }
    // Whether Init has run (before it, no table: the defaults answer).
    bool initRan() const { return valuesAsText_.has_value(); }
    // "return_number", which answers 0 until the unit says it has completed.
    int BackNumber() const { return initCompleted ? values_.returnNumber : 0; }
    // The backend's value of "move_level" and the level, or -1 when it has none.
    int MoveLevel(int level) const;
    std::string RateUrl() const { return androidUrl; }

    // Every value as key → text, as the backend held it when applied, for the state line.
    std::map<std::string, std::string> ValuesAsText() const;

  private:
    void FetchComplete(const sdk::FetchTask& task);
    // The stored end of a throttle still running, or 0.
    std::int64_t StoredThrottleEnd() const;
    sdk::RemoteConfig& Sdk() const;
    void WriteLog(const std::string& line) const;

    RemoteValues values_;
    std::optional<std::map<std::string, std::string>> valuesAsText_;
};

} // namespace kb
