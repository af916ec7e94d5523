/*
 * Answers an app's calls for a dependency check, remote configuration and analytics on the local
 * machine, and wires these together with storage and messaging. Remote values travel from an HTTP
 * answer into a fetched set that readers see only after activation, with the defaults beneath it.
 * Analytics records go to a SQLite file first and are posted to a collector in batches from there,
 * either by a worker thread or by the main thread's Step. Replies queued for the main thread run
 * only when the backend's Step is called, so it has to be called regularly.
 */
#include "local/LocalBackend.h"

#include "engine/BoundedJson.h"
#include "engine/DataFiles.h"
#include "engine/Log.h"

#include <chrono>
#ifdef __EMSCRIPTEN__
#include <ctime>
#else
#include <curl/curl.h>
#endif
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdexcept>

namespace kb {

namespace {
// An HTTP date (Retry-After) as Unix seconds, -1 when it is none.
time_t HttpDate(const std::string& text) {
#ifdef __EMSCRIPTEN__
    // A page has no libcurl; servers send the one preferred form, "Sun, 06 Nov 1994 08:49:37 GMT".
    std::tm tm{};
    // strptime gives null on a mismatch, otherwise the first character it did not use, so text
    // after "GMT" makes the value no date. timegm reads the fields as UTC, where mktime would
    // apply the local time zone.
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return end && *end == '\0' ? timegm(&tm) : -1;
#else
    // curl_getdate itself returns -1 for text it cannot read as a date.
    return curl_getdate(text.c_str(), nullptr);
#endif
}
} // namespace

// ---- Dependencies ----------------------------------------------------------------------------

namespace {
// Counts down by posting itself again. With frames = 2 it posts a job that calls it with 1, which
// posts a job that calls it with 0, and that one runs fn. With 0 or less at the start, fn runs
// inside the caller's own call.
void AnswerLater(sdk::Poster post, int frames, std::function<void()> fn) {
    if (frames <= 0) {
        fn();
        return;
    }
    // Each hop through the main-thread queue is one frame.
    post([post, frames, fn = std::move(fn)]() mutable {
        // The lambda is mutable so that fn can be moved onward at each hop; each posted job is
        // therefore good for one run.
        AnswerLater(post, frames - 1, std::move(fn));
    });
}
} // namespace

// The status is settled at the time of the call, not when the answer arrives. Being switched off
// takes precedence over being configured. Without a poster or a callback nothing happens and no
// answer comes.
void LocalDependencies::CheckAndFixAsync(sdk::Poster post,
                                         std::function<void(sdk::DependencyStatus)> done) {
    if (!post || !done) {
        return;
    }
    const sdk::DependencyStatus status = switchedOff_ ? sdk::DependencyStatus::UnavailableDisabled
                                         : configured_
                                             ? sdk::DependencyStatus::Available
                                             : sdk::DependencyStatus::UnavailableNotConfigured;
    // The job holds the callback and the status by value and not this object, so the answer does
    // not depend on the object's lifetime.
    AnswerLater(post, kAnswerFrames, [done = std::move(done), status] { done(status); });
}

// ---- Remote configuration --------------------------------------------------------------------

void LocalRemoteConfig::SetDefaults(
    const std::vector<std::pair<std::string, sdk::ConfigValue>>& d) {
    // A new set replaces the former one whole; if a key occurs twice in d, the later entry wins.
    defaults_.clear();
    for (const auto& [k, v] : d) {
        defaults_[k] = sdk::ConfigValueText(v);
    }
}

// Either refuses at once while throttled or sends a request whose reply goes to Answer. The first
// argument is ignored, so a call outside the throttle sends a request however recent the last
// fetch was.
void LocalRemoteConfig::FetchAsync(std::int64_t, sdk::Poster post,
                                   std::function<void(const sdk::FetchTask&)> done) {
    if (!post || !done) {
        return;
    }
    const std::int64_t now = clock_.UnixSeconds();
    // The end time itself is no longer throttled: with an end of 1000, a call at 999 is refused
    // and one at 1000 goes out.
    if (info_.throttledEndTime > now) {
        info_.lastFetchStatus = sdk::LastFetchStatus::Failure;
        info_.lastFetchFailureReason = sdk::FetchFailureReason::Throttled;
        // The refusal goes through the poster like a real answer, and requests_ stays as it was
        // because nothing was sent.
        post([done = std::move(done)] { done(sdk::FetchTask{false, true, false}); });
        return;
    }
    info_.lastFetchStatus = sdk::LastFetchStatus::Pending;
    ++requests_;
    // The reply handler uses this object, so the client must be finished with its answers before
    // the object goes.
    http_.Get(url_, std::move(post),
              [this, done = std::move(done)](const HttpResponse& r) { Answer(r, done); });
}

// Tests the reply in order: throttled, failed, not a JSON object, good. Each path calls done once,
// and only the good one replaces fetched_, so a failed fetch leaves an earlier set that awaits
// activation in place.
void LocalRemoteConfig::Answer(const HttpResponse& r,
                               const std::function<void(const sdk::FetchTask&)>& done) {
    auto fail = [&](sdk::FetchFailureReason why) {
        info_.lastFetchStatus = sdk::LastFetchStatus::Failure;
        info_.lastFetchFailureReason = why;
        done(sdk::FetchTask{false, true, false});
    };
    if (r.status == 429) {
        // This wait stands when the header is missing or is neither a count of seconds nor a date.
        std::int64_t wait = kDefaultThrottleSeconds;
        const std::int64_t now = clock_.UnixSeconds();
        if (auto it = r.headers.find("retry-after"); it != r.headers.end()) {
            std::int64_t seconds = 0;
            if (sdk::ParseInt64(it->second, seconds) && seconds >= 0) {
                // Retry-After comes in two forms. At now = 1000, "120" gives an end of 1120, and a
                // date that equals 1300 gives a wait of 300 and an end of 1300. A date in the past
                // gives a wait of 0, so the next fetch may go out at once.
                wait = seconds;
            } else if (const time_t at = HttpDate(it->second); at != -1) {
                wait = std::max<std::int64_t>(0, static_cast<std::int64_t>(at) - now);
            }
        }
        // The cap keeps a server from locking fetches out for ages, and being applied before the
        // addition it also keeps a huge header value from overflowing the sum.
        info_.throttledEndTime = now + std::min(wait, kMaxThrottleSeconds);
        fail(sdk::FetchFailureReason::Throttled);
        return;
    }
    if (!r.ok()) {
        // An error text means the transfer itself failed; without one the server did answer, and
        // its status is what there is to report.
        if (!r.error.empty()) {
            Log::Write("remote configuration: " + url_ + ": " + r.error);
        } else {
            Log::Write("remote configuration: " + url_ + ": HTTP " + std::to_string(r.status));
        }
        fail(sdk::FetchFailureReason::Error);
        return;
    }
    const JsonReading reading = ReadJson(r.body, true);
    const nlohmann::json& j = reading.value;
    // One test catches both broken JSON and valid JSON of another kind, such as an array;
    // reading.error only decides which of the two the log names.
    if (!j.is_object()) {
        fail(sdk::FetchFailureReason::Invalid);
        Log::Write("remote configuration: " + url_ + ": " +
                   (reading.error.empty() ? std::string("the answer is not a JSON object")
                                          : "not valid JSON: " + reading.error) +
                   "; the defaults stand");
        return;
    }
    for (const std::string& number : reading.outOfRange) {
        // The number is cut to 40 characters because a JSON number may run to any length.
        Log::Write("remote configuration: " + url_ + ": the number " + number.substr(0, 40) +
                   " is out of range; its key keeps its default");
    }
    std::map<std::string, std::string> values;
    for (const auto& [k, v] : j.items()) {
        // A null is left out of the map, so reading that key falls through to its default and does
        // not yield the text "null".
        if (v.is_null()) {
            continue;
        }
        // Strings are stored as they are, since dump would put quotes around them. Other values
        // keep their JSON text: true becomes "true", 5 becomes "5" and a nested object becomes its
        // compact JSON.
        values[k] = v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Readers do not see these values yet; Activate moves them over. A set fetched earlier and
    // never activated is replaced.
    fetched_ = std::move(values);
    info_.lastFetchStatus = sdk::LastFetchStatus::Success;
    info_.lastFetchFailureReason = sdk::FetchFailureReason::None;
    info_.fetchTime = clock_.UnixSeconds();
    done(sdk::FetchTask{false, false, true});
}

// Returns true once per fetched set. The active set is replaced, not merged, so a key missing from
// the new set goes back to its default.
bool LocalRemoteConfig::Activate() {
    if (!fetched_) {
        return false;
    }
    active_ = std::move(*fetched_);
    // Moving out of an optional does not empty it. Without the reset a second call would return
    // true again and install the moved-from map.
    fetched_.reset();
    return true;
}

std::vector<std::string> LocalRemoteConfig::Keys() const {
    // The map serves as a sorted set: a key that has both a default and an active value is listed
    // once, and the keys come out in order.
    std::map<std::string, bool> all;
    for (const auto& kv : defaults_) {
        all[kv.first] = true;
    }
    for (const auto& kv : active_) {
        all[kv.first] = true;
    }
    std::vector<std::string> keys;
    for (const auto& kv : all) {
        keys.push_back(kv.first);
    }
    return keys;
}

// An active value hides the default of the same key, even when the active value is an empty
// string. An unknown key gives an empty string.
std::string LocalRemoteConfig::GetString(const std::string& key) const {
    if (auto it = active_.find(key); it != active_.end()) {
        return it->second;
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return {};
}

// Text that does not parse as an integer gives 0, so a caller cannot tell it from a stored 0.
std::int64_t LocalRemoteConfig::GetInt64(const std::string& key) const {
    std::int64_t v = 0;
    return sdk::ParseInt64(GetString(key), v) ? v : 0;
}

// ---- Analytics -------------------------------------------------------------------------------

namespace {

// AUTOINCREMENT keeps SQLite from giving out the id of a deleted row again, so a higher id is a
// later record and a collector can recognise repeats by id. IF NOT EXISTS lets the statement run
// on a file that already has the table.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS analytics_events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "time TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, params TEXT NOT NULL, "
    "sent INTEGER NOT NULL DEFAULT 0);";

// Writes pairs in an array, such as [["level",3],["mode","easy"]], and not an object, so the order
// of the parameters and any repeated names survive.
nlohmann::ordered_json ParamsJson(const std::vector<sdk::Parameter>& params) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& [name, value] : params) {
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            a.push_back({name, *i});
        } else {
            a.push_back({name, std::get<std::string>(value)});
        }
    }
    return a;
}

// The reverse of ParamsJson, forgiving about what it finds: an entry that is not a pair with a
// name in front, or whose value is neither an integer nor a string (3.5, say), is skipped and the
// rest are kept.
std::vector<sdk::Parameter> ParamsFrom(const nlohmann::json& a) {
    std::vector<sdk::Parameter> params;
    if (!a.is_array()) {
        return params;
    }
    for (const auto& p : a) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_string()) {
            continue;
        }
        if (p[1].is_number_integer()) {
            params.emplace_back(p[0].get<std::string>(), p[1].get<std::int64_t>());
        } else if (p[1].is_string()) {
            params.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
        }
    }
    return params;
}

