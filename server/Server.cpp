/*
 * Serves a game's configuration, files, event collection and push messages over HTTP, together
 * with a token-protected dashboard API. Make builds a Studio and opens it: folders, database
 * connections, admin token, watcher thread and routes are ready before Serve blocks in the
 * listener. Each request runs on a worker thread and borrows a database connection from the Pool
 * for as short a time as it can. Event batches are checked as a whole, classified and then stored
 * in one transaction, alone or grouped with others. Long polls sleep on a condition variable that
 * a local send, the watcher or Stop wakes.
 */
#include "Server.h"

#include "Checks.h"
#include "ConfigKeys.h"
#include "Store.h"
#include "engine/Picture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace kbs {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// 1 << 20 is 1 MiB. The server's own payload cap is the larger kStorageMaxBytes, so the handlers
// with a smaller limit have to compare the body size themselves.
constexpr std::size_t kCollectMaxBytes = std::size_t{1} << 20;
constexpr std::size_t kCollectMaxEvents = 1000;
constexpr std::size_t kAdminMaxBytes = 64 * 1024;
// 16 MiB. It caps files read for an answer and is also the payload limit given to the HTTP server
// in Serve, so raising a smaller limit above it has no effect.
constexpr std::size_t kStorageMaxBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxParams = 32;
constexpr std::size_t kMaxParamText = 1024;
// Rows per insert statement: one statement per hundred events keeps a batch to a few round trips.
constexpr std::size_t kInsertChunk = 100;

// Seconds since 1970 in UTC; dividing by 86400 gives the day number used in the tables.
std::int64_t Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Reads a database cell. NULL cells arrive as empty strings, so a SUM over no rows counts as 0
// here.
std::int64_t ToInt(const std::string& s) {
    return s.empty() ? 0 : std::strtoll(s.c_str(), nullptr, 10);
}

void Answer(httplib::Response& res, int status, const ojson& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The shape of the error answers in this server: one object with an "error" text, next to the
// status.
void Fail(httplib::Response& res, int status, const std::string& why) {
    Answer(res, status, ojson{{"error", why}});
}

// Connections to the database, lent one request at a time.
class Pool {
  public:
    // Takes no lock: Open calls it while it is still the only thread using the pool.
    void Add(std::unique_ptr<Store> s) { free_.push_back(std::move(s)); }

    class Lease {
      public:
        // Owns the connection for its lifetime and gives it back when the scope ends, on every
        // return path. Copying is deleted so one connection can't be given back twice; Take can
        // still return a Lease by value because it is built directly in the caller.
        Lease(Pool& p, std::unique_ptr<Store> s) : pool_(p), store_(std::move(s)) {}
        ~Lease() { pool_.Give(std::move(store_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Store& operator*() { return *store_; }
        Store* operator->() { return store_.get(); }

      private:
        // A reference, so the pool has to outlive each lease taken from it.
        Pool& pool_;
        std::unique_ptr<Store> store_;
    };

    // Blocks until a connection is free, with no time limit. A thread that already holds a lease
    // must not take another: with a single connection it would wait for itself forever. That is
    // why callers close a scope around their lease before calling a helper that takes its own.
    Lease Take() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !free_.empty(); });
        // Takes the connection given back last, so under light load the same few stay in use.
        auto s = std::move(free_.back());
        free_.pop_back();
        // The health check may reconnect over the network, so other threads must be able to take
        // and give back connections meanwhile.
        lock.unlock();
        // The result is not looked at. If the connection is still down, the borrower's first
        // statement fails and reports the reason through its own `why`.
        s->Healthy();
        return Lease(*this, std::move(s));
    }

  private:
    void Give(std::unique_ptr<Store> s) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(s));
        }
        // One connection came back, so waking one waiter is enough.
        cv_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Store>> free_;
};

// A transaction that writes: all of `body` or nothing.
bool Write(Store& s, const std::function<bool(std::string&)>& body, std::string& why) {
    // When the transaction can't begin there is nothing to roll back.
    if (!s.Run(s.BeginWrite(), why)) {
        return false;
    }
    // Takes the rollback's own message, so that `why` keeps the reason of the first failure.
    std::string ignored;
    if (!body(why)) {
        s.Run("ROLLBACK", ignored);
        return false;
    }
    if (!s.Run("COMMIT", why)) {
        // A failed commit can leave the transaction open. Rolling back keeps the connection from
        // going back to the pool in the middle of it, where the next borrower's BEGIN would fail.
        s.Run("ROLLBACK", ignored);
        return false;
    }
    return true;
}

// Per-key token buckets, refilled continuously.
class RateLimiter {
  public:
    // A bucket holds one minute's allowance, so a quiet client may spend it in one burst: 120 per
    // minute means up to 120 at once, then 2 per second. The lower bound of 1 keeps perSecond_
    // above zero, since Take divides by it.
    explicit RateLimiter(int perMinute)
        : capacity_(std::max(1, perMinute)), perSecond_(capacity_ / 60.0) {}

    // Spends one token for `key`. `retryAfter` is written only when the answer is false, so
    // callers must not read it after a success.
    bool Take(const std::string& key, int& retryAfter) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        // Keeps the map from growing with every client ever seen. The sweep walks the whole map
        // under the lock, so it runs only past this size.
        if (buckets_.size() > 100000) {
            Prune(now);
        }
        // A key seen for the first time starts with a full bucket, and try_emplace leaves an
        // existing one as it is.
        auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(capacity_), now});
        Bucket& b = it->second;
        if (!fresh) {
            const double dt = std::chrono::duration<double>(now - b.at).count();
            // Refills for the time since the last call and stops at capacity, so a long absence
            // doesn't save up more than one minute's allowance. The steady clock keeps changes of
            // the system time out of it.
            b.tokens = std::min<double>(capacity_, b.tokens + dt * perSecond_);
            b.at = now;
        }
        if (b.tokens >= 1.0) {
            b.tokens -= 1.0;
            return true;
        }
        // Seconds until one whole token is there, rounded up and at least 1. With 6 per minute the
        // refill is 0.1 per second; at 0.25 tokens the wait is 0.75 / 0.1 = 7.5, plus 0.999, cut
        // to 8.
        retryAfter = std::max(1, static_cast<int>((1.0 - b.tokens) / perSecond_ + 0.999));
        return false;
    }

  private:
    // `tokens` is the level as of `at`, not as of now; the refill since then is worked out when
    // the bucket is next looked at.
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    // Drops the buckets that would be full by now. A missing bucket starts full too, so dropping
    // them changes nobody's allowance. The caller holds mutex_.
    void Prune(std::chrono::steady_clock::time_point now) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double dt = std::chrono::duration<double>(now - it->second.at).count();
            it = it->second.tokens + dt * perSecond_ >= capacity_ ? buckets_.erase(it)
                                                                  : std::next(it);
        }
    }
    // Must stay declared before perSecond_, whose initialiser reads it.
    int capacity_;
    double perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// Gives two hex digits per byte, so 32 bytes make 64 characters. An empty string means the system
// gave no random bytes; a caller that needs a secret has to check for it.
std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        // May return fewer bytes than asked, so the loop goes on from `got`.
        const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n <= 0) {
            // A signal interrupted the call before it gave anything: try again.
            if (errno == EINTR) {
                continue;
            }
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        // High half first: the byte 0xA7 gives 10 and then 7, written as "a7".
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The admin token kept in the data folder: made once, readable by its owner only.
bool KeptToken(const fs::path& file, std::string& token, std::string& why) {
    // O_NOFOLLOW refuses a symbolic link as the token file. Only ENOENT leads to making a new
    // file; other errors fall through to the "cannot read" answer below.
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        token = RandomHex(32);
        if (token.empty()) {
            why = "no random bytes for the admin token";
            return false;
        }
        // O_EXCL lets exactly one of several starting processes create the file; the others get
        // EEXIST and read what it wrote. Mode 0600 applies from the moment the file exists, so
        // there is no time at which others could read it.
        fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string line = token + "\n";
            // A partial write counts as a failure, and fsync makes sure the token is on disk
            // before the server starts to use it.
            const bool ok =
                write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                fsync(fd) == 0;
            close(fd);
            if (!ok) {
                why = "cannot write " + file.string();
                return false;
            }
            return true;
        }
        if (errno != EEXIST) {
            why = "cannot make " + file.string();
            return false;
        }
        fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // another process made it
    }
    if (fd < 0) {
        why = "cannot read " + file.string();
        return false;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so what is checked is what gets read. The
    // size limit of 1024 matches the buffer below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024) {
        close(fd);
        why = file.string() + " is not a token file";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        fchmod(fd, 0600); // others must not read it; narrowed rather than refused
    }
    char buf[1025];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    // A failed or empty read gives an empty token, which the length check further down refuses.
    token.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Strips the newline written above, and the line endings or spaces an editor may have left
    // when the token was typed by hand.
    while (!token.empty() &&
           (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) {
        token.pop_back();
    }
    // Refuses an empty or very short file instead of running with a guessable token. One made here
    // has 64 characters.
    if (token.size() < 16) {
        why = file.string() + " holds no token";
        return false;
    }
    return true;
}

// Goes by the text after the last dot, and case counts: "a.PNG" is served as plain bytes. The
// fallback also covers names without a dot.
std::string ContentType(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "json")
        return "application/json";
    if (ext == "txt")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Reads a regular file that lies inside `root` (after links are followed) and is at most `max`
