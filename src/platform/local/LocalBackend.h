#pragma once
// The backend services on this machine (and, later, in the browser): the dependency answer from
// the settings, remote configuration over HTTP / file, analytics kept in the game's SQLite file
// and posted to a collector when one is set.
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/local/CurlHttp.h"
#include "platform/local/LocalMessaging.h"
#include "platform/local/LocalStorage.h"
#include "platform/sdk/BackendServices.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace kb {

// "Available" when a remote-configuration address is set (and the backend is not switched off),
// else a named unavailable status. The answer comes a few frames later, as an SDK's would.
class LocalDependencies : public sdk::Dependencies {
  public:
    static constexpr int kAnswerFrames = 3;
    LocalDependencies(bool switchedOff, bool configured)
        : switchedOff_(switchedOff), configured_(configured) {}
    void CheckAndFixAsync(sdk::Poster post,
                          std::function<void(sdk::DependencyStatus)> done) override;

  private:
    bool switchedOff_;
    bool configured_;
};

// Remote configuration from one address: the body is a JSON object of key → value (numbers,
// texts, booleans), kept as text. HTTP 429 throttles until its Retry-After (no request before
// then); other statuses, network errors and time-outs are errors; a body that is not a JSON
// object is invalid.
class LocalRemoteConfig : public sdk::RemoteConfig {
  public:
    // Without Retry-After a throttled fetch waits this long; a longer one is cut to a day.
    static constexpr std::int64_t kDefaultThrottleSeconds = 60;
    static constexpr std::int64_t kMaxThrottleSeconds = 24 * 3600;

    LocalRemoteConfig(std::string url, HttpClient& http, const Clock& clock)
        : url_(std::move(url)), http_(http), clock_(clock) {}

    void SetDefaults(const std::vector<std::pair<std::string, sdk::ConfigValue>>& d) override;
    void FetchAsync(std::int64_t cacheExpirationSeconds, sdk::Poster post,
                    std::function<void(const sdk::FetchTask&)> done) override;
    sdk::ConfigInfo Info() const override { return info_; }
    bool Activate() override;
    std::vector<std::string> Keys() const override;
    std::string GetString(const std::string& key) const override;
    std::int64_t GetInt64(const std::string& key) const override;

    // Requests that went out (the throttle lets none through before its end).
    int requestsSent() const { return requests_; }

  private:
    void Answer(const HttpResponse& r, const std::function<void(const sdk::FetchTask&)>& done);

    std::string url_;
    HttpClient& http_;
    const Clock& clock_;
    std::map<std::string, std::string> defaults_, active_;
    std::optional<std::map<std::string, std::string>> fetched_;
    sdk::ConfigInfo info_;
    int requests_ = 0;
};

// One analytics record as it is kept and shown.
struct AnalyticsRecord {
    std::string time; // local date-time
    std::string kind; // "event", "user_property", "user_id"
    std::string name;
    std::vector<sdk::Parameter> params;
};

// Analytics into the table `analytics_events` of an SQLite file. The main thread only queues a
// record; a worker writes it (retrying while the file is busy) and, when a collector is set, posts
// unsent records in batches of JSON, marking them sent only after a 2xx answer. A failed post is
// retried after `retrySeconds`; nothing is dropped.
class LocalAnalytics : public sdk::Analytics {
  public:
    struct Config {
        std::string databasePath;
        std::string collectorUrl; // empty: nothing is posted
        double retrySeconds = 5;
        HttpLimits limits;
        std::size_t batchSize = 100;
    };
    LocalAnalytics(Config config, const Clock& clock);
    ~LocalAnalytics() override;

    void SetCollectionEnabled(bool enabled) override { enabled_ = enabled; }
    void SetUserProperty(const std::string& name, const std::string& value) override;
    void SetUserId(const std::string& id) override;
    void SetSessionTimeout(std::int64_t seconds) override { sessionTimeout_ = seconds; }
    void LogEvent(const std::string& name) override { LogEvent(name, {}); }
    void LogEvent(const std::string& name, const std::vector<sdk::Parameter>& params) override;