// An SQL NULL gives an empty string. The byte count is asked for after the text, so it is the
// length of the UTF-8 form, and a zero byte inside the text does not cut it short.
std::string ColumnText(sqlite3_stmt* s, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : "";
}

} // namespace

// ---- The analytics file ----

AnalyticsFile::~AnalyticsFile() {
    if (db_) {
        sqlite3_close_v2(db_);
    }
}

// Opens on first use. While opening fails, each later call tries again, but only the first failure
// is logged.
bool AnalyticsFile::Open() {
    if (db_) {
        return true;
    }
    // A reader (`kelvblocks events`) may hold the file for a moment; the writer waits that out.
    std::string error;
    db_ = OpenDataFile(path_, kSchema, "the analytics file", 500, error);
    if (!db_ && !reported_) {
        reported_ = true;
        Log::Write("analytics: " + error);
    }
    return db_ != nullptr;
}

// Writes the batch in one transaction, all or nothing. The batch is emptied only after the commit,
// so on false the caller still holds every record and can retry without creating duplicates. An
// empty batch succeeds without touching the file.
bool AnalyticsFile::Write(std::deque<AnalyticsRecord>& batch) {
    if (batch.empty()) {
        return true;
    }
    // IMMEDIATE takes the write lock at the start, so a file held by another writer shows up here
    // and not halfway through the inserts.
    if (!Open() || sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_,
                       "INSERT INTO analytics_events (time, kind, name, params) "
                       "VALUES (?1, ?2, ?3, ?4);",
                       -1, &st, nullptr);
    // A failed prepare leaves st null; the loop then stops at once, and the transaction is rolled
    // back below.
    bool ok = st != nullptr;
    for (const auto& r : batch) {
        if (!ok) {
            break;
        }
        const std::string params = ParamsJson(r.params).dump();
        // SQLITE_TRANSIENT makes SQLite copy the text. The params string ends with each pass of
        // the loop, while a reset statement keeps its bindings.
        sqlite3_bind_text(st, 1, r.time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, r.kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, params.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (!ok || sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Ends the transaction also after a failed commit; left open, it would make the next BEGIN
        // on this connection fail.
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    const auto written = static_cast<std::int64_t>(batch.size());
    batch.clear();
    // A negative count trims after this very commit; otherwise the rows written since the last
    // trim add up. With every = 1000 and batches of 400 the sum goes 400, 800, 1200, and the third
    // batch sets off the trim. This comes after the commit, so a failed trim cannot undo the
    // batch.
    if (sinceBound_ < 0 || (sinceBound_ += written) >= bounds_.every) {
        Bound();
    }
    return true;
}

namespace {
// The id at and below which rows of one kind are beyond the latest `keep` of them; 0: none.
std::int64_t BeyondLatest(sqlite3* db, int sent, std::int64_t keep) {
    sqlite3_stmt* st = nullptr;
    std::int64_t id = 0;
    // Skips the newest `keep` rows of the kind and takes the next one. With ids 1 to 10 and keep =
    // 3 it passes over 10, 9 and 8 and returns 7. Counting rows and not subtracting ids keeps this
    // right when the ids have gaps.
    if (sqlite3_prepare_v2(db,
                           "SELECT id FROM analytics_events WHERE sent = ?1 ORDER BY id DESC "
                           "LIMIT 1 OFFSET ?2;",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, sent);
        sqlite3_bind_int64(st, 2, keep);
        if (sqlite3_step(st) == SQLITE_ROW) {
            id = sqlite3_column_int64(st, 0);
        }
    }
    sqlite3_finalize(st);
    return id;
}

// Deletes the rows of one kind at and below `id`; how many went, -1 when it failed.
int DeleteUpTo(sqlite3* db, int sent, std::int64_t id) {
    sqlite3_stmt* st = nullptr;
    int gone = -1;
    // Sent and unsent rows share one id sequence, so the test on sent is what spares older rows of
    // the other kind.
    if (sqlite3_prepare_v2(db, "DELETE FROM analytics_events WHERE sent = ?1 AND id <= ?2;", -1,
                           &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, sent);
        sqlite3_bind_int64(st, 2, id);
        if (sqlite3_step(st) == SQLITE_DONE) {
            gone = sqlite3_changes(db);
        }
    }
    sqlite3_finalize(st);
    return gone;
}
} // namespace

// Sent rows go silently, as the collector has them; deleting unsent rows loses data, so that is
// logged. The count restarts first, so a deletion that fails is tried again only after another
// round of writes.
void AnalyticsFile::Bound() {
    sinceBound_ = 0;
    if (const std::int64_t id = BeyondLatest(db_, 1, bounds_.keptSent); id > 0) {
        DeleteUpTo(db_, 1, id);
    }
    if (const std::int64_t id = BeyondLatest(db_, 0, bounds_.keptUnsent); id > 0) {
        if (const int gone = DeleteUpTo(db_, 0, id); gone > 0) {
            Log::Write("analytics: " + std::to_string(gone) +
                       " unsent events deleted, the oldest, to keep the latest " +
                       std::to_string(bounds_.keptUnsent));
        }
    }
}

// Builds the JSON body for the oldest unsent rows, at most limit of them, and notes their first
// and last id for MarkSent. No value is returned both when nothing is waiting and when the file
// cannot be opened or queried.
std::optional<AnalyticsFile::Batch> AnalyticsFile::Unsent(std::size_t limit,
                                                          const std::string& install) {
    if (!Open()) {
        return std::nullopt;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT id, time, kind, name, params FROM analytics_events "
                           "WHERE sent = 0 ORDER BY id LIMIT ?1;",
                           -1, &st, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(limit));
    auto events = nlohmann::ordered_json::array();
    Batch b;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(st, 0);
        // Row ids start at 1, so 0 means that no row has been seen yet. The rows come in ascending
        // order, which makes the latest one read the last.
        b.first = b.first ? b.first : id;
        b.last = id;
        nlohmann::ordered_json e;
        e["id"] = id;
        e["time"] = ColumnText(st, 1);
        e["kind"] = ColumnText(st, 2);
        e["name"] = ColumnText(st, 3);
        // The stored text is parsed and rebuilt, so the body carries a real array and not a quoted
        // string, and damaged entries are dropped.
        e["params"] = ParamsJson(ParamsFrom(ReadJson(ColumnText(st, 4)).value));
        events.push_back(std::move(e));
    }
    sqlite3_finalize(st);
    if (events.empty()) {
        return std::nullopt;
    }
    nlohmann::ordered_json body;
    if (!install.empty()) {
        body["install"] = install;
    }
    body["events"] = std::move(events);
    b.body = body.dump();
    return b;
}

// Two ids are enough to name a batch: Unsent takes unsent rows in id order without leaving any
// out, and rows added since have higher ids. Rows trimmed in the meantime simply match nothing,
// and the call still succeeds.
bool AnalyticsFile::MarkSent(std::int64_t first, std::int64_t last) {
    if (!Open()) {
        return false;
    }
    sqlite3_stmt* up = nullptr;
    sqlite3_prepare_v2(db_,
                       "UPDATE analytics_events SET sent = 1 WHERE sent = 0 AND id BETWEEN "
                       "?1 AND ?2;",
                       -1, &up, nullptr);
    sqlite3_bind_int64(up, 1, first);
    sqlite3_bind_int64(up, 2, last);
    // A failed prepare leaves up null; the binds above then only return an error, and the test
    // here turns it into false.
    const bool marked = up && sqlite3_step(up) == SQLITE_DONE;
    sqlite3_finalize(up);
    return marked;
}

void AnalyticsFile::Fold() {
    if (db_) {
        // Moves the write-ahead log into the main file and cuts the log to zero length. The result
        // is ignored: if a reader prevents it, the records stay in the log and remain readable
        // there.
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    }
}

// ---- What both kinds share ----

void LocalAnalytics::SetUserProperty(const std::string& name, const std::string& value) {
    // Goes to Keep whatever enabled_ says, and unlike an event it is not added to recent_.
    Keep({LocalDateTimeText(clock_.UnixSeconds()), "user_property", name, {{"value", value}}});
}

void LocalAnalytics::SetUserId(const std::string& id) {
    Keep({LocalDateTimeText(clock_.UnixSeconds()), "user_id", "user_id", {{"value", id}}});
}

// While disabled an event is dropped altogether. Otherwise it is kept twice, in recent_ for
// TakeRecent and through Keep for the file.
void LocalAnalytics::LogEvent(const std::string& name, const std::vector<sdk::Parameter>& params) {
    if (!enabled_) {
        return;
    }
    AnalyticsRecord r{LocalDateTimeText(clock_.UnixSeconds()), "event", name, params};
    recent_.push_back(r);
    Keep(std::move(r));
}

// The swap leaves recent_ empty, so each event is handed out once. recent_ has no lock, so this
// and LogEvent belong on the same thread.
std::vector<AnalyticsRecord> LocalAnalytics::TakeRecent() {
    std::vector<AnalyticsRecord> out;
    out.swap(recent_);
    return out;
}

// ---- On a worker thread ----

ThreadedAnalytics::ThreadedAnalytics(Config config, const Clock& clock)
    : LocalAnalytics(std::move(config), clock), file_(config_.databasePath) {
    // Started in the body and not in the initialiser list, so that the mutex, the queue and the
    // file exist before Work uses them.
    worker_ = std::thread([this] { Work(); });
}

// Setting stop_ under the mutex keeps the worker from missing it between testing its condition and
// falling asleep. The join then waits for the worker's last attempts to write.
ThreadedAnalytics::~ThreadedAnalytics() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Only queues the record, so the caller never waits for the disk; Work does the writing.
void ThreadedAnalytics::Keep(AnalyticsRecord r) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(r));
    }
    wake_.notify_one();
}