// bytes. 0 when read, else the HTTP status that says why not.
int ReadInside(const fs::path& root, const std::string& relative, std::size_t max,
               std::string& out) {
    std::error_code ec;
    // Resolves symbolic links and ".." in both paths, so the comparison below is made on real
    // locations and not on how they were spelled.
    const fs::path base = fs::weakly_canonical(root, ec);
    const fs::path full = fs::weakly_canonical(base / relative, ec);
    if (ec) {
        return 404;
    }
    // The closing slash matters: without it "/data/storage2/x" would pass as lying inside
    // "/data/storage".
    const std::string b = base.string() + "/";
    if (full.string().compare(0, b.size(), b) != 0) {
        return 404;
    }
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 404;
    }
    struct stat st {};
    // Folders, pipes and devices are answered like a missing file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 404;
    }
    // Checked before the buffer is sized, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > max) {
        close(fd);
        return 413;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // read may return less than asked. The loop ends early on an error or when the file shrank
    // after fstat.
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // Cuts the buffer to what was really read, so no zero bytes stand in for a missing end.
    out.resize(got);
    return 0;
}

// Both ends belong to the band.
struct Band {
    std::int64_t low;
    std::int64_t high; // -1: no upper end
};

// The catalogue's score bands: each level's maxScore ends a band.
std::vector<Band> ScoreBands(const std::string& contentDir) {
    std::vector<Band> bands;
    std::ifstream in(fs::path(contentDir) / "catalogue.json");
    // With exceptions off, a missing or broken catalogue gives a discarded value that is not an
    // object. The result is then the single band from 0 upward.
    const json cat = json::parse(in, nullptr, false);
    std::int64_t low = 0;
    if (cat.is_object() && cat.contains("levels") && cat["levels"].is_array()) {
        for (const auto& level : cat["levels"]) {
            if (level.is_object() && level.contains("maxScore") &&
                level["maxScore"].is_number_integer()) {
                const std::int64_t high = level["maxScore"].get<std::int64_t>();
                // Maximum scores of 100 and 250 give the bands 0 to 99, 100 to 249 and 250 upward.
                // A level whose maximum doesn't rise above the last one is skipped, so the bands
                // neither overlap nor run backwards.
                if (high > low) {
                    bands.push_back({low, high - 1});
                    low = high;
                }
            }
        }
    }
    // The open band is added in every case, so the list has at least one entry and each score from
    // 0 up finds a place.
    bands.push_back({low, -1});
    return bands;
}

// What the dashboard counts an event as, decided once when it is stored.
void Classify(const std::string& name, const json& params, std::optional<std::int64_t>& num,
              std::optional<std::string>& tag) {
    // Looks a parameter up in either accepted form, the object or the list of pairs, and gives
    // null when it's absent. In a list with a repeated name the first pair wins. It reads p[0] and
    // p[1] unchecked, so CheckParams must have accepted the value first.
    auto param = [&](const std::string& key) -> const json* {
        if (params.is_object()) {
            auto it = params.find(key);
            return it == params.end() ? nullptr : &*it;
        }
        for (const auto& p : params) {
            if (p[0].get_ref<const std::string&>() == key) {
                return &p[1];
            }
        }
        return nullptr;
    };
    // The parameter that carries the number for each counted event. Other names get no number, and
    // the column stays NULL.
    const char* numberKey = name == "Game_Over"            ? "Score"
                            : name == "HighScore"          ? "Point"
                            : name == "paid_ad_impression" ? "valuemicros"
                                                           : nullptr;
    if (numberKey) {
        // A missing or non-integer value leaves `num` empty rather than 0, and Stats leaves rows
        // without a number out of the score bands.
        if (const json* v = param(numberKey); v && v->is_number_integer()) {
            num = v->get<std::int64_t>();
        }
    }
    // The last test is a prefix match, so names such as "Ad_Click_2" count as ad events as well.
    const bool ad = name == "paid_ad_impression" || name == "ad_impression" || name == "ad_click" ||
                    name.rfind("Ad_Click", 0) == 0;
    if (ad) {
        // An ad event gets a tag in every case: "primary" unless its network text contains
        // "nimbus". Stats groups by this tag and lists exactly these two networks even when they
        // have no events.
        std::string network = "primary";
        if (const json* v = param("network"); v && v->is_string()) {
            std::string n = v->get<std::string>();
            // Lower-casing makes the search ignore case. The parameter is unsigned char because
            // tolower is undefined for negative values.
            std::transform(n.begin(), n.end(), n.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (n.find("nimbus") != std::string::npos) {
                network = "nimbus";
            }
        }
        tag = network;
    }
}

// One checked event, ready for the events table. `day` counts days since 1970, `params` is the
// JSON text as it will be stored, and `num` and `tag` are what Classify found, with empty meaning
// NULL.
struct Event {
    std::int64_t id = 0;
    std::int64_t day = 0;
    std::string time, kind, name, params;
    std::optional<std::int64_t> num;
    std::optional<std::string> tag;
};

// Checks a parameter list: an ordered list of [name, integer or text] pairs, or an object of
// the same.
bool CheckParams(const json& p, std::string& why) {
    // Fractions, booleans, null and nested values are refused; numbers must be integers. The text
    // limit counts bytes, not characters.
    auto value = [&](const json& v) {
        return v.is_number_integer() ||
               (v.is_string() && v.get_ref<const std::string&>().size() <= kMaxParamText);
    };
    // A name has 1 to 64 bytes of any kind; unlike event names it isn't held to certain letters.
    auto key = [&](const std::string& k) { return !k.empty() && k.size() <= 64; };
    if (p.is_object()) {
        // Object form: the keys are already texts, so only their length and the values need
        // checking.
        if (p.size() > kMaxParams) {
            why = "too many params";
            return false;
        }
        for (auto it = p.begin(); it != p.end(); ++it) {
            if (!key(it.key()) || !value(it.value())) {
                why = "a param is not a short name with an integer or a text of at most 1024 bytes";
                return false;
            }
        }
        return true;
    }
    if (!p.is_array() || p.size() > kMaxParams) {
        why = "params must be a list of at most 32 [name, value] pairs or an object";
        return false;
    }
    // The order of these tests matters: the shape of the pair and the type of its first item are
    // settled before the item is read as a string. Classify relies on the same guarantees later.
    for (const auto& pair : p) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
            !key(pair[0].get_ref<const std::string&>()) || !value(pair[1])) {
            why = "a param is not a [name, integer or text of at most 1024 bytes] pair";
            return false;
        }
    }
    return true;
}

// Two mutexes guard the shared state: pushMutex_ for pushMax_ and stopping_, groupMutex_ for the
// batch queue. SendPush takes pushMutex_ while it holds a connection, so no code may wait for a
// connection while holding pushMutex_; with one connection the two would block each other.
class Studio : public StudioServer {
  public:
    explicit Studio(ServerOptions o)
        : options_(std::move(o)), configLimit_(options_.configPerMinute),
          collectLimit_(options_.collectPerMinute) {}

