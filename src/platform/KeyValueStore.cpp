/*
 * Keeps typed values by key in one SQLite table, with writes gathered in memory until Flush
 * commits them together. Open locks the folder, opens and checks the store file, moves a damaged
 * one aside, and falls back to a store in memory when the folder cannot be used. Set and DeleteKey
 * touch only pending_, and Get and All lay pending_ over the table, so callers see their own
 * writes at once. A commit that fails leaves pending_ as it was, for the next Flush to try again.
 */
#include "platform/KeyValueStore.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

// These numbers are saved in the type column. Bind writes the variant's index there and Read
// switches on these names, so the order of the variant's alternatives must match, and renumbering
// would misread existing saves.
enum Type { kInt = 0, kFloat = 1, kString = 2 };

// Owns one prepared statement and finalizes it on leaving scope, hence no copies. When preparing
// fails the reason is logged and the object tests false; finalizing null does nothing.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            Log::Write(std::string("key-value store: cannot prepare statement: ") +
                       sqlite3_errmsg(db));
            s = nullptr;
        }
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void Text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
};

// Expects the type in column col and the value right after it, the order in which Bind fills its
// parameters. An unknown type number gives none, which callers treat as no value.
std::optional<KeyValueStore::Value> Read(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_int(s, col)) {
    case kInt:
        return KeyValueStore::Value(sqlite3_column_int(s, col + 1));
    case kFloat:
        return KeyValueStore::Value(static_cast<float>(sqlite3_column_double(s, col + 1)));
    case kString: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col + 1));
        // The length is asked after the text, since fetching the text may convert the value and
        // change its size.
        const int n = sqlite3_column_bytes(s, col + 1);
        return KeyValueStore::Value(std::string(text ? text : "", static_cast<std::size_t>(n)));
    }
    default:
        return std::nullopt;
    }
}

bool Bind(sqlite3_stmt* s, int i, const KeyValueStore::Value& v) {
    sqlite3_bind_int(s, i, static_cast<int>(v.index()));
    if (const int* n = std::get_if<int>(&v)) {
        return sqlite3_bind_int(s, i + 1, *n) == SQLITE_OK;
    }
    if (const float* f = std::get_if<float>(&v)) {
        return sqlite3_bind_double(s, i + 1, *f) == SQLITE_OK;
    }
    const std::string& t = std::get<std::string>(v);
    return sqlite3_bind_text(s, i + 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// Errors that say the file is not a store we can read, as opposed to one we may not write.
bool IsDamage(int code) {
    // The low byte is the primary code, so extended codes count too: SQLITE_CORRUPT_VTAB, 267,
    // gives 267 & 255 = 11, which is SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ||
           primary == SQLITE_ERROR;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Renames the store and its companion files aside under one unused suffix; the new name of the
// store, or empty (and why) when it could not be moved.
std::string MoveAside(const std::string& path, std::string& why) {
    const std::string base = path + ".damaged-" + UtcStamp();
    std::string target = base;
    std::error_code ec;
    // Tries the plain name, then -2, -3 and so on. A leftover log under a name also rules it out,
    // or it would be paired with the moved store.
    for (int n = 2; fs::exists(target, ec) || fs::exists(target + "-wal", ec); ++n) {
        target = base + "-" + std::to_string(n);
    }
    fs::rename(path, target, ec);
    if (ec) {
        why = ec.message();
        return {};
    }
    // A log or shared-memory file left by the damaged store must not be replayed into the new
    // one.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        if (fs::exists(path + companion, ec)) {
            fs::rename(path + companion, target + companion, ec);
        }
    }
    return target;
}

} // namespace