void ThreadedAnalytics::PostUnsent() {
    if (config_.collectorUrl.empty()) {
        return;
    }
    // Each batch has to be marked before the next is read, or Unsent would return the same rows
    // for ever. A failure leaves by exception, and Work sets the time of the next try.
    while (const auto batch = file_.Unsent(config_.batchSize, config_.installId)) {
#ifdef __EMSCRIPTEN__
        // A page has no blocking transfers (it keeps its analytics on the main thread).
        HttpResponse r;
        r.error = "no blocking transfers in a browser";
#else
        HttpRequest request{config_.collectorUrl, "POST", batch->body, "application/json", {}};
        if (!config_.installId.empty()) {
            request.headers.push_back("X-Install-Id: " + config_.installId); // hex digits alone
        }
        // This blocks the worker, so records logged meanwhile wait in queue_. stop_ is passed
        // along so that the transfer can notice a shutdown.
        const HttpResponse r = HttpTransfer(request, config_.limits, &stop_);
#endif
        if (!r.ok()) {
            throw std::runtime_error(r.error.empty() ? "HTTP " + std::to_string(r.status)
                                                     : r.error);
        }
        if (!file_.MarkSent(batch->first, batch->last)) {
            // Not marked: the batch is sent again later (a collector sees ids, so a repeat is
            // recognisable), never lost.
            throw std::runtime_error("could not mark the batch sent");
        }
    }
}

