#pragma once
// The backend services on this machine and in the browser: the dependency answer from the
// settings, remote configuration over HTTP / file, analytics kept in an SQLite file of their own
// and posted to a collector when one is set.
#include "engine/Clock.h"
#include "engine/Http.h"
#include "engine/sdk/BackendServices.h"
#include "local/AnswerDelay.h"
#include "local/CurlHttp.h"
#include "local/LocalMessaging.h"
#include "local/LocalStorage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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

// The analytics' SQLite file: the table `analytics_events`, each record with its id and whether
// it was sent. It knows no threads: each kind of analytics below uses it from one thread.
class AnalyticsFile {
  public:
    // How much the file keeps: of the events the collector took, the latest (for `kelvblocks
    // events`); of those not sent yet, the latest (a collector gone for good costs no more).
    struct Bounds {
        std::int64_t keptSent = 10'000;
        std::int64_t keptUnsent = 100'000;
        // The bounds are applied at the first write and after every this many records.
        std::int64_t every = 1'000;
    };
    explicit AnalyticsFile(std::string path) : path_(std::move(path)) {}
    AnalyticsFile(std::string path, Bounds bounds) : path_(std::move(path)), bounds_(bounds) {}
    ~AnalyticsFile();
    AnalyticsFile(const AnalyticsFile&) = delete;
    AnalyticsFile& operator=(const AnalyticsFile&) = delete;

    // Writes the records in one transaction and empties `batch`; false (the batch kept) when
    // the file cannot be written now.
    bool Write(std::deque<AnalyticsRecord>& batch);
    // The oldest unsent records, at most `limit`, as the collector's body
    // (`{"events": [{"id", "time", "kind", "name", "params"}, …]}`), with the first and last id.
    struct Batch {
        std::string body;
        std::int64_t first = 0, last = 0;
    };
    // None: nothing is unsent (or the file cannot be read).
    // `install` (when not empty) goes along as the batch's "install".
    std::optional<Batch> Unsent(std::size_t limit, const std::string& install = {});
    bool MarkSent(std::int64_t first, std::int64_t last);
    // Folds the write-ahead log back into the file, which then holds everything alone.
    void Fold();

  private:
    bool Open();
    // Deletes what is beyond the bounds; one line counts unsent events that went.
    void Bound();
    std::string path_;
    Bounds bounds_;
    sqlite3* db_ = nullptr;
    bool reported_ = false;        // a file that cannot be opened is told once
    std::int64_t sinceBound_ = -1; // records written since the bounds were applied; -1: never
};

// Analytics kept in the analytics file and, when a collector is set, posted to it in batches of
// JSON, each batch marked sent only after a 2xx answer. A failed post is retried after
// `retrySeconds`; nothing is dropped. Two kinds keep and post them: on a worker thread of their
// own (`ThreadedAnalytics`), or on the main thread for a program that has no threads
// (`MainThreadAnalytics`).
class LocalAnalytics : public sdk::Analytics {
  public:
    struct Config {
        std::string databasePath;
        std::string collectorUrl; // empty: nothing is posted
        std::string installId;    // in each batch and its X-Install-Id header; empty: neither
        double retrySeconds = 5;
        HttpLimits limits;
        std::size_t batchSize = 100;
    };
    LocalAnalytics(Config config, const Clock& clock) : config_(std::move(config)), clock_(clock) {}

    void SetCollectionEnabled(bool enabled) override { enabled_ = enabled; }
    void SetUserProperty(const std::string& name, const std::string& value) override;
    void SetUserId(const std::string& id) override;
    void SetSessionTimeout(std::int64_t seconds) override { sessionTimeout_ = seconds; }
    void LogEvent(const std::string& name) override { LogEvent(name, {}); }
    void LogEvent(const std::string& name, const std::vector<sdk::Parameter>& params) override;

    // Once a frame on the main thread (the main-thread kind writes what could not be written
    // and posts from here; the threaded kind needs nothing).
    virtual void Step() {}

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

  protected:
    virtual void Keep(AnalyticsRecord r) = 0;

    Config config_;
    const Clock& clock_;

  private:
    bool enabled_ = false;
    std::int64_t sessionTimeout_ = 0;
    std::vector<AnalyticsRecord> recent_;
};