    // Records logged since the previous call (main thread).
    std::vector<AnalyticsRecord> TakeRecent();
    std::int64_t sessionTimeout() const { return sessionTimeout_; }

    // Every kept record, oldest first, with whether it was sent; for `kelvblocks events`.
    struct Row {
        std::int64_t id;
        AnalyticsRecord record;
        bool sent;
    };
    static bool ReadAll(const std::string& databasePath, std::vector<Row>& rows,
                        std::string& error);

  private:
    void Queue(AnalyticsRecord r);
    void Work();
    bool WritePending(std::deque<AnalyticsRecord>& batch);
    void PostUnsent();
    bool OpenDb();

    Config config_;
    const Clock& clock_;
    bool enabled_ = false;
    std::int64_t sessionTimeout_ = 0;
    std::vector<AnalyticsRecord> recent_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AnalyticsRecord> queue_;
    std::atomic<bool> stop_{false};
    sqlite3* db_ = nullptr;
    std::thread worker_;
};

// The whole local backend, as the app builds it from the settings and the command line.
struct LocalBackendConfig {
    bool switchedOff = false;    // --backend unavailable
    std::string remoteConfigUrl; // empty: not configured
    std::string storageBaseUrl;  // where the cloud storage's objects are (http(s) or file)
    std::string analyticsDatabase;
    std::string collectorUrl;
    double collectorRetrySeconds = 5;
    // Push messages: on, with the data folder that holds the messages and the token (empty: a
    // token for this run only, no messages). Off in a page, which has no worker threads.
    bool messaging = true;
    std::string messagingFolder;
    HttpLimits limits; // of the remote configuration's requests and the storage's lookups
    // Of the game's own requests (the promotion's pictures): the same times, a larger body.
    std::size_t downloadMaxBytes = std::size_t{4} << 20;
    // The client the remote configuration asks through; none: one on libcurl of the backend's
    // own (a browser hands in its fetch client).
    HttpClient* http = nullptr;
};

class LocalBackend {
  public:
    LocalBackend(const LocalBackendConfig& config, const Clock& clock);
    ~LocalBackend();
    // Blocks until every request in flight (remote configuration, storage lookups, the game's
    // downloads) is answered and the messaging deliveries asked for are made.
    void WaitForAnswers();
    // Requests made and not answered yet, over all of the backend's clients.
    std::size_t RequestsInFlight();
    // The client for the game's own requests on this machine (libcurl, bounded by
    // downloadMaxBytes), or the one the config hands in; none without either.
    HttpClient* downloads() { return downloads_; }
    sdk::BackendServices services();
    LocalRemoteConfig& remoteConfig() { return *remote_; }
    LocalAnalytics* analytics() { return analytics_.get(); }
    // None when messaging is off.
    LocalMessaging* messaging() { return messaging_.get(); }
    const LocalBackendConfig& config() const { return config_; }

  private:
    LocalBackendConfig config_;
    std::unique_ptr<HttpClient> ownHttp_;
    [[maybe_unused]] CurlHttpClient* curl_ =
        nullptr; // ownHttp_ when it is libcurl's (none in a page)
    HttpClient* http_ = nullptr;
    NullHttpClient noHttp_;
    LocalDependencies deps_;
    std::unique_ptr<LocalRemoteConfig> remote_;
    std::unique_ptr<LocalAnalytics> analytics_;
    sdk::NullAnalytics noAnalytics_;
    [[maybe_unused]] sdk::NullCloudStorage noStorage_; // the browser's: no lookups there
#ifndef __EMSCRIPTEN__
    std::unique_ptr<LocalCloudStorage> storage_;
    std::unique_ptr<CurlHttpClient> ownDownloads_;
#endif
    HttpClient* downloads_ = nullptr;
    std::unique_ptr<LocalMessaging> messaging_;
    sdk::NullMessaging noMessaging_;
};

} // namespace kb