// Each round sleeps until there is something to do, takes the queue over under the lock, then
// writes and posts without the lock, so that logging is not held up by the disk or the network.
void ThreadedAnalytics::Work() {
    using clock = std::chrono::steady_clock;
    // Only this thread touches pending. Records stay in it until a write commits, so a failed
    // write loses none.
    std::deque<AnalyticsRecord> pending;
    auto nextPost = clock::now();
    bool unsent = !config_.collectorUrl.empty(); // earlier runs may have left some
    for (;;) {
        std::uint64_t taken = 0;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto now = clock::now();
            auto until = now + std::chrono::hours(1);
            if (!pending.empty()) {
                until = now + std::chrono::milliseconds(250); // a write that failed: again soon
            } else if (unsent) {
                // Sleeps until the next post is due, say 30 seconds after a failure, unless a
                // record or the stop comes first. If the time has already passed, it waits a
                // single millisecond.
                until = std::max(nextPost, now + std::chrono::milliseconds(1));
            }
            // The condition is also tested before sleeping, so records queued while the worker was
            // writing or posting are picked up at once even though their notification has passed.
            wake_.wait_until(lock, until, [&] { return stop_ || !queue_.empty(); });
            stopping = stop_;
            while (!queue_.empty()) {
                pending.push_back(std::move(queue_.front()));
                queue_.pop_front();
                ++taken;
            }
        }
        // With nothing pending this returns true, so a round that woke only to post gets past the
        // test of wrote below.
        const bool wrote = file_.Write(pending);
        if (taken && !config_.collectorUrl.empty()) {
            unsent = true;
        }
        // Nothing is posted while stopping, so shutdown does not wait for the collector; the rows
        // stay unsent in the file for a later run.
        if (!stopping && wrote && unsent && clock::now() >= nextPost) {
            try {
                PostUnsent();
                unsent = false;
            } catch (const std::exception&) {
                // unsent stays true, so the batches not yet marked are tried again. A retrySeconds
                // of 1.5 gives 1500 milliseconds.
                nextPost = clock::now() + std::chrono::milliseconds(
                                              static_cast<long>(config_.retrySeconds * 1000));
            }
        }
        if (stopping) {
            // Last chance to keep what was logged: a few tries while a reader lets go.
            for (int i = 0; i < 20 && !file_.Write(pending); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            return;
        }
    }
}