    // Stop ends the watcher's loop, and the join waits for its last query, because the thread uses
    // pool_ and the push fields. When Open failed early the thread was never started, which the
    // joinable test covers.
    ~Studio() override {
        Stop();
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    // Does everything that can fail before the server listens, and on the first failure returns
    // false with the reason. The order counts: tables before the first configuration, and all
    // connections before the watcher thread that borrows them.
    bool Open(std::string& why) {
        std::error_code ec;
        fs::create_directories(options_.dataDir, ec);
        if (ec) {
            why = "cannot make the data folder " + options_.dataDir;
            return false;
        }
        storage_ = options_.storageDir.empty() ? fs::path(options_.dataDir) / "storage"
                                               : fs::path(options_.storageDir);
        // Also creates storage_ itself as the parent. Upload writes into "promotion" and doesn't
        // create it.
        fs::create_directories(storage_ / "promotion", ec);
        if (ec) {
            why = "cannot make the storage folder " + storage_.string();
            return false;
        }
        const bool postgres = !options_.database.empty();
        if (postgres && options_.database.rfind("postgresql://", 0) != 0 &&
            options_.database.rfind("postgres://", 0) != 0) {
            why = "--database takes a postgresql:// address";
            return false;
        }
        // This number is also the limit on how many requests can be using the database at one
        // time; further ones wait in Pool::Take.
        const int connections = postgres ? 8 : 1; // SQLite has one writer at a time anyway
        // With one connection, batches waiting for each other gain from sharing a commit; with
        // several they can commit side by side.
        grouped_ = connections == 1;
        for (int i = 0; i < connections; ++i) {
            auto s = postgres
                         ? OpenPostgres(options_.database, why)
                         : OpenSqlite((fs::path(options_.dataDir) / "studio.sqlite").string(), why);
            if (!s) {
                return false;
            }
            // Only the first connection makes the tables, and it does so before the others are
            // opened.
            if (i == 0 && !s->MakeSchema(why)) {
                return false;
            }
            pool_.Add(std::move(s));
        }
        {
            // The lease ends with this block. QueryPushMax below takes its own, and on a single
            // connection it would otherwise wait forever.
            auto db = pool_.Take();
            // Seeds version 1 with the defaults. On a later start, or when another process was
            // first, the existing row stays as it is.
            if (!db->Exec("INSERT INTO config_versions (version, time, vals) VALUES (1, $1, $2) "
                          "ON CONFLICT (version) DO NOTHING",
                          {Now(), DefaultConfig().dump()}, nullptr, nullptr, why)) {
                return false;
            }
        }
        // A token given in the options wins, and the file is then neither read nor made.
        if (options_.adminToken.empty()) {
            const fs::path file = fs::path(options_.dataDir) / "admin-token";
            if (!KeptToken(file, adminToken_, why)) {
                return false;
            }
            std::printf("admin token kept in %s\n", fs::absolute(file).c_str());
        } else {
            adminToken_ = options_.adminToken;
        }
        bands_ = ScoreBands(options_.contentDir);
        // Set before the watcher starts, so messages already in the table don't look new. No lock
        // is needed while no other thread runs.
        pushMax_ = QueryPushMax();
        // From here a second thread uses the pool and the push fields, so what it reads has to be
        // ready by now.
        watcher_ = std::thread([this] { Watch(); });
        Routes();
        return true;
    }

    // Blocks in the listener until Stop is called or listening fails. A false return from the last
    // line leaves `why` unset; only a failure to bind fills it.
    bool Serve(std::string& why) override {
        // The HTTP library takes ownership of the returned queue and deletes it.
        http_.new_task_queue = [n = options_.threads] {
            return new httplib::ThreadPool(static_cast<std::size_t>(n));
        };
        http_.set_payload_max_length(kStorageMaxBytes);
        http_.set_read_timeout(10, 0);
        http_.set_write_timeout(10, 0);
        http_.set_keep_alive_max_count(1000);
        // An answer leaves in more than one write: without this each waits for the peer's delayed
        // ACK.
        http_.set_tcp_nodelay(true);
        int port = options_.port;
        // Port 0 lets the system pick a free port; the call returns the number chosen, and that is
        // the one printed below.
        if (port == 0) {
            port = http_.bind_to_any_port(options_.host);
        } else if (!http_.bind_to_port(options_.host, port)) {
            port = -1;
        }
        if (port <= 0) {
            why = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
            return false;
        }
        std::printf("listening on http://%s:%d/\n", options_.host.c_str(), port);
        // Output to a pipe is buffered, and the next call blocks: without the flush a parent
        // process waiting for this line might not see it.
        std::fflush(stdout);
        return http_.listen_after_bind();
    }

    // Waiting polls are answered first: the server's stop waits for every request in progress.
    void Stop() override {
        {
            // Set under the mutex so that a poll can't test the flag, miss the notification and
            // then go to sleep.
            std::lock_guard lock(pushMutex_);
            stopping_ = true;
        }
        pushChanged_.notify_all();
        http_.stop();
    }

  private:
    // ---- helpers ------------------------------------------------------------------------------

    bool Admin(const httplib::Request& req, httplib::Response& res) {
        // Returns true when the request carries the admin token. Otherwise the 401 is already
        // written and the caller has only to return.
        std::string given;
        const std::string auth = req.get_header_value("Authorization");
        // The header comes first. The form field is looked at only when there is no Bearer header,
        // so a wrong header can't be rescued by a right field.
        if (auth.rfind("Bearer ", 0) == 0) {
            given = auth.substr(7);
        } else if (req.get_header_value("Content-Type")
                       .rfind("application/x-www-form-urlencoded", 0) == 0) {
            httplib::Params form;
            // Lets a plain HTML form, which can't set headers, send the token in its body.
            httplib::detail::parse_query_text(req.body, form);
            auto it = form.find("admin_token");
            if (it != form.end()) {
                given = it->second;
            }
        }
        // An empty token is refused before any comparison, and the message tells a missing token
        // from a wrong one.
        if (given.empty() || !SameSecret(given, adminToken_)) {
            res.set_header("WWW-Authenticate", "Bearer");
            Fail(res, 401, given.empty() ? "an admin token is needed" : "wrong admin token");
            return false;
        }
        return true;
    }

    // Parses a small JSON object for a handler. When it returns false the error answer is already
    // in `res`, so the caller must return without writing another.
    static bool Body(const httplib::Request& req, httplib::Response& res, json& body) {
        if (req.body.size() > kAdminMaxBytes) {
            Fail(res, 413, "the body is larger than 64 KiB");
            return false;
        }
        // With exceptions off, bad JSON gives a discarded value instead of a throw.
        body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            Fail(res, 400, "the body is not a JSON object");
            return false;
        }
        return true;
    }

    // The prefixes keep the two kinds of key apart, so an install id can't share a bucket with an
    // address. A missing or malformed id falls back to the address, which clients behind one
    // address then share.
    static std::string ClientKey(const httplib::Request& req) {
        const std::string install = req.get_header_value("X-Install-Id");
        return ValidInstall(install) ? "i:" + install : "a:" + req.remote_addr;
    }

    // The wait is given both as a header for programs and in the text for people.
    static void Limited(httplib::Response& res, int retryAfter) {
        res.set_header("Retry-After", std::to_string(retryAfter));
        Fail(res, 429, "too many requests; retry after " + std::to_string(retryAfter) + " s");
    }

    // The database's own message goes to the server's log only; the client gets a general text and
    // a hint to retry after one second.
    static void Unavailable(httplib::Response& res, const std::string& why) {
        std::fprintf(stderr, "database: %s\n", why.c_str());
        res.set_header("Retry-After", "1");
        Fail(res, 503, "the database did not answer; nothing was changed, try again");
    }

    // Works on the caller's connection and takes none itself, so it can be called while a lease is
    // held.
    bool LatestConfig(Store& db, std::int64_t& version, ojson& values, std::string& why) {
        std::vector<Row> rows;
        if (!db.Exec("SELECT version, vals FROM config_versions ORDER BY version DESC LIMIT 1", {},
                     &rows, nullptr, why)) {
            return false;
        }
        // An empty table is not an error: the defaults are served as version 0.
        if (rows.empty()) {
            version = 0;
            values = DefaultConfig();
            return true;
        }
        version = ToInt(rows[0][0]);
        values = ojson::parse(rows[0][1], nullptr, false);
        // A stored text that no longer parses to an object is replaced by the defaults in the
        // answer; the row and its version number stay.
        if (!values.is_object()) {
            values = DefaultConfig();
        }
        return true;
    }

    // A new version holding `values`, numbered one past the latest.
    bool AppendConfig(const ojson& values, std::int64_t& version, std::string& why) {
        // Takes its own connection, so the caller must have given its lease back first.
        auto db = pool_.Take();
        return Write(
            *db,
            [&](std::string& w) {
                std::vector<Row> rows;
                // Two processes can both read 7 as the latest and both try to insert 8. The
                // primary key lets only one succeed; the other's insert fails and the whole write
                // is rolled back.
                if (!db->Exec("SELECT COALESCE(MAX(version), 0) FROM config_versions", {}, &rows,
                              nullptr, w)) {
                    return false;
                }
                version = ToInt(rows[0][0]) + 1;
                return db->Exec(
                    "INSERT INTO config_versions (version, time, vals) VALUES ($1, $2, $3)",
                    {version, Now(), values.dump()}, nullptr, nullptr, w);
            },
            why);
    }

    // The highest message id, 0 for an empty table and -1 when the query failed. Callers tell "no
    // messages yet" from "no answer" by that sign. It takes its own connection.
    std::int64_t QueryPushMax() {
        auto db = pool_.Take();
        std::vector<Row> rows;
        std::string why;
        if (!db->Exec("SELECT COALESCE(MAX(id), 0) FROM push_messages", {}, &rows, nullptr, why)) {
            return -1;
        }
        return ToInt(rows[0][0]);
    }