// The main thread only queues a record; a worker writes it (retrying while the file is busy)
// and posts with blocking transfers of its own.
class ThreadedAnalytics final : public LocalAnalytics {
  public:
    ThreadedAnalytics(Config config, const Clock& clock);
    ~ThreadedAnalytics() override;

  private:
    void Keep(AnalyticsRecord r) override;
    void Work();
    void PostUnsent();

    AnalyticsFile file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AnalyticsRecord> queue_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// Everything on the main thread, for a program without threads (a browser page): a record is
// written in the call that logs it, and `Step` posts the unsent ones through an `HttpClient`,
// one batch at a time, the answer coming back through `post`. `onCommitted` runs after every
// change to the file (a page copies it to its lasting storage then).
class MainThreadAnalytics final : public LocalAnalytics {
  public:
    MainThreadAnalytics(Config config, const Clock& clock, HttpClient& http,
                        HttpClient::Poster post, std::function<void()> onCommitted);
    void Step() override;
    // A batch is out and not yet answered.
    bool posting() const { return posting_; }

  private:
    void Keep(AnalyticsRecord r) override;
    bool WritePending();
    void Committed();
    void Answered(const HttpResponse& r, std::int64_t first, std::int64_t last);

    AnalyticsFile file_;
    HttpClient& http_;
    HttpClient::Poster post_;
    std::function<void()> onCommitted_;
    std::deque<AnalyticsRecord> pending_;
    bool unsent_ = false;
    bool posting_ = false;
    std::chrono::steady_clock::time_point nextPost_{};
    // An answer that arrives after the analytics are gone finds this expired and is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The whole local backend, as the app builds it from the settings and the command line.
struct LocalBackendConfig {
    bool switchedOff = false;    // --backend unavailable
    std::string remoteConfigUrl; // empty: not configured
    std::string storageBaseUrl;  // where the cloud storage's objects are (http(s) or file)
    std::string analyticsDatabase;
    std::string collectorUrl;
    double collectorRetrySeconds = 5;
    // The install's id for the studio's server (the collector and the push server hear it).
    std::string installId;
    // The push server's long poll (LocalMessaging); empty: messages through the folder alone.
    std::string pushUrl;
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
    // Analytics kept and posted on the main thread (through `http`, stepped by
    // LocalBackend::Step), for a program that cannot start their worker; `analyticsCommitted`
    // runs after each change to their file.
    bool analyticsOnMainThread = false;
    std::function<void()> analyticsCommitted;
    // Scripted sessions: every client's answers (remote configuration, lookups, downloads,
    // analytics posts) held back in game time as this says. None: answers as they come.
    AnswerDelay* answerDelay = nullptr;
    // Push messages from the push server alone, asked through `pushHttp` and stepped by
    // LocalBackend::Step, for a program without threads; `messaging` is then ignored.
    HttpClient* pushHttp = nullptr;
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
    // Once a frame on the main thread: the answers the main-thread analytics are waiting for,
    // then their writing and posting.
    void Step();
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
    // Answers for the main-thread analytics, whichever thread the client answers on; run by Step.
    struct MainQueue {
        std::mutex mutex;
        std::vector<std::function<void()>> jobs;
    };
    std::shared_ptr<MainQueue> mainQueue_ = std::make_shared<MainQueue>();
    std::unique_ptr<LocalAnalytics> analytics_;
    sdk::NullAnalytics noAnalytics_;
    [[maybe_unused]] sdk::NullCloudStorage noStorage_; // the browser's: no lookups there
#ifndef __EMSCRIPTEN__
    std::unique_ptr<LocalCloudStorage> storage_;
    std::unique_ptr<CurlHttpClient> ownDownloads_;
#endif
    HttpClient* downloads_ = nullptr;
    std::unique_ptr<DelayedHttpClient> delayedHttp_, delayedDownloads_;
    std::unique_ptr<DelayedCloudStorage> delayedStorage_;
    std::unique_ptr<LocalMessaging> messaging_;
    std::unique_ptr<MainThreadMessaging> mainMessaging_;
    sdk::NullMessaging noMessaging_;
};

} // namespace kb