// ---- On the main thread ----

MainThreadAnalytics::MainThreadAnalytics(Config config, const Clock& clock, HttpClient& http,
                                         HttpClient::Poster post, std::function<void()> onCommitted)
    : LocalAnalytics(std::move(config), clock), file_(config_.databasePath), http_(http),
      post_(std::move(post)), onCommitted_(std::move(onCommitted)),
      unsent_(!config_.collectorUrl.empty()) {} // earlier runs may have left some

// Writes on the spot, on the caller's thread. The result can be ignored because a failed record
// stays in pending_ and Step tries again.
void MainThreadAnalytics::Keep(AnalyticsRecord r) {
    pending_.push_back(std::move(r));
    WritePending();
}

// True means that nothing is left waiting in memory, which includes having had nothing to write.
bool MainThreadAnalytics::WritePending() {
    if (pending_.empty()) {
        return true;
    }
    if (!file_.Write(pending_)) {
        return false; // kept for the next step
    }
    unsent_ = !config_.collectorUrl.empty();
    Committed();
    return true;
}

// Runs after new records are committed and after a batch is marked sent, so the copy handed on has
// both.
void MainThreadAnalytics::Committed() {
    // What is handed on is copied file by file (a page copies whole files to IndexedDB): the
    // file alone holds every record then, and no log that grows to megabytes is copied again
    // after every event.
    file_.Fold();
    if (onCommitted_) {
        onCommitted_();
    }
}