    // Another process on the same database may send: its messages are seen within a fifth of a
    // second.
    void Watch() {
        std::unique_lock lock(pushMutex_);
        while (!stopping_) {
            // Sleeps for 200 ms unless stopped. A notification for a new message also wakes it,
            // but the predicate sends it back to sleep, so only stopping ends the wait early.
            pushChanged_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopping_; });
            if (stopping_) {
                break;
            }
            // The query may wait for a connection, and a sender that holds one may be waiting for
            // this mutex. Keeping the lock here could block both, and would hold up every poll as
            // well.
            lock.unlock();
            const std::int64_t max = QueryPushMax();
            lock.lock();
            // Read afresh after locking again, since SendPush may have raised the mark meanwhile.
            // A failed query gives -1 and so changes nothing.
            if (max > pushMax_) {
                pushMax_ = max;
                pushChanged_.notify_all();
            }
        }
    }

    // ---- storing batches ----------------------------------------------------------------------

    struct Pending {
        // These references point at locals of Collect. That holds because Collect doesn't return
        // until its batch is done.
        const std::string& install;
        const std::vector<Event>& events;
        const std::set<std::int64_t>& days;
        std::int64_t received;
        // From here on the fields are results. In grouped storing another thread may fill them,
        // and `done` tells the owner that the rest can be read.
        std::int64_t stored = 0;
        std::string why;
        bool done = false;
        bool ok = false;
    };

    // Writes one batch inside a transaction that the caller has opened. When it returns false,
    // earlier chunks may already be inserted, so the caller has to roll back.
    static bool Insert(Store& db, Pending& b, std::string& w) {
        // Starts from zero so the count belongs to this run alone.
        b.stored = 0;
        for (std::size_t start = 0; start < b.events.size(); start += kInsertChunk) {
            const std::size_t n = std::min(kInsertChunk, b.events.size() - start);
            std::string sql =
                "INSERT INTO events (install, id, day, time, kind, name, params, num, tag, "
                "received) VALUES ";
            // The install and the receive time are the same for each row, so they are sent once
            // per statement as $1 and $2.
            std::vector<Value> p{b.install, b.received};
            for (std::size_t k = 0; k < n; ++k) {
                const Event& ev = b.events[start + k];
                // Parameters already in the list before this row. The first row has base 2 and
                // uses $3 to $10, the second has base 10 and uses $11 to $18; a full chunk of 100
                // rows has 802 parameters.
                const std::size_t base = p.size();
                sql += k ? ",(" : "(";
                sql += "$1";
                for (std::size_t c = 1; c <= 8; ++c) {
                    sql += ",$" + std::to_string(base + c);
                }
                sql += ",$2)";
                // These eight values must stay in the order of the columns from `id` to `tag`,
                // because the placeholders are numbered by position.
                p.insert(p.end(), {ev.id, ev.day, ev.time, ev.kind, ev.name, ev.params,
                                   ev.num ? Value(*ev.num) : Value(nullptr),
                                   ev.tag ? Value(*ev.tag) : Value(nullptr)});
            }
            // A client that got no answer can send the same batch again: events already stored for
            // that install are skipped, not doubled and not treated as an error.
            sql += " ON CONFLICT (install, id) DO NOTHING";
            std::int64_t changed = 0;
            if (!db.Exec(sql, p, nullptr, &changed, w)) {
                return false;
            }
            // Counts only rows really inserted, so skipped repeats show up as duplicates in the
            // answer.
            b.stored += changed;
        }
        // One row for each install and day, however many events came. Stats counts these rows as
        // players and takes the earliest as the install's first day.
        for (std::int64_t d : b.days) {
            if (!db.Exec("INSERT INTO install_days (install, day) VALUES ($1, $2) ON CONFLICT "
                         "(install, day) "
                         "DO NOTHING",
                         {b.install, d}, nullptr, nullptr, w)) {
                return false;
            }
        }
        return true;
    }

    // One batch, one transaction: for a database with many connections.
    bool StoreAlone(Pending& b) {
        // The lease lasts until after the commit, so the transaction stays on one connection.
        auto db = pool_.Take();
        return Write(
            *db, [&](std::string& w) { return Insert(*db, b, w); }, b.why);
    }

    // With one writer, the batches that arrive while a commit is on its way wait for it and then
    // go together in the next transaction, so a sync to the disk serves many batches. Each is
    // answered after the commit that holds it; when that commit fails, every batch in it is
    // answered as not stored.
    bool StoreGrouped(Pending& b) {
        // Each caller either waits for a running write or becomes the writer for everything
        // queued. There is no separate writer thread: the first caller to find writing_ false does
        // the work.
        std::unique_lock lock(groupMutex_);
        queue_.push_back(&b);
        while (!b.done) {
            // Another thread is writing. On waking, the loop looks again: this batch may have been
            // part of that write, or may still be queued behind it.
            if (writing_) {
                groupDone_.wait(lock);
                continue;
            }
            // Set while the lock is held, so there is one writer at a time. This caller's batch
            // must still be in the queue here, because a writer marks its batches done in the same
            // locked section in which it clears writing_.
            writing_ = true;
            std::vector<Pending*> group(queue_.begin(), queue_.end());
            queue_.clear();
            // The write runs without the lock, so that new batches can join the queue meanwhile.
            // They form the next group.
            lock.unlock();
            std::string why;
            bool ok = false;
            {
                auto db = pool_.Take();
                ok = Write(
                    *db,
                    [&](std::string& w) {
                        // One failing batch ends the whole transaction: with three batches queued
                        // and the second failing, none of the three is stored and all three
                        // callers get the same reason.
                        for (Pending* p : group) {
                            if (!Insert(*db, *p, w)) {
                                return false;
                            }
                        }
                        return true;
                    },
                    why);
            }
            // The results are written under the lock. Once it's released an owner may return and
            // its Pending is gone, so the group must not be touched after this block.
            lock.lock();
            for (Pending* p : group) {
                p->ok = ok;
                p->why = why;
                p->done = true;
            }
            writing_ = false;
            // Wakes everybody, since the waiters belong to different batches: the finished ones
            // return, and one of those still queued becomes the next writer.
            groupDone_.notify_all();
        }
        return b.ok;
    }

    // ---- routes -------------------------------------------------------------------------------

    // The game's own requests may come from the browser version, served from another origin: those
    // answers (and no admin one, whose page is this server's own) may be read by any page, and
    // their preflight says which methods and headers the game uses.
    static bool GameFacing(const std::string& path) {
        // The storage test keeps its closing slash, so a path such as "/storagex" isn't included.
        return path == "/remote-config.json" || path == "/collect" || path == "/push" ||
               path == "/push/register" || path.rfind("/storage/", 0) == 0;
    }

    // Every admin answer is behind the token: a request without it is refused and changes nothing.
    using AdminHandler = void (Studio::*)(const httplib::Request&, httplib::Response&);
    // Wraps a member function so that it runs only after Admin has accepted the request. On a
    // refusal Admin has already written the answer.
    httplib::Server::Handler AdminOnly(AdminHandler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (Admin(req, res)) {
                (this->*handler)(req, res);
            }
        };
    }

    void Routes() {
        // Runs after the handler, so error answers to the game get these headers too. Without the
        // exposed names a script on another origin could not read ETag or Retry-After.
        http_.set_post_routing_handler([](const auto& req, auto& res) {
            if (GameFacing(req.path)) {
                res.set_header("Access-Control-Allow-Origin", "*");
                res.set_header("Access-Control-Expose-Headers", "ETag, Retry-After");
            }
        });
        // Answers the browser's preflight. Paths outside the game's own get 404 and no
        // permissions.
        http_.Options(R"(/.*)", [](const auto& req, auto& res) {
            if (!GameFacing(req.path)) {
                res.status = 404;
                return;
            }
            res.status = 204;
            res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST");
            res.set_header("Access-Control-Allow-Headers",
                           "Content-Type, X-Install-Id, If-None-Match");
            // The browser may reuse this preflight answer for ten minutes.
            res.set_header("Access-Control-Max-Age", "600");
        });
        http_.Get("/remote-config.json",
                  [this](const auto& req, auto& res) { GetConfig(req, res); });
        http_.Get(R"(/storage/(.+))", [this](const auto& req, auto& res) { GetStorage(req, res); });
        http_.Post("/collect", [this](const auto& req, auto& res) { Collect(req, res); });
        http_.Post("/push/register", [this](const auto& req, auto& res) { Register(req, res); });
        http_.Get("/push", [this](const auto& req, auto& res) { Poll(req, res); });
        // These handlers don't check the token themselves, so a new admin route has to be wrapped
        // in AdminOnly as well.
        http_.Get("/api/stats", AdminOnly(&Studio::Stats));
        http_.Get("/api/config", AdminOnly(&Studio::ShowConfig));
        http_.Post("/api/config", AdminOnly(&Studio::EditConfig));
        http_.Get("/api/config/history", AdminOnly(&Studio::History));
        http_.Post("/api/config/rollback", AdminOnly(&Studio::Rollback));
        http_.Post("/api/push", AdminOnly(&Studio::SendPush));
        http_.Get("/api/pictures", AdminOnly(&Studio::Pictures));
        http_.Post("/api/pictures", AdminOnly(&Studio::Upload));
        http_.Get("/export/events", AdminOnly(&Studio::Export));
        // The dashboard's own files are served without a token, because the page must load before
        // a token can be entered; its data comes from the wrapped routes.
        http_.Get("/", [this](const auto&, auto& res) { Dashboard("index.html", res); });
        http_.Get(R"(/dashboard/(.+))", [this](const auto& req, auto& res) {
            std::string why;
            if (!ValidRelativePath(req.matches[1].str(), why)) {
                Fail(res, 400, why);
                return;
            }
            Dashboard(req.matches[1].str(), res);
        });
    }

    // Sends one file from the dashboard folder. The path may come from the URL; ReadInside refuses
    // whatever resolves to a place outside the folder.
    void Dashboard(const std::string& file, httplib::Response& res) {
        std::string body;
        const int status = ReadInside(options_.dashboardDir, file, kStorageMaxBytes, body);
        if (status != 0) {
            Fail(res, status, status == 404 ? "no such dashboard file" : "too large");
            return;
        }
        const auto dot = file.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
        // Adds the types a web page needs. They are kept apart from ContentType so that files
        // under /storage/ aren't labelled as pages or scripts.
        const std::map<std::string, std::string> types = {{"html", "text/html; charset=utf-8"},
                                                          {"js", "text/javascript; charset=utf-8"},
                                                          {"mjs", "text/javascript; charset=utf-8"},
                                                          {"css", "text/css; charset=utf-8"},
                                                          {"svg", "image/svg+xml"},
                                                          {"json", "application/json"},
                                                          {"png", "image/png"}};
        auto it = types.find(ext);
        res.set_header("X-Content-Type-Options", "nosniff");
        // Scripts may come only from this server and not from inline code, while inline styles and
        // data: images are allowed.
        res.set_header(
            "Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'");
        res.set_content(body, it == types.end() ? ContentType(file) : it->second);
    }

    void GetConfig(const httplib::Request& req, httplib::Response& res) {
        int retryAfter = 0;
        // Asked before the database is touched, so a refused request costs no connection.
        if (!configLimit_.Take(ClientKey(req), retryAfter)) {
            Limited(res, retryAfter);
            return;
        }
        std::int64_t version = 0;
        ojson values;
        std::string why;
        {
            // The connection goes back at the end of this block, before the answer is put
            // together.
            auto db = pool_.Take();
            if (!LatestConfig(*db, version, values, why)) {
                Unavailable(res, why);
                return;
            }
        }
        // The quotes are part of the tag: version 7 gives "v7" with them. The tag changes exactly
        // when the version does, so an edit or a rollback makes clients fetch again.
        const std::string etag = "\"v" + std::to_string(version) + "\"";
        res.set_header("ETag", etag);
        // A client may keep its copy but has to ask before using it. With the tag sent back, that
        // question costs a short 304 when nothing changed.
        res.set_header("Cache-Control", "no-cache");
        const std::string match = req.get_header_value("If-None-Match");
        if (!match.empty()) {
            std::stringstream tags(match);
            std::string tag;
            // The header may list several tags. For W/"v6", "v7" the loop compares "v6" and then
            // "v7", and answers 304 if either is current.
            while (std::getline(tags, tag, ',')) {
                // For a blank entry both searches find nothing, and the entry ends up empty, which
                // matches no tag.
                tag.erase(0, tag.find_first_not_of(' '));
                tag.erase(tag.find_last_not_of(' ') + 1);
                // The weak mark is dropped, since this comparison only asks whether the version is
                // the same.
                if (tag.rfind("W/", 0) == 0) {
                    tag = tag.substr(2);
                }
                if (tag == etag || tag == "*") {
                    res.status = 304;
                    return;
                }
            }
        }
        // Served as the plain object of values, indented by one space, with no wrapper around it.
        res.set_content(values.dump(1), "application/json");
    }

    void GetStorage(const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1].str();
        std::string why;
        // A path with a bad form is a 400; one that is well formed but leads nowhere is a 404 from
        // ReadInside.
        if (!ValidRelativePath(path, why)) {
            Fail(res, 400, why);
            return;
        }
        std::string body;
        const int status = ReadInside(storage_, path, kStorageMaxBytes, body);
        if (status != 0) {
            Fail(res, status, status == 404 ? "no such file" : "the file is larger than 16 MiB");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        // Served from the dashboard's own address: a file must never run as a page there.
        res.set_header("X-Content-Type-Options", "nosniff");
        // If a browser opens the file directly, this policy lets it load nothing and run no
        // script.
        res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
        res.set_content(body, ContentType(path));
    }

    void Collect(const httplib::Request& req, httplib::Response& res) {
        if (req.body.size() > kCollectMaxBytes) {
            Fail(res, 413, "the batch is larger than 1 MiB");
            return;
        }
        // The batch is checked in full before anything is stored, so a client can correct it and
        // send all of it again.
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            Fail(res, 400, "the body is not a JSON object");
            return;
        }
        // The id may come in the header, in the body or in both, but two different ids are
        // refused. Whichever was given then has to pass the check below.
        std::string install = req.get_header_value("X-Install-Id");
        if (body.contains("install")) {
            if (!body["install"].is_string() ||
                (!install.empty() && install != body["install"].get<std::string>())) {
                Fail(res, 400, "install must be a text, the same as the X-Install-Id header");
                return;
            }
            install = body["install"].get<std::string>();
        }
        if (!ValidInstall(install)) {
            Fail(res, 400, "install must be 1 to 64 of A-Z a-z 0-9 _ -");
            return;
        }
        int retryAfter = 0;
        // Counted per batch, not per event, and only after the id proved valid. Register takes
        // from the same bucket.
        if (!collectLimit_.Take(install, retryAfter)) {
            Limited(res, retryAfter);
            return;
        }
        if (!body.contains("events") || !body["events"].is_array() || body["events"].empty()) {
            Fail(res, 400, "events must be a list of at least one event");
            return;
        }
        const json& list = body["events"];
        if (list.size() > kCollectMaxEvents) {
            Fail(res, 413, "a batch holds at most 1000 events");
            return;
        }
        const std::int64_t received = Now();
        // The day number in UTC; it bounds the events' own days and stands in for implausible
        // ones.
        const std::int64_t today = received / 86400;
        std::vector<Event> events;
        std::set<std::int64_t> ids;
        std::set<std::int64_t> days;
        std::size_t repeats = 0;
        // The first bad event refuses the whole batch, and its position, counted from 0, is named
        // in the answer.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& e = list[i];
            const std::string at = "event " + std::to_string(i) + ": ";
            if (!e.is_object()) {
                Fail(res, 400, at + "not an object");
                return;
            }
            // Ids start at 1 and must fit the signed 64-bit column, so an unsigned number above
            // INT64_MAX is refused.
            if (!e.contains("id") || !e["id"].is_number_integer() ||
                e["id"].get<std::int64_t>() < 1 ||
                (e["id"].is_number_unsigned() && e["id"].get<std::uint64_t>() > INT64_MAX)) {
                Fail(res, 400, at + "id must be a positive integer");
                return;
            }
            // Only the type and length are checked here. A text that can't be read as a time isn't
            // refused; its event falls back to today below.
            if (!e.contains("time") || !e["time"].is_string() ||
                e["time"].get_ref<const std::string&>().size() > 40) {
                Fail(res, 400, at + "time must be a text of at most 40 bytes");
                return;
            }
            if (!e.contains("kind") || !e["kind"].is_string() ||
                !ValidName(e["kind"].get<std::string>())) {
                Fail(res, 400, at + "kind must be 1 to 64 of A-Z a-z 0-9 _");
                return;
            }
            if (!e.contains("name") || !e["name"].is_string() ||
                !ValidName(e["name"].get<std::string>())) {
                Fail(res, 400, at + "name must be 1 to 64 of A-Z a-z 0-9 _");
                return;
            }
            // Missing params count as an empty list, so the stored text is "[]" and not null.
            const json params = e.contains("params") ? e["params"] : json::array();
            std::string why;
            if (!CheckParams(params, why)) {
                Fail(res, 400, at + why);
                return;
            }
            Event ev;
            ev.id = e["id"].get<std::int64_t>();
            // An id used twice within the batch keeps its first event. The later ones are counted
            // as repeats, though they had to pass the checks above too.
            if (!ids.insert(ev.id).second) {
                ++repeats;
                continue;
            }
            ev.time = e["time"].get<std::string>();
            ev.kind = e["kind"].get<std::string>();
            ev.name = e["name"].get<std::string>();
            ev.params = params.dump();
            // A device whose clock is far off is counted on the day the server got it.
            if (!DayOfLocalTime(ev.time, ev.day) || ev.day > today + 1 || ev.day < today - 400) {
                // With today as day 20000, days 19600 to 20001 are kept. One day ahead is allowed
                // because a device's local date can be past the UTC date. The text in `time` is
                // stored as sent.
                ev.day = today;
            }
            // Uses the corrected day, so the player count and the events agree on it.
            days.insert(ev.day);
            Classify(ev.name, params, ev.num, ev.tag);
            events.push_back(std::move(ev));
        }
        // The values follow the order of Pending's fields; the zero, the empty text and the two
        // flags are its results before storing.
        Pending batch{install, events, days, received, 0, {}, false, false};
        if (!(grouped_ ? StoreGrouped(batch) : StoreAlone(batch))) {
            Unavailable(res, batch.why);
            return;
        }
        const std::int64_t stored = batch.stored;
        // Ten events with one id repeated leave nine to store. If four of these were stored
        // before, `stored` is 5 and the answer reports 10 - 5 = 5 duplicates.
        const std::int64_t total = static_cast<std::int64_t>(events.size() + repeats);
        Answer(res, 200, ojson{{"stored", stored}, {"duplicates", total - stored}});
    }

    void Register(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) {
            return;
        }
        // Each test guards the next: the field exists, is a text, and only then is read as one.
        if (!body.contains("token") || !body["token"].is_string() ||
            !ValidToken(body["token"].get<std::string>())) {
            Fail(res, 400, "token must be 1 to 256 hexadecimal digits");
            return;
        }
        if (!body.contains("install") || !body["install"].is_string() ||
            !ValidInstall(body["install"].get<std::string>())) {
            Fail(res, 400, "install must be 1 to 64 of A-Z a-z 0-9 _ -");
            return;
        }
        const std::string install = body["install"].get<std::string>();
        int retryAfter = 0;
        // Shares the install's allowance with Collect, so registrations and batches count
        // together.
        if (!collectLimit_.Take(install, retryAfter)) {
            Limited(res, retryAfter);
            return;
        }
        std::string why;
        auto db = pool_.Take();
        // The first registration of a token stays, with its install and time. Registering again
        // changes nothing and gets the same answer.
        if (!db->Exec("INSERT INTO push_tokens (token, install, time) VALUES ($1, $2, $3) "
                      "ON CONFLICT (token) DO NOTHING",
                      {body["token"].get<std::string>(), install, Now()}, nullptr, nullptr, why)) {
            Unavailable(res, why);
            return;
        }
        Answer(res, 200, ojson{{"registered", true}});
    }

    // Returns the messages after a given id, waiting for new ones up to the long-poll time. The
    // client passes `last` from one answer as `after` in the next request.
    void Poll(const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value("token");
        if (!ValidToken(token)) {
            Fail(res, 400, "token must be 1 to 256 hexadecimal digits");
            return;
        }
        // Without the parameter the client gets messages from the beginning.
        std::int64_t after = 0;
        if (req.has_param("after")) {
            const std::string a = req.get_param_value("after");
            char* end = nullptr;
            // strtoll sets errno on overflow but doesn't clear it, so an old error would otherwise
            // look like a new one.
            errno = 0;
            after = std::strtoll(a.c_str(), &end, 10);
            // A non-empty text must be used up to its end: "12x" stops at the x and is refused, as
            // is a number too large for 64 bits.
            if (a.empty() || *end != '\0' || errno != 0 || after < -1) {
                Fail(res, 400, "after must be an integer of at least -1");
                return;
            }
        }
        std::string why;
        // -1 asks for the newest id alone, so a new client can start from now and skip older
        // messages.
        if (after == -1) {
            const std::int64_t max = QueryPushMax();
            if (max < 0) {
                Unavailable(res, "push max");
                return;
            }
            Answer(res, 200, ojson{{"messages", ojson::array()}, {"last", max}});
            return;
        }
        // Fixed once for the request, so waking up for other clients' messages doesn't lengthen
        // the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(options_.longPollSeconds);
        // Waiting polls never take every worker: past the bound they are answered at once.
        const bool mayWait = waiting_.fetch_add(1) < options_.threads - 8;
        // Every poll counts itself, waiting or not, and this destructor takes the count back on
        // each return path. With 64 threads the first 56 polls in progress may wait and 8 workers
        // are left for other requests; with 8 threads or fewer none waits.
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { n.fetch_sub(1); }
        } leave{waiting_};
        for (;;) {
            std::int64_t seen = 0;
            {
                // Read before the query on purpose. A message that arrives between the query and
                // the wait raises pushMax_ above `seen`, so the wait ends at once. Read
                // afterwards, that message could go unnoticed until the deadline.
                std::lock_guard lock(pushMutex_);
                seen = pushMax_;
            }
            ojson messages = ojson::array();
            std::int64_t last = after;
            {
                // The lease ends before the wait below; otherwise a few idle polls would hold all
                // the connections.
                auto db = pool_.Take();
                std::vector<Row> rows;
                // A message with a NULL token is for everyone. At most 100 come at a time, lowest
                // id first, and the client gets the rest by asking again from `last`.
                if (!db->Exec("SELECT id, sender, body, time FROM push_messages WHERE id > $1 AND "
                              "(token IS NULL OR token = $2) ORDER BY id LIMIT 100",
                              {after, token}, &rows, nullptr, why)) {
                    Unavailable(res, why);
                    return;
                }
                for (const auto& r : rows) {
                    const std::int64_t id = ToInt(r[0]);
                    messages.push_back(
                        ojson{{"id", id}, {"from", r[1]}, {"text", r[2]}, {"time", ToInt(r[3])}});
                    last = std::max(last, id);
                    std::string ignored;
                    // A failure here is ignored: the message is still delivered and only the
                    // received count of Stats misses it. The key on message and token keeps a
                    // message fetched twice from counting twice.
                    db->Exec(
                        "INSERT INTO push_receipts (message, token) VALUES ($1, $2) ON CONFLICT "
                        "(message, token) DO NOTHING",
                        {id, token}, nullptr, nullptr, ignored);
                }
            }
            // An empty answer is normal at the deadline; `last` then equals `after`, and the
            // client simply asks again.
            if (!messages.empty() || !mayWait || std::chrono::steady_clock::now() >= deadline) {
                Answer(res, 200, ojson{{"messages", std::move(messages)}, {"last", last}});
                return;
            }
            std::unique_lock lock(pushMutex_);
            // pushMax_ rises for messages to other tokens as well. The loop then queries again,
            // finds nothing for this client and goes back to waiting.
            pushChanged_.wait_until(lock, deadline, [&] { return stopping_ || pushMax_ > seen; });
            if (stopping_) {
                // Gives the client its own position back, so it can carry on from there with the
                // next server.
                Answer(res, 200, ojson{{"messages", ojson::array()}, {"last", after}});
                return;
            }
        }
    }

    void SendPush(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) {
            return;
        }
        std::string why;
        // A missing or non-text field becomes an empty string, which goes to the same check as any
        // other text instead of throwing on the wrong type.
        const std::string from =
            body.value("from", json()).is_string() ? body["from"].get<std::string>() : "";
        const std::string text =
            body.value("text", json()).is_string() ? body["text"].get<std::string>() : "";
        if (!ValidShownText(from, 64, why)) {
            Fail(res, 400, "from " + why);
            return;
        }
        if (!ValidShownText(text, 1024, why)) {
            Fail(res, 400, "text " + why);
            return;
        }
        // A null token is stored as NULL, which Poll reads as a message for everyone.
        Value token = nullptr;
        auto db = pool_.Take();
        // A missing, null or empty token means everyone, so a form field left blank needs no
        // special case in the client.
        if (body.contains("token") && !body["token"].is_null() &&
            !(body["token"].is_string() && body["token"].get_ref<const std::string&>().empty())) {
            if (!body["token"].is_string() || !ValidToken(body["token"].get<std::string>())) {
                Fail(res, 400, "token must be 1 to 256 hexadecimal digits");
                return;
            }
            std::vector<Row> rows;
            // A message to a token nobody registered is refused here, so a mistyped one is noticed
            // by the sender.
            if (!db->Exec("SELECT 1 FROM push_tokens WHERE token = $1",
                          {body["token"].get<std::string>()}, &rows, nullptr, why)) {
                Unavailable(res, why);
                return;
            }
            if (rows.empty()) {
                Fail(res, 404, "no install registered that token");
                return;
            }
            token = body["token"].get<std::string>();
        }
        std::vector<Row> rows;
        const bool ok = Write(
            *db,
            [&](std::string& w) {
                // The lock and the insert share this transaction, so ids become visible in rising
                // order. Without it id 8 could commit before id 7; a poll would move on to `after`
                // 8 and never deliver 7. An empty string means this store needs no such lock.
                const std::string lock = db->InOrderLock("push_messages");
                return (lock.empty() || db->Run(lock, w)) &&
                       db->Exec("INSERT INTO push_messages (sender, body, token, time) VALUES ($1, "
                                "$2, $3, $4) "
                                "RETURNING id",
                                {from, text, token, Now()}, &rows, nullptr, w) &&
                       !rows.empty();
            },
            why);
        if (!ok) {
            Unavailable(res, why);
            return;
        }
        const std::int64_t id = ToInt(rows[0][0]);
        {
            std::lock_guard lock(pushMutex_);
            // The maximum, because the watcher or another sender may already have set a higher id.
            pushMax_ = std::max(pushMax_, id);
        }
        // Wakes the waiting polls at once; messages from other processes wait for the watcher's
        // next look.
        pushChanged_.notify_all();
        Answer(res, 200, ojson{{"id", id}});
    }

    void ShowConfig(const httplib::Request&, httplib::Response& res) {
        std::int64_t version = 0;
        ojson values;
        std::string why;
        auto db = pool_.Take();
        if (!LatestConfig(*db, version, values, why)) {
            Unavailable(res, why);
            return;
        }
        // The key table goes along so the dashboard can show types and limits for the values.
        Answer(res, 200,
               ojson{{"values", values}, {"version", version}, {"keys", ConfigKeysJson()}});
    }

    // Changes some keys and keeps the rest: the given values are laid over the latest ones, and
    // the result becomes a new version. Old versions are left as they are.
    void EditConfig(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) {
            return;
        }
        if (!body.contains("values") || !body["values"].is_object() || body["values"].empty()) {
            Fail(res, 400, "values must be an object of at least one key");
            return;
        }
        std::int64_t version = 0;
        ojson values;
        std::string why;
        {
            // This block gives the connection back before AppendConfig takes one; with a single
            // connection the two would otherwise wait forever.
            auto db = pool_.Take();
            if (!LatestConfig(*db, version, values, why)) {
                Unavailable(res, why);
                return;
            }
        }
        // All values are checked before anything is written, so one bad value leaves the whole
        // configuration as it was.
        for (auto it = body["values"].begin(); it != body["values"].end(); ++it) {
            ojson checked;
            if (!CheckConfigValue(it.key(), it.value(), checked, why)) {
                Fail(res, 400, why);
                return;
            }
            // Stores the form CheckConfigValue made, not the text that was sent, so games get the
            // value in the expected type.
            values[it.key()] = checked;
        }
        if (!AppendConfig(values, version, why)) {
            Fail(res, 409,
                 "the configuration changed at the same time; nothing was saved, try again");
            return;
        }
        Answer(res, 200, ojson{{"version", version}});
    }

    void History(const httplib::Request&, httplib::Response& res) {
        std::vector<Row> rows;
        std::string why;
        auto db = pool_.Take();
        // Newest first and capped, so the answer stays bounded however often the configuration was
        // edited.
        if (!db->Exec(
                "SELECT version, time, vals FROM config_versions ORDER BY version DESC LIMIT 200",
                {}, &rows, nullptr, why)) {
            Unavailable(res, why);
            return;
        }
        auto list = ojson::array();
        for (const auto& r : rows) {
            list.push_back(ojson{{"version", ToInt(r[0])},
                                 {"time", ToInt(r[1])},
                                 {"values", ojson::parse(r[2], nullptr, false)}});
        }
        Answer(res, 200, ojson{{"history", std::move(list)}});
    }

    // Goes back by going forward: the old values are copied into a new version. With 9 as the
    // latest, a rollback to 4 writes version 10 with the values of 4, so clients see a new tag and
    // the history stays whole.
    void Rollback(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!Body(req, res, body)) {
            return;
        }
        if (!body.contains("version") || !body["version"].is_number_integer()) {
            Fail(res, 400, "version must be an integer");
            return;
        }
        std::vector<Row> rows;
        std::string why;
        {
            // Scoped for the same reason as in EditConfig: AppendConfig needs the connection. The
            // row texts are copies and stay usable.
            auto db = pool_.Take();
            if (!db->Exec("SELECT vals FROM config_versions WHERE version = $1",
                          {body["version"].get<std::int64_t>()}, &rows, nullptr, why)) {
                Unavailable(res, why);
                return;
            }
        }
        // An unknown number is the caller's mistake and gets 404, while a stored text that can't
        // be read is the server's and gets 500 below.
        if (rows.empty()) {
            Fail(res, 404, "no such version");
            return;
        }
        const ojson values = ojson::parse(rows[0][0], nullptr, false);
        if (!values.is_object()) {
            Fail(res, 500, "that version is unreadable");
            return;
        }
        // The key table may have narrowed since: an old value is checked again.
        for (auto it = values.begin(); it != values.end(); ++it) {
            ojson checked;
            if (!CheckConfigValue(it.key(), it.value(), checked, why)) {
                Fail(res, 400, "that version no longer passes: " + why);
                return;
            }
        }
        std::int64_t version = 0;
        if (!AppendConfig(values, version, why)) {
            Fail(res, 409,
                 "the configuration changed at the same time; nothing was saved, try again");
            return;
        }
        Answer(res, 200, ojson{{"version", version}});
    }

    void Pictures(const httplib::Request&, httplib::Response& res) {
        auto list = ojson::array();
        std::error_code ec;
        std::vector<fs::path> files;
        // With the error code, a folder that can't be opened gives an empty list rather than an
        // exception.
        for (const auto& entry : fs::directory_iterator(storage_ / "promotion", ec)) {
            // Names that start with a dot are left out, since Upload uses them for files still
            // being written.
            if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.') {
                files.push_back(entry.path());
            }
        }
        // The system lists files in no set order; sorting keeps the answer the same from one call
        // to the next.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::string bytes;
            // A file that vanished since the listing, is too large or links outside the storage
            // folder is skipped, and the others are still shown.
            if (ReadInside(storage_, "promotion/" + f.filename().string(), kStorageMaxBytes,
                           bytes) != 0) {
                continue;
            }
            kb::PictureHeader header;
            std::string why;
            // A file that isn't a readable picture stays in the list with a size of 0 by 0, so the
            // operator can see that it is there.
            const bool ok = kb::ReadPictureHeader(bytes, header, why);
            list.push_back(ojson{{"path", "promotion/" + f.filename().string()},
                                 {"bytes", bytes.size()},
                                 {"width", ok ? header.width : 0},
                                 {"height", ok ? header.height : 0}});
        }
        Answer(res, 200, ojson{{"pictures", std::move(list)}});
    }

    // The picture is the raw request body and its name comes as a query parameter. Every check
    // runs before the disk is touched.
    void Upload(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        // A leading dot would hide the picture from the list, as that is the mark of a temporary
        // file. An empty name is caught first, so name[0] is read only when there is one.
        bool okName = !name.empty() && name.size() <= 64 && name[0] != '.' && name[0] != '-';
        for (char c : name) {
            // No slash is allowed, so the name can't lead out of the folder. The cast is needed
            // because isalnum is undefined for negative characters.
            okName = okName && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                                c == '_' || c == '-');
        }
        const auto dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (!okName || (ext != "png" && ext != "jpg" && ext != "jpeg")) {
            Fail(res, 400,
                 "name must be 1 to 64 of A-Z a-z 0-9 . _ - ending in .png, .jpg or .jpeg");
            return;
        }
        // The limits the game's own picture code sets, so what is accepted here is within what
        // that code takes.
        const kb::PictureLimits limits;
        if (req.body.size() > limits.maxBytes) {
            Fail(res, 413, "a picture is at most 4 MiB");
            return;
        }
        kb::PictureHeader header;
        std::string why;
        if (!kb::ReadPictureHeader(req.body, header, why)) {
            Fail(res, 400, "not a picture the game shows: " + why);
            return;
        }
        if (header.width > limits.maxWidth || header.height > limits.maxHeight) {
            Fail(res, 400, "a picture is at most 4096 by 4096");
            return;
        }
        // Both sides must agree: a PNG has to end in .png, and any other accepted format must not.
        // Since storage files are labelled by their ending, a mismatch would be served under the
        // wrong type.
        if ((header.format == kb::PictureFormat::Png) != (ext == "png")) {
            Fail(res, 400, "the name's ending does not match the picture's format");
            return;
        }
        const fs::path dir = storage_ / "promotion";
        // In the same folder as the target, because a rename only replaces a file in one step
        // within one file system. The random part keeps two uploads of one name apart.
        const fs::path tmp = dir / ("." + name + "." + RandomHex(8));
        const int fd =
            open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Written completely and synced before the rename, so that after a crash the final name
        // doesn't point at half a picture. A short write counts as a failure.
        bool ok =
            fd >= 0 &&
            write(fd, req.body.data(), req.body.size()) == static_cast<ssize_t>(req.body.size()) &&
            fsync(fd) == 0;
        if (fd >= 0) {
            close(fd);
        }
        // Replaces a picture of the same name in one step: a reader opens either the old file or
        // the new one.
        ok = ok && std::rename(tmp.c_str(), (dir / name).c_str()) == 0;
        if (!ok) {
            std::error_code ec;
            // Clears away the temporary file. If it was never made, there is nothing to remove and
            // the error code keeps that quiet.
            fs::remove(tmp, ec);
            Fail(res, 500, "the picture could not be saved");
            return;
        }
        Answer(res, 200,
               ojson{{"path", "promotion/" + name},
                     {"bytes", req.body.size()},
                     {"width", header.width},
                     {"height", header.height}});
    }

    // Streams the events as one JSON object per line. The parameters are checked here because a
    // status can no longer be changed once the stream has begun.
    void Export(const httplib::Request& req, httplib::Response& res) {
        std::int64_t since = 0;
        if (req.has_param("since")) {
            const std::string s = req.get_param_value("since");
            char* end = nullptr;
            errno = 0;
            since = std::strtoll(s.c_str(), &end, 10);
            if (s.empty() || *end != '\0' || errno != 0 || since < 0) {
                Fail(res, 400, "since must be a time in seconds since 1970");
                return;
            }
        }
        const std::string name = req.get_param_value("name");
        // Tested only when given; an empty `name` further down means events of every name, so
        // "name=" has to be refused here.
        if (req.has_param("name") && !ValidName(name)) {
            Fail(res, 400, "name must be 1 to 64 of A-Z a-z 0-9 _");
            return;
        }
        // The provider runs again and again after this handler has returned, so its position can't
        // live on the stack. Shared ownership also lets the library copy the function without
        // splitting the position.
        auto cursor = std::make_shared<std::int64_t>(0);
        res.set_chunked_content_provider("application/x-ndjson", [this, since, name,
                                                                  cursor](std::size_t,
                                                                          httplib::DataSink& sink) {
            std::vector<Row> rows;
            std::string why;
            {
                // Taken for one page at a time and given back before writing, so a slow reader
                // doesn't keep a connection.
                auto db = pool_.Take();
                // Each page goes on after the last `seq` sent rather than skipping a number of
                // rows, so events stored meanwhile can't shift the pages and repeat lines.
                const bool ok =
                    name.empty()
                        ? db->Exec("SELECT seq, install, id, time, kind, name, params, received "
                                   "FROM events WHERE "
                                   "seq > $1 AND received >= $2 ORDER BY seq LIMIT 2000",
                                   {*cursor, since}, &rows, nullptr, why)
                        : db->Exec(
                              "SELECT seq, install, id, time, kind, name, params, received FROM "
                              "events WHERE "
                              "seq > $1 AND received >= $2 AND name = $3 ORDER BY seq LIMIT 2000",
                              {*cursor, since, name}, &rows, nullptr, why);
                if (!ok) {
                    return false; // the answer ends cut short, which the reader sees
                }
            }
            std::string out;
            for (const auto& r : rows) {
                *cursor = ToInt(r[0]);
                ojson line{{"install", r[1]},        {"id", ToInt(r[2])},
                           {"time", r[3]},           {"kind", r[4]},
                           {"name", r[5]},           {"params", ojson::parse(r[6], nullptr, false)},
                           {"received", ToInt(r[7])}};
                out += line.dump();
                out += '\n';
            }
            // An empty page writes nothing. A failed write means the reader is gone, and the
            // stream ends.
            if (!out.empty() && !sink.write(out.data(), out.size())) {
                return false;
            }
            // A page that isn't full is the last one. 4500 events go as 2000, 2000 and 500;
            // exactly 4000 need a third, empty page to find the end.
            if (rows.size() < 2000) {
                sink.done();
            }
            return true;
        });
    }

    // Gathers the dashboard's figures for the last `days` days with one connection and a fixed set
    // of queries, then fills the gaps in memory.
    void Stats(const httplib::Request& req, httplib::Response& res) {
        std::int64_t days = 30;
        if (req.has_param("days")) {
            // A text that isn't a number reads as 0 and is refused by the range test.
            days = std::strtoll(req.get_param_value("days").c_str(), nullptr, 10);
            if (days < 1 || days > 366) {
                Fail(res, 400, "days must be from 1 to 366");
                return;
            }
        }
        const std::int64_t today = Now() / 86400;
        // Today counts as one of the days: 30 days reach from today - 29 to today.
        const std::int64_t from = today - days + 1;
        std::string why;
        auto db = pool_.Take();
        // The shared `why` keeps the first failure, since the && chain below stops there.
        auto q = [&](const std::string& sql, const std::vector<Value>& p, std::vector<Row>& rows) {
            return db->Exec(sql, p, &rows, nullptr, why);
        };
        // One result per query, in the order they run. A session is counted from a
        // 'sign_up_method' user property, and a game from a 'Game_Over' event.
        std::vector<Row> fresh, players, sessions, games, retention, scores, tutorial, ads, push;
        // The first day each install was seen. The subquery spans the whole table, so an old
        // player who returns isn't taken for a new one. The retention query relies on the names
        // `t` and `f`.
        const char* firsts = "(SELECT install, MIN(day) AS f FROM install_days GROUP BY install) t";
        // Retention counts installs old enough to have had the day in question: first seen by
        // yesterday for day 1, by a week ago for day 7. Of those it counts the ones seen exactly 1
        // or 7 days after their first day. Its window starts seven days before the others, so that
        // even a period of 7 days or less has installs old enough for the day 7 figure.
        const bool ok =
            q(std::string("SELECT f, COUNT(*) FROM ") + firsts + " WHERE f >= $1 GROUP BY f",
              {from}, fresh) &&
            q("SELECT day, COUNT(*) FROM install_days WHERE day >= $1 GROUP BY day", {from},
              players) &&
            q("SELECT day, COUNT(*) FROM events WHERE name = 'sign_up_method' AND kind = "
              "'user_property' AND day >= $1 "
              "GROUP BY day",
              {from}, sessions) &&
            q("SELECT day, COUNT(*) FROM events WHERE name = 'Game_Over' AND day >= $1 GROUP BY "
              "day",
              {from}, games) &&
            q(std::string("SELECT SUM(CASE WHEN f <= $1 THEN 1 ELSE 0 END), "
                          "SUM(CASE WHEN f <= $1 AND EXISTS (SELECT 1 FROM install_days d WHERE "
                          "d.install = t.install "
                          "AND d.day = t.f + 1) THEN 1 ELSE 0 END), "
                          "SUM(CASE WHEN f <= $2 THEN 1 ELSE 0 END), "
                          "SUM(CASE WHEN f <= $2 AND EXISTS (SELECT 1 FROM install_days d WHERE "
                          "d.install = t.install "
                          "AND d.day = t.f + 7) THEN 1 ELSE 0 END) FROM ") +
                  firsts + " WHERE f >= $3",
              {today - 1, today - 7, from - 7}, retention) &&
            q("SELECT num, COUNT(*) FROM events WHERE name = 'Game_Over' AND day >= $1 AND num IS "
              "NOT NULL GROUP BY num",
              {from}, scores) &&
            q("SELECT name, COUNT(DISTINCT install) FROM events WHERE name IN ('Skip_Tutorial', "
              "'Tutorial_Complete') "
              "AND day >= $1 GROUP BY name",
              {from}, tutorial) &&
            q("SELECT tag, SUM(CASE WHEN name IN ('paid_ad_impression', 'ad_impression') THEN 1 "
              "ELSE 0 END), "
              "SUM(CASE WHEN name IN ('paid_ad_impression', 'ad_impression') THEN 0 ELSE 1 END), "
              "SUM(CASE WHEN name = 'paid_ad_impression' THEN COALESCE(num, 0) ELSE 0 END) FROM "
              "events "
              "WHERE tag IS NOT NULL AND day >= $1 GROUP BY tag",
              {from}, ads) &&
            q("SELECT (SELECT COUNT(*) FROM push_messages), (SELECT COUNT(*) FROM push_receipts)",
              {}, push);
        if (!ok) {
            Unavailable(res, why);
            return;
        }
        // Turns rows of day and count into a lookup by day.
        auto byDay = [](const std::vector<Row>& rows) {
            std::map<std::int64_t, std::int64_t> m;
            for (const auto& r : rows) {
                m[ToInt(r[0])] = ToInt(r[1]);
            }
            return m;
        };
        const auto freshBy = byDay(fresh), playersBy = byDay(players), sessionsBy = byDay(sessions),
                   gamesBy = byDay(games);
        // The queries return no row for a day without events, and such a day counts as 0.
        auto at = [](const std::map<std::int64_t, std::int64_t>& m, std::int64_t d) {
            auto it = m.find(d);
            return it == m.end() ? std::int64_t{0} : it->second;
        };
        auto installsPerDay = ojson::array();
        auto sessionsPerDay = ojson::array();
        std::int64_t started = 0;
        // Walks over every day in the period, so the charts get an entry for quiet days as well.
        for (std::int64_t d = from; d <= today; ++d) {
            installsPerDay.push_back(
                ojson{{"day", DayText(d)}, {"new", at(freshBy, d)}, {"players", at(playersBy, d)}});
            sessionsPerDay.push_back(ojson{
                {"day", DayText(d)}, {"sessions", at(sessionsBy, d)}, {"games", at(gamesBy, d)}});
            // New installs of the whole period; the answer gives this sum as the tutorial's
            // "started" figure.
            started += at(freshBy, d);
        }
        // A SUM without GROUP BY returns one row even when nothing matches. Its cells are then
        // NULL, which ToInt reads as 0.
        const auto& rr = retention[0];
        const double c1 = static_cast<double>(ToInt(rr[0])), c7 = static_cast<double>(ToInt(rr[2]));
        // 10 of 40 installs coming back gives 0.25. An empty cohort gives 0.0 instead of a
        // division by zero, and the cohort sizes sent along tell the two cases apart.
        ojson ret{{"day1", c1 > 0 ? ToInt(rr[1]) / c1 : 0.0},
                  {"day7", c7 > 0 ? ToInt(rr[3]) / c7 : 0.0},
                  {"cohort", ToInt(rr[0])},
                  {"cohort7", ToInt(rr[2])}};
        std::vector<std::int64_t> bandGames(bands_.size(), 0);
        for (const auto& r : scores) {
            const std::int64_t s = ToInt(r[0]);
            // `scores` has one row per different score, so the game count is added to the first
            // band that holds it. A score below 0 is in no band and is left out.
            for (std::size_t b = 0; b < bands_.size(); ++b) {
                if (s >= bands_[b].low && (bands_[b].high < 0 || s <= bands_[b].high)) {
                    bandGames[b] += ToInt(r[1]);
                    break;
                }
            }
        }
        auto scoreList = ojson::array();
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            // A closed band reads "0-99". The open one would end in a bare dash here, so the next
            // statement writes it as "250+" instead.
            const std::string label =
                std::to_string(bands_[b].low) + "-" +
                (bands_[b].high < 0 ? std::string() : std::to_string(bands_[b].high));
            scoreList.push_back(
                ojson{{"band", bands_[b].high < 0 ? std::to_string(bands_[b].low) + "+" : label},
                      {"games", bandGames[b]}});
        }
        std::int64_t skipped = 0, completed = 0;
        // The query selects only two names, so what isn't a skip is a completion.
        for (const auto& r : tutorial) {
            (r[0] == "Skip_Tutorial" ? skipped : completed) = ToInt(r[1]);
        }
        std::map<std::string, ojson> adsBy;
        // Both networks start with zeros, so they appear in the answer even without a single ad
        // event.
        for (const char* n : {"primary", "nimbus"}) {
            adsBy[n] = ojson{{"network", n}, {"impressions", 0}, {"clicks", 0}, {"paid", 0.0}};
        }
        for (const auto& r : ads) {
            // Replaces the zero entry. The paid sum is kept as an integer and divided only here:
            // 2500000 becomes 2.5.
            adsBy[r[0]] = ojson{{"network", r[0]},
                                {"impressions", ToInt(r[1])},
                                {"clicks", ToInt(r[2])},
                                {"paid", ToInt(r[3]) / 1e6}};
        }
        auto adList = ojson::array();
        for (auto& [n, o] : adsBy) {
            adList.push_back(o);
        }
        Answer(
            res, 200,
            ojson{{"installs_per_day", installsPerDay},
                  {"retention", ret},
                  {"sessions_per_day", sessionsPerDay},
                  {"scores", scoreList},
                  {"tutorial",
                   ojson{{"started", started}, {"skipped", skipped}, {"completed", completed}}},
                  {"ads", adList},
                  {"push", ojson{{"sent", ToInt(push[0][0])}, {"received", ToInt(push[0][1])}}}});
    }

    // Declared first because the two rate limiters read their limits from it when they are
    // constructed.
    ServerOptions options_;
    httplib::Server http_;
    Pool pool_;
    fs::path storage_;
    std::string adminToken_;
    std::vector<Band> bands_;
    RateLimiter configLimit_;
    RateLimiter collectLimit_;
    // Guards pushMax_ and stopping_; pushChanged_ is notified after either changes.
    std::mutex pushMutex_;
    std::condition_variable pushChanged_;
    // The highest message id this process knows of. It only rises once the watcher runs, and polls
    // compare it with what they saw before their query.
    std::int64_t pushMax_ = 0;
    bool stopping_ = false;
    // Polls in progress, including those that are answered without waiting.
    std::atomic<int> waiting_{0};
    std::thread watcher_;
    bool grouped_ = false; // one connection: batches share commits
    // Guards queue_, writing_ and the result fields of each queued batch.
    std::mutex groupMutex_;
    std::condition_variable groupDone_;
    // Points at batches on the stacks of waiting requests and owns none of them.
    std::deque<Pending*> queue_;
    bool writing_ = false;
};

} // namespace

// Gives a server that is ready to serve, or null with the reason in `why`. After a failed Open the
// half-built Studio is destroyed here, which its destructor allows for.
std::unique_ptr<StudioServer> StudioServer::Make(const ServerOptions& options, std::string& why) {
    auto s = std::make_unique<Studio>(options);
    if (!s->Open(why)) {
        return nullptr;
    }
    return s;
}

} // namespace kbs