// Ends in one of three ways: a store on the file, normally holding the folder's lock; a store in
// memory that saves nothing; or null, with the reason in refusal, when another process holds the
// lock.
std::unique_ptr<KeyValueStore> KeyValueStore::Open(const std::string& folder,
                                                   std::string* refusal) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        return InMemoryFallback(folder, ec ? ec.message() : "not a folder");
    }
    // One program per data folder: two would overwrite each other's saves. The lock goes with
    // the process, so a killed game never leaves the folder locked.
    const std::string lockPath = (fs::path(folder) / kLockName).string();
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return InMemoryFallback(folder, std::strerror(errno));
    }
    // LOCK_NB answers at once instead of waiting for the other process. Taking the lock before the
    // store is opened keeps a second program from moving aside or writing a file in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once because the calls below may change errno.
        const int err = errno;
        if (err == EWOULDBLOCK) {
            ::close(fd);
            const std::string why =
                "another Kelv Blocks is already running on the data folder " + folder;
            Log::Write("key-value store: " + why);
            if (refusal) {
                *refusal = why;
            }
            return nullptr;
        }
        Log::Write("key-value store: cannot lock " + lockPath + " (" + std::strerror(err) +
                   "); going on without the lock");
    }

    const std::string path = (fs::path(folder) / kFileName).string();
    OpenFailure failure = OpenFailure::None;
    std::string why;
    auto store = OpenFile(path, failure, why);
    // Only damage moves the file. One that merely cannot be written stays where it is, and the
    // fallback below reads from it.
    if (failure == OpenFailure::Damaged) {
        std::string moveWhy;
        const std::string aside = MoveAside(path, moveWhy);
        if (aside.empty()) {
            ::close(fd);
            return InMemoryFallback(folder, why + "; it could not be moved aside: " + moveWhy);
        }
        Log::Write("the saved game in " + folder + " could not be read (" + why +
                   "); it was kept as " + fs::path(aside).filename().string() +
                   " and a new one started");
        store = OpenFile(path, failure, why);
    }
    if (!store) {
        ::close(fd);
        return InMemoryFallback(folder, why);
    }
    // From here the store owns the descriptor, and closing it in the destructor gives up the lock.
    store->lockFd_ = fd;
    return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::OpenInMemory() {
    OpenFailure failure = OpenFailure::None;
    std::string why;
    auto store = OpenFile(":memory:", failure, why);
    if (store) {
        store->inMemory_ = true;
    }
    return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemoryFallback(const std::string& folder,
                                                               const std::string& why) {
    auto store = OpenInMemory();
    // What the folder already holds is still worth playing on with, though nothing is saved.
    const std::string path = (fs::path(folder) / kFileName).string();
    std::error_code ec;
    sqlite3* old = nullptr;
    int copied = 0;
    // immutable=1 reads the file without locks or companion files, which works even in a folder
    // that cannot be written.
    if (fs::is_regular_file(path, ec) &&
        sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &old,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(old, "SELECT key, type, value FROM kv;", -1, &rows, nullptr) ==
            SQLITE_OK) {
            Stmt put(store->db_,
                     "INSERT OR REPLACE INTO kv (key, type, value) VALUES (?1, ?2, ?3);");
            while (put && sqlite3_step(rows) == SQLITE_ROW) {
                const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
                // Rows with an unknown type or no key are skipped. The others go straight into the
                // table, past pending_, so they need no flush.
                if (auto v = Read(rows, 1); v && k) {
                    sqlite3_reset(put.s);
                    put.Text(1, k);
                    Bind(put.s, 2, *v);
                    copied += sqlite3_step(put.s) == SQLITE_DONE ? 1 : 0;
                }
            }
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close_v2(old);
    Log::Write("the saved game cannot be kept in " + folder + " (" + why +
               "); playing on without saving" +
               (copied > 0 ? ", from the saved game as it was" : ""));
    return store;
}

// Gives a store that has passed each check, or null with failure and why set. The half-built store
// is dropped on each early return, and its destructor closes the handle.
std::unique_ptr<KeyValueStore> KeyValueStore::OpenFile(const std::string& path,
                                                       OpenFailure& failure, std::string& why) {
    failure = OpenFailure::None;
    std::unique_ptr<KeyValueStore> store(new KeyValueStore());
    store->path_ = path;
    const bool file = path != ":memory:";
    std::error_code ec;
    // A folder under the store's name counts as damage, so that Open moves it out of the way.
    if (file && fs::exists(path, ec) && !fs::is_regular_file(path, ec)) {
        failure = OpenFailure::Damaged;
        why = "it is not a file";
        return nullptr;
    }
    if (sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        why = store->db_ ? sqlite3_errmsg(store->db_) : "out of memory";
        failure = OpenFailure::Unwritable;
        return nullptr;
    }
    sqlite3_busy_timeout(store->db_, 2000);
    // WAL with full sync: a commit is on disk when Flush returns; every flush then folds the
    // log back into the store file, so the one file holds the saves.
    const char* setup[] = {
        file ? "PRAGMA journal_mode=WAL;" : "PRAGMA journal_mode=MEMORY;",
        "PRAGMA synchronous=FULL;",
        "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
        "value) WITHOUT ROWID;",
    };
    // SQLite opens files lazily, so a file that is no database is first noticed here and not at
    // the open above.
    for (const char* sql : setup) {
        char* err = nullptr;
        const int rc = sqlite3_exec(store->db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            why = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            failure = IsDamage(rc) ? OpenFailure::Damaged : OpenFailure::Unwritable;
            return nullptr;
        }
    }
    // Damage further in than the header shows only when the pages are read.
    sqlite3_stmt* check = nullptr;
    // quick_check answers with the single row "ok" when it finds nothing; other text describes the
    // damage.
    int rc = sqlite3_prepare_v2(store->db_, "PRAGMA quick_check;", -1, &check, nullptr);
    std::string verdict;
    if (rc == SQLITE_OK && (rc = sqlite3_step(check)) == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        verdict = t ? t : "";
        rc = SQLITE_OK;
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_OK || verdict != "ok") {
        why = rc != SQLITE_OK ? sqlite3_errmsg(store->db_) : verdict;
        // An error such as SQLITE_BUSY says nothing about the contents and leaves the file in
        // place; a verdict other than ok is damage.
        failure = rc != SQLITE_OK && !IsDamage(rc) ? OpenFailure::Unwritable : OpenFailure::Damaged;
        return nullptr;
    }
    sqlite3_stmt* shape = nullptr;
    // Preparing alone resolves the names: a kv table with other columns gets past CREATE TABLE IF
    // NOT EXISTS but fails here. No row is read.
    rc = sqlite3_prepare_v2(store->db_, "SELECT key, type, value FROM kv LIMIT 1;", -1, &shape,
                            nullptr);
    sqlite3_finalize(shape);
    if (rc != SQLITE_OK) {
        why = sqlite3_errmsg(store->db_);
        failure = OpenFailure::Damaged;
        return nullptr;
    }
    return store;
}

KeyValueStore::~KeyValueStore() {
    // Writes that were not flushed are dropped, as a killed app would lose them.
    if (db_) {
        sqlite3_close_v2(db_);
    }
    // The lock goes last, after the database is closed, so the next program does not open it too
    // early.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

bool KeyValueStore::Exec(const char* sql) const {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        Log::Write(std::string("key-value store: ") + (err ? err : "error") + " in " + sql);
        sqlite3_free(err);
        return false;
    }
    return true;
}

std::optional<KeyValueStore::Value> KeyValueStore::Stored(const std::string& key) const {
    Stmt st(db_, "SELECT type, value FROM kv WHERE key = ?1;");
    if (!st) {
        return std::nullopt;
    }
    st.Text(1, key);
    if (sqlite3_step(st.s) != SQLITE_ROW) {
        return std::nullopt;
    }
    return Read(st.s, 0);
}

std::optional<KeyValueStore::Value> KeyValueStore::Get(const std::string& key) const {
    // A pending entry wins even when it is empty: that marks a deletion, which must hide the row
    // still in the table.
    if (auto it = pending_.find(key); it != pending_.end()) {
        return it->second;
    }
    return Stored(key);
}

bool KeyValueStore::HasKey(const std::string& key) const {
    return Get(key).has_value();
}

// No conversion between types: a key holding the float 3 gives def here.
int KeyValueStore::GetInt(const std::string& key, int def) const {
    auto v = Get(key);
    return v && std::holds_alternative<int>(*v) ? std::get<int>(*v) : def;
}

float KeyValueStore::GetFloat(const std::string& key, float def) const {
    auto v = Get(key);
    return v && std::holds_alternative<float>(*v) ? std::get<float>(*v) : def;
}

std::string KeyValueStore::GetString(const std::string& key, const std::string& def) const {
    auto v = Get(key);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : def;
}

void KeyValueStore::Set(const std::string& key, const Value& v) {
    pending_[key] = v;
}

void KeyValueStore::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void KeyValueStore::SetFloat(const std::string& key, float value) {
    Set(key, value);
}
void KeyValueStore::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

void KeyValueStore::DeleteKey(const std::string& key) {
    // Erasing the entry instead would let the stored row show again, and Commit would not delete
    // it.
    pending_[key] = std::nullopt;
}

bool KeyValueStore::Commit() {
    // IMMEDIATE takes the write lock now, so a busy file is found before any row is written.
    if (!Exec("BEGIN IMMEDIATE;")) {
        return false;
    }
    Stmt put(db_, "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
                  "UPDATE SET type = excluded.type, value = excluded.value;");
    Stmt del(db_, "DELETE FROM kv WHERE key = ?1;");
    bool ok = put && del;
    for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
        sqlite3_stmt* s = it->second ? put.s : del.s;
        // A statement that has been stepped must be reset before it can be bound again.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        sqlite3_bind_text(s, 1, it->first.data(), static_cast<int>(it->first.size()),
                          SQLITE_TRANSIENT);
        if (it->second && !Bind(s, 2, *it->second)) {
            ok = false;
        } else if (sqlite3_step(s) != SQLITE_DONE) {
            Log::Write("key-value store: cannot write " + it->first + ": " + sqlite3_errmsg(db_));
            ok = false;
        }
    }
    sqlite3_reset(put.s);
    sqlite3_reset(del.s);
    if (ok && Exec("COMMIT;")) {
        return true;
    }
    // A failed write or commit may or may not have ended the transaction itself.
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    return false;
}