void MainThreadAnalytics::Step() {
    // A frame's records go out together: the post waits for the step after they were logged.
    const bool wrote = WritePending();
    // posting_ allows one batch in flight at a time. Rows are marked only when the answer comes,
    // so a second post before that would send the same rows again.
    if (!wrote || !unsent_ || posting_ || std::chrono::steady_clock::now() < nextPost_) {
        return;
    }
    const auto batch = file_.Unsent(config_.batchSize, config_.installId);
    if (!batch) {
        unsent_ = false;
        return;
    }
    // Set before the call, so that an answer arriving during it is not overwritten and posting_
    // left true for good.
    posting_ = true;
    const std::int64_t first = batch->first, last = batch->last;
    // The answer may come after this object is gone. The weak pointer has then expired and the
    // answer is dropped before any member is touched.
    http_.PostBody(config_.collectorUrl, batch->body, "application/json", post_,
                   [this, alive = std::weak_ptr<bool>(alive_), first, last](const HttpResponse& r) {
                       if (!alive.expired()) {
                           Answered(r, first, last);
                       }
                   });
}

// Frees the way for the next post in either case. Success leaves nextPost_ alone, so the next
// batch can follow on the next step; a failure moves it retrySeconds ahead.
void MainThreadAnalytics::Answered(const HttpResponse& r, std::int64_t first, std::int64_t last) {
    posting_ = false;
    if (r.ok() && file_.MarkSent(first, last)) {
        Committed();
        return; // the next step posts the next batch, if there is one
    }
    // Not sent, or not marked: the batch goes again later (a collector sees ids, so a repeat
    // is recognisable), never lost.
    nextPost_ = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long>(config_.retrySeconds * 1000));
}

