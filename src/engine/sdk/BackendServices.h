#pragma once
// The backend-services SDK as the services layer sees it: only the operations the services call.
// Every completion reaches the game on the main thread (through the poster the world gives,
// its main-thread queue) and never inside the call that started it. Which implementation runs
// (the local one on this machine, a vendor's on a phone) is the app's choice alone.
#include "engine/Notification.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kb::sdk {

// Hands a function to the main thread's queue.
using Poster = std::function<void(std::function<void()>)>;

// ---- Dependency check-and-fix --------------------------------------------------------------

enum class DependencyStatus {
    Available,
    UnavailableDisabled,      // switched off for this run
    UnavailableNotConfigured, // the build names no backend
    UnavailableOther,
};
const char* DependencyStatusName(DependencyStatus status);

class Dependencies {
  public:
    virtual ~Dependencies() = default;
    // Checks (and fixes where it can) what the SDK needs; `done` runs on the main thread.
    virtual void CheckAndFixAsync(Poster post, std::function<void(DependencyStatus)> done) = 0;
};

// ---- Remote configuration ------------------------------------------------------------------

// A default is an integer or a text; the SDK keeps every value as text once fetched.
using ConfigValue = std::variant<std::int64_t, std::string>;
std::string ConfigValueText(const ConfigValue& v);

enum class LastFetchStatus { Success, Failure, Pending };
enum class FetchFailureReason { None, Invalid, Throttled, Error };

struct ConfigInfo {
    LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
    FetchFailureReason lastFetchFailureReason = FetchFailureReason::None;
    // Unix seconds; 0 when none.
    std::int64_t throttledEndTime = 0;
    std::int64_t fetchTime = 0;
};

// How a fetch ended as a task: cancelled, faulted or completed.
struct FetchTask {
    bool isCanceled = false;
    bool isFaulted = false;
    bool isCompleted = false;
};

class RemoteConfig {
  public:
    virtual ~RemoteConfig() = default;
    virtual void SetDefaults(const std::vector<std::pair<std::string, ConfigValue>>& defaults) = 0;
    // Fetches; values younger than `cacheExpirationSeconds` may be reused (0: always ask).
    virtual void FetchAsync(std::int64_t cacheExpirationSeconds, Poster post,
                            std::function<void(const FetchTask&)> done) = 0;
    virtual ConfigInfo Info() const = 0;
    // Makes the last fetched values the current ones; false when there was nothing to activate.
    virtual bool Activate() = 0;
    // Every key that has a value (defaults and activated values), in key order.
    virtual std::vector<std::string> Keys() const = 0;
    virtual std::string GetString(const std::string& key) const = 0;
    // 0 when the value is not a decimal 64-bit integer.
    virtual std::int64_t GetInt64(const std::string& key) const = 0;
};

// ---- Analytics -----------------------------------------------------------------------------

using ParameterValue = std::variant<std::int64_t, std::string>;
using Parameter = std::pair<std::string, ParameterValue>;

class Analytics {
  public:
    virtual ~Analytics() = default;
    virtual void SetCollectionEnabled(bool enabled) = 0;
    virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
    virtual void SetUserId(const std::string& id) = 0;
    virtual void SetSessionTimeout(std::int64_t seconds) = 0;
    virtual void LogEvent(const std::string& name) = 0;
    virtual void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;
};

// The sign-up-method user property's name.
inline constexpr const char* kUserPropertySignUpMethod = "sign_up_method";

// ---- Messaging ------------------------------------------------------------------------------

// The device's registration token, as the SDK hands it over. The token is a secret of the
// install: nothing that receives it writes it anywhere.
struct TokenReceivedEventArgs {
    std::string Token;
};

struct PushMessage {
    std::string From; // the sender
    std::string Text;
};

struct MessageReceivedEventArgs {
    PushMessage Message;
};

class Messaging {
  public:
    using TokenHandler = std::function<void(Messaging* sender, const TokenReceivedEventArgs&)>;
    using MessageHandler = std::function<void(Messaging* sender, const MessageReceivedEventArgs&)>;

    virtual ~Messaging() = default;
    // Attach a handler until the subscription is reset or destroyed. Handlers may be called on
    // any thread, never inside the call that attaches them; once the subscription has been
    // reset no call of its handler is running or will start, so the handler may go with it.
    [[nodiscard]] virtual Subscription OnTokenReceived(TokenHandler handler) = 0;
    [[nodiscard]] virtual Subscription OnMessageReceived(MessageHandler handler) = 0;
};

// ---- Cloud storage -------------------------------------------------------------------------

class CloudStorage {
  public:
    // The download address, or "" and why there is none.
    using UrlDone = std::function<void(const std::string& url, const std::string& error)>;
    virtual ~CloudStorage() = default;
    // The download address of a stored object. `done` runs once, later, and may run on a worker
    // thread (the caller only publishes the address there).
    virtual void GetDownloadUrlAsync(const std::string& path, UrlDone done) = 0;
};

// ---- The table -----------------------------------------------------------------------------

struct BackendServices {
    Dependencies* dependencies = nullptr;
    RemoteConfig* remoteConfig = nullptr;
    Analytics* analytics = nullptr;
    Messaging* messaging = nullptr;
    CloudStorage* storage = nullptr;
};

// No backend: the check answers "not configured", a fetch fails with an error, analytics drops
// everything, no message arrives, storage has no addresses. The world fills empty entries with
// these.
class NullDependencies : public Dependencies {
  public:
    void CheckAndFixAsync(Poster post, std::function<void(DependencyStatus)> done) override;
};
class NullRemoteConfig : public RemoteConfig {
  public:
    void SetDefaults(const std::vector<std::pair<std::string, ConfigValue>>& defaults) override;
    void FetchAsync(std::int64_t, Poster post, std::function<void(const FetchTask&)> done) override;
    ConfigInfo Info() const override { return info_; }
    bool Activate() override { return false; }
    std::vector<std::string> Keys() const override;
    std::string GetString(const std::string& key) const override;
    std::int64_t GetInt64(const std::string& key) const override;

  private:
    std::map<std::string, std::string> values_;
    ConfigInfo info_;
};
class NullAnalytics : public Analytics {
  public:
    void SetCollectionEnabled(bool) override {}
    void SetUserProperty(const std::string&, const std::string&) override {}
    void SetUserId(const std::string&) override {}
    void SetSessionTimeout(std::int64_t) override {}
    void LogEvent(const std::string&) override {}
    void LogEvent(const std::string&, const std::vector<Parameter>&) override {}
};
// Handlers attach and nothing ever arrives.
class NullMessaging : public Messaging {
  public:
    Subscription OnTokenReceived(TokenHandler) override { return {}; }
    Subscription OnMessageReceived(MessageHandler) override { return {}; }
};
class NullCloudStorage : public CloudStorage {
  public:
    void GetDownloadUrlAsync(const std::string&, UrlDone done) override {
        if (done) {
            done("", "no cloud storage");
        }
    }
};

// Decimal 64-bit integer, the whole text; none otherwise.
bool ParseInt64(const std::string& text, std::int64_t& out);

} // namespace kb::sdk