bool KeyValueStore::Flush() {
    if (pending_.empty()) {
        return true;
    }
    // The pending writes stay. Retrying them is harmless, as the insert overwrites an existing key
    // and deleting an absent one does nothing.
    if (!Commit()) {
        Log::Write("key-value store: " + std::to_string(pending_.size()) +
                   " write(s) could not be committed; they go with the next commit");
        return false;
    }
    pending_.clear();
    if (!inMemory_) {
        // A copy of the store file alone then holds every save. Should the fold fail (a full
        // disk), the commit is still safe in the log file.
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    }
    // Called with pending_ already empty, so writes made in the callback wait for the next Flush
    // instead of being cleared.
    if (onCommitted) {
        onCommitted();
    }
    return true;
}

// Lays pending_ over the stored rows: with a = 1 and b = 2 stored, b deleted and c = 3 pending,
// the result is a = 1 and c = 3, in key order.
std::vector<std::pair<std::string, KeyValueStore::Value>> KeyValueStore::All() const {
    std::map<std::string, Value> merged;
    Stmt st(db_, "SELECT key, type, value FROM kv ORDER BY key;");
    while (st && sqlite3_step(st.s) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        const int n = sqlite3_column_bytes(st.s, 0);
        if (auto v = Read(st.s, 1)) {
            merged.emplace(std::string(k ? k : "", static_cast<std::size_t>(n)), *v);
        }
    }
    for (const auto& [key, value] : pending_) {
        if (value) {
            merged[key] = *value;
        } else {
            merged.erase(key);
        }
    }
    return {merged.begin(), merged.end()};
}

} // namespace kb