// Reads through a connection of its own, opened read-only, so it neither creates nor changes the
// file. Rows are appended to whatever the caller's vector already holds.
bool LocalAnalytics::ReadAll(const std::string& databasePath, std::vector<Row>& rows,
                             std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It carries the message
        // and still has to be closed; it is null only when memory ran out.
        error = "cannot open " + databasePath + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return false;
    }
    // A writer may hold the file for a moment; reading waits up to 2 seconds for it.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, time, kind, name, params, sent FROM analytics_events "
                           "ORDER BY id;",
                           -1, &st, nullptr) != SQLITE_OK) {
        // No table yet: nothing was ever logged. Anything else is a file that cannot be read.
        const std::string message = sqlite3_errmsg(db);
        // The message was copied before this because its text belongs to the connection being
        // closed.
        sqlite3_close_v2(db);
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (message.rfind("no such table", 0) == 0) {
            return true;
        }
        error = "cannot read " + databasePath + ": " + message;
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(st, 0);
        row.record.time = ColumnText(st, 1);
        row.record.kind = ColumnText(st, 2);
        row.record.name = ColumnText(st, 3);
        row.record.params = ParamsFrom(ReadJson(ColumnText(st, 4)).value);
        row.sent = sqlite3_column_int(st, 5) != 0;
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return true;
}

// ---- The whole backend -----------------------------------------------------------------------

LocalBackend::LocalBackend(const LocalBackendConfig& config, const Clock& clock)
    : config_(config), http_(config.http),
      deps_(config.switchedOff, !config.remoteConfigUrl.empty()) {
#ifndef __EMSCRIPTEN__
    // A client given in the configuration comes first, then one made here, and last noHttp_, so
    // http_ is never null after this. curl_ is set only for the client made here, which is the one
    // that can be waited for.
    if (!http_) {
        auto curl = std::make_unique<CurlHttpClient>(config.limits);
        curl_ = curl.get();
        http_ = curl_;
        ownHttp_ = std::move(curl);
    }
#endif
    if (!http_) {
        http_ = &noHttp_;
    }
    // Taken from the configuration and not from http_: null here means that no client was given,
    // and one with its own, separate body limit is then made below.
    downloads_ = config.http;
#ifndef __EMSCRIPTEN__
    storage_ = std::make_unique<LocalCloudStorage>(config.storageBaseUrl, config.limits);
    if (!downloads_) {
        HttpLimits limits = config.limits;
        limits.maxBodyBytes = config.downloadMaxBytes;
        ownDownloads_ = std::make_unique<CurlHttpClient>(limits);
        downloads_ = ownDownloads_.get();
    }
#endif
    // The wrapping has to come after the clients are chosen and before remote_ and the analytics
    // are built, because those take *http_ as it is then. curl_ and ownDownloads_ still point to
    // the inner clients, so waiting and counting look at the real transfers.
    if (config.answerDelay) {
        delayedHttp_ = std::make_unique<DelayedHttpClient>(*http_, *config.answerDelay);
        http_ = delayedHttp_.get();
        if (downloads_) {
            delayedDownloads_ =
                std::make_unique<DelayedHttpClient>(*downloads_, *config.answerDelay);
            downloads_ = delayedDownloads_.get();
        }
#ifndef __EMSCRIPTEN__
        delayedStorage_ = std::make_unique<DelayedCloudStorage>(*storage_, config.storageBaseUrl,
                                                                *config.answerDelay);
#endif
    }
    remote_ = std::make_unique<LocalRemoteConfig>(config.remoteConfigUrl, *http_, clock);
    // Without a database path there are no analytics, and services() gives out noAnalytics_.
    if (!config.analyticsDatabase.empty()) {
        LocalAnalytics::Config c;
        c.databasePath = config.analyticsDatabase;
        c.collectorUrl = config.collectorUrl;
        c.retrySeconds = config.collectorRetrySeconds;
        c.installId = config.installId;
        c.limits = config.limits;
        if (config.analyticsOnMainThread) {
            // The client may answer on any thread; the answer waits in the queue for Step.
            HttpClient::Poster post =
                [queue = std::weak_ptr<MainQueue>(mainQueue_)](std::function<void()> job) {
                    // An answer that arrives after the backend is gone finds no queue and is
                    // dropped. The locked pointer keeps the queue alive while the job is added.
                    if (const auto q = queue.lock()) {
                        std::lock_guard<std::mutex> lock(q->mutex);
                        q->jobs.push_back(std::move(job));
                    }
                };
            analytics_ = std::make_unique<MainThreadAnalytics>(c, clock, *http_, std::move(post),
                                                               config.analyticsCommitted);
        } else {
            // This kind sends through HttpTransfer on its own thread, so neither the configured
            // client nor the answer delay affects its posts.
            analytics_ = std::make_unique<ThreadedAnalytics>(c, clock);
        }
    }
    // Answers for the main thread, whichever thread the client answers on; run by Step.
    HttpClient::Poster toMain =
        [queue = std::weak_ptr<MainQueue>(mainQueue_)](std::function<void()> job) {
            if (const auto q = queue.lock()) {
                std::lock_guard<std::mutex> lock(q->mutex);
                q->jobs.push_back(std::move(job));
            }
        };
    // A push client together with a push address selects messaging on the main thread, whatever
    // config.messaging says; pushHttp is used as given, without the answer delay.
    if (config.pushHttp && !config.pushUrl.empty()) {
        MainThreadMessaging::Config m;
        m.folder = config.messagingFolder;
        m.pushUrl = config.pushUrl;
        m.installId = config.installId;
        m.kept = config.analyticsCommitted; // the same copy to lasting storage
        mainMessaging_ =
            std::make_unique<MainThreadMessaging>(std::move(m), *config.pushHttp, toMain);
    } else if (config.messaging) {
        LocalMessaging::Config m;
        m.folder = config.messagingFolder;
        m.pushUrl = config.pushUrl;
        m.installId = config.installId;
        // Only the connect time-out is carried over; the other push limits keep their own
        // defaults.
        m.pushLimits.connectTimeoutMs = config.limits.connectTimeoutMs;
        messaging_ = std::make_unique<LocalMessaging>(std::move(m));
    }
}

void LocalBackend::Step() {
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(mainQueue_->mutex);
        // The jobs are swapped out and run without the lock, so a job may queue another one
        // without a deadlock; the new one runs on the next Step.
        jobs.swap(mainQueue_->jobs);
    }
    for (auto& job : jobs) {
        job();
    }
    // This comes after the jobs, so an answer that has just cleared posting_ lets the next batch
    // go out in the same step.
    if (analytics_) {
        analytics_->Step();
    }
    if (mainMessaging_) {
        mainMessaging_->Step();
    }
}

// Waits for the clients made here, one after another, so the waits can add up; a client passed in
// by the configuration is not waited for. Jobs that land in mainQueue_ meanwhile still need a Step
// to run.
void LocalBackend::WaitForAnswers() {
    // Past the total time-out the transfer has ended one way or the other.
#ifndef __EMSCRIPTEN__
    const std::chrono::milliseconds limit(config_.limits.totalTimeoutMs + 1000);
    if (curl_) {
        curl_->WaitIdle(limit);
    }
    storage_->WaitIdle(limit);
    if (ownDownloads_) {
        ownDownloads_->WaitIdle(limit);
    }
#endif
    if (messaging_) {
        messaging_->WaitIdle();
    }
}

// Counts transfers of the clients made here. Those of a configured client and the posts of the
// analytics worker are not included, and a browser build gives 0.
std::size_t LocalBackend::RequestsInFlight() {
    std::size_t n = 0;
#ifndef __EMSCRIPTEN__
    n += curl_ ? curl_->InFlight() : 0;
    n += storage_->InFlight();
    n += ownDownloads_ ? ownDownloads_->InFlight() : 0;
#endif
    return n;
}

// The clients are reset by hand, while remote_ still exists, and not left to the order in which
// the members are declared.
LocalBackend::~LocalBackend() {
    // No answer may reach the remote configuration, nor a lookup the promotion, after it is gone.
    ownHttp_.reset();
#ifndef __EMSCRIPTEN__
    storage_.reset();
    ownDownloads_.reset();
#endif
    messaging_.reset();
    mainMessaging_.reset();
}

// The pointers are borrowed and hold only as long as the backend lives. A service that is not set
// up is given by its "no" object, so callers need no null test.
sdk::BackendServices LocalBackend::services() {
    sdk::BackendServices s;
    s.dependencies = &deps_;
    s.remoteConfig = remote_.get();
    s.analytics = analytics_ ? static_cast<sdk::Analytics*>(analytics_.get()) : &noAnalytics_;
    s.messaging = messaging_       ? static_cast<sdk::Messaging*>(messaging_.get())
                  : mainMessaging_ ? static_cast<sdk::Messaging*>(mainMessaging_.get())
                                   : &noMessaging_;
#ifndef __EMSCRIPTEN__
    // The delayed storage is given out when there is one. The cast gives both branches a common
    // type, which the conditional operator needs.
    s.storage =
        delayedStorage_ ? static_cast<sdk::CloudStorage*>(delayedStorage_.get()) : storage_.get();
#else
    s.storage = &noStorage_;
#endif
    return s;
}

} // namespace kb
