#include "engine/KeyValueStore.h"

#include "engine/DataFiles.h"
#include "engine/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace kb {
namespace {

namespace fs = std::filesystem;

enum Type { kInt = 0, kFloat = 1, kString = 2 };

std::optional<KeyValueStore::Value> Read(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_int(s, col)) {
    case kInt:
        return KeyValueStore::Value(sqlite3_column_int(s, col + 1));
    case kFloat:
        return KeyValueStore::Value(static_cast<float>(sqlite3_column_double(s, col + 1)));
    case kString: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col + 1));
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
    // The value outlives the statement's step: the commit binds the store's own copy.
    const std::string& t = std::get<std::string>(v);
    return sqlite3_bind_text(s, i + 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC) ==
           SQLITE_OK;
}

} // namespace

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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    if (failure == OpenFailure::Damaged) {
        std::string moveWhy;
        const std::string aside = SetAsideDamaged(path, moveWhy);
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
    if (fs::is_regular_file(path, ec) &&
        sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &old,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(old, "SELECT key, type, value FROM kv;", -1, &rows, nullptr) ==
            SQLITE_OK) {
            while (store && sqlite3_step(rows) == SQLITE_ROW) {
                const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
                if (auto v = Read(rows, 1); v && k) {
                    store->values_[k].value = std::move(v);
                    ++copied;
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

#ifndef __EMSCRIPTEN__
// Makes the commits durable off the main thread: after each commit, one checkpoint on a
// connection of its own waits for the disk (the log first, then the store file) and folds the
// log into the store file. The main connection commits without waiting for the disk, which is
// enough for a killed process (the system keeps the written pages); the store file is only ever
// written by a checkpoint that synced the log, so a power cut loses at most the latest commits,
// never the file.
class KeyValueStore::DiskThread {
  public:
    DiskThread(sqlite3* db, int delayMs) : db_(db), delayMs_(delayMs), thread_([this] { Run(); }) {}
    ~DiskThread() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        sqlite3_close_v2(db_);
    }
    DiskThread(const DiskThread&) = delete;
    DiskThread& operator=(const DiskThread&) = delete;

    void Committed() {
        {
            std::lock_guard<std::mutex> lock(m_);
            ++committed_;
        }
        wake_.notify_one();
    }
    bool Wait(double seconds) {
        std::unique_lock<std::mutex> lock(m_);
        return done_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return folded_ >= committed_; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || folded_ < committed_; });
            if (delayMs_ > 0) {
                // Fault campaigns widen the window between a commit and its disk wait.
                wake_.wait_for(lock, std::chrono::milliseconds(delayMs_), [&] { return stop_; });
            }
            if (stop_) {
                return; // the main connection's close folds what is left
            }
            const std::uint64_t target = committed_;
            lock.unlock();
            int inLog = -1, folded = -1;
            const int rc =
                sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &inLog, &folded);
            lock.lock();
            if (rc == SQLITE_OK && inLog == folded) {
                folded_ = std::max(folded_, target);
                done_.notify_all();
            } else {
                // A full disk, or a read in progress that holds part of the log: try again soon
                // (or at the next commit).
                wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop_; });
            }
        }
    }

    sqlite3* db_;
    const int delayMs_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::uint64_t committed_ = 0, folded_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// Makes the commits: the main thread hands over its writes (a text value as the plain values it
// is made from) and goes on; this thread makes the texts and commits, in the order the writes
// were handed over, then tells the disk thread. Writes handed over while a commit runs go with
// the next; a commit that fails keeps its writes (under any newer ones) for the next hand-over.
class KeyValueStore::CommitThread {
  public:
    explicit CommitThread(KeyValueStore& store) : store_(store), thread_([this] { Run(); }) {}
    ~CommitThread() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join(); // what was handed over is committed first
    }
    CommitThread(const CommitThread&) = delete;
    CommitThread& operator=(const CommitThread&) = delete;

    // Runs gather on the queue under the lock; the hand-over's number. Without wake the thread
    // sleeps on until Wake: waking a sleeping thread is a system call that can cost several
    // microseconds (where the processor is virtual, about ten), more than the save itself.
    template <class Gather> std::uint64_t Hand(Gather&& gather, bool wake) {
        std::uint64_t n;
        {
            std::lock_guard<std::mutex> lock(m_);
            gather(queued_);
            n = ++handed_;
        }
        if (wake) {
            wake_.notify_one();
        }
        return n;
    }
    void Wake() { wake_.notify_one(); }
    std::uint64_t handed() {
        std::lock_guard<std::mutex> lock(m_);
        return handed_;
    }
    // Waits until the hand-over numbered n was tried; committed says whether it was committed.
    bool Wait(std::uint64_t n, double seconds, bool* committed = nullptr) {
        std::unique_lock<std::mutex> lock(m_);
        const bool tried = done_.wait_for(lock, std::chrono::duration<double>(seconds),
                                          [&] { return tried_ >= n; });
        if (committed) {
            *committed = committed_ >= n;
        }
        return tried;
    }
    // Writes handed over and not committed yet (waiting, or kept from a failed commit).
    std::size_t waiting() {
        std::lock_guard<std::mutex> lock(m_);
        return queued_.size() + inCommit_;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || handed_ > tried_; });
            if (handed_ == tried_) {
                return; // stopped with nothing left to commit
            }
            Writes batch;
            batch.swap(queued_);
            const std::uint64_t upTo = handed_;
            inCommit_ = batch.size();
            lock.unlock();
            const bool ok = store_.Commit(batch);
            if (ok) {
                store_.AfterCommit();
            } else {
                Log::Write("key-value store: " + std::to_string(batch.size()) +
                           " write(s) could not be committed; they go with the next commit");
            }
            lock.lock();
            inCommit_ = 0;
            tried_ = upTo;
            if (ok) {
                committed_ = upTo;
            } else {
                for (auto& [key, write] : batch) {
                    queued_.try_emplace(key, std::move(write)); // a newer write stays
                }
            }
            done_.notify_all();
        }
    }

    KeyValueStore& store_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    Writes queued_;
    std::size_t inCommit_ = 0;
    std::uint64_t handed_ = 0, tried_ = 0, committed_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
#else
class KeyValueStore::DiskThread {}; // the browser has no threads; its commits fold at once
class KeyValueStore::CommitThread {};
#endif

namespace {
std::uint64_t NewEpoch() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

KeyValueStore::KeyValueStore() : epoch_(NewEpoch()) {}

std::unique_ptr<KeyValueStore> KeyValueStore::OpenFile(const std::string& path,
                                                       OpenFailure& failure, std::string& why) {
    failure = OpenFailure::None;
    std::unique_ptr<KeyValueStore> store(new KeyValueStore());
    store->path_ = path;
    const bool file = path != ":memory:";
    // A link is set aside like a damaged file: followed, it would create or change a file
    // outside the data folder.
    if (const std::string notFile = file ? NotAPlainFile(path) : std::string(); !notFile.empty()) {
        failure = OpenFailure::Damaged;
        why = notFile;
        return nullptr;
    }
    if (sqlite3_open_v2(path.c_str(), &store->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        why = store->db_ ? sqlite3_errmsg(store->db_) : "out of memory";
        failure = OpenFailure::Unwritable;
        return nullptr;
    }
    sqlite3_busy_timeout(store->db_, 2000);
    // WAL with full sync until the disk thread takes the disk waits over (below).
    const char* setup[] = {
        file ? "PRAGMA journal_mode=WAL;" : "PRAGMA journal_mode=MEMORY;",
        "PRAGMA synchronous=FULL;",
        "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
        "value) WITHOUT ROWID;",
    };
    for (const char* sql : setup) {
        char* err = nullptr;
        const int rc = sqlite3_exec(store->db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            why = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            failure = IsSqliteDamage(rc) ? OpenFailure::Damaged : OpenFailure::Unwritable;
            return nullptr;
        }
    }
    // Damage further in than the header shows only when the pages are read.
    sqlite3_stmt* check = nullptr;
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
        failure =
            rc != SQLITE_OK && !IsSqliteDamage(rc) ? OpenFailure::Unwritable : OpenFailure::Damaged;
        return nullptr;
    }
    if (!store->LoadAll()) {
        why = sqlite3_errmsg(store->db_);
        failure = OpenFailure::Damaged;
        return nullptr;
    }
    if (!store->Prepare()) {
        why = sqlite3_errmsg(store->db_);
        failure = OpenFailure::Unwritable;
        return nullptr;
    }
#ifndef __EMSCRIPTEN__
    sqlite3* disk = nullptr;
    if (file &&
        sqlite3_open_v2(path.c_str(), &disk, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(disk, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
        store->Exec("PRAGMA synchronous=OFF;") && store->Exec("PRAGMA wal_autocheckpoint=0;")) {
        const char* delay = std::getenv("KB_STORE_SYNC_DELAY_MS");
        const long ms = delay ? std::strtol(delay, nullptr, 10) : 0;
        store->disk_ =
            std::make_unique<DiskThread>(disk, static_cast<int>(std::clamp(ms, 0L, 10000L)));
    } else {
        // Without a second connection the commits wait for the disk themselves, as they must.
        sqlite3_close_v2(disk);
        store->Exec("PRAGMA synchronous=FULL;");
    }
    if (file) {
        // From here on only this thread uses the main connection, until the store closes.
        store->committer_ = std::make_unique<CommitThread>(*store);
    }
#endif
    return store;
}

bool KeyValueStore::LoadAll() {
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key, type, value FROM kv;", -1, &rows, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
        const int n = sqlite3_column_bytes(rows, 0);
        // A row of a type this version does not know reads as a missing key and stays as it is.
        if (auto v = Read(rows, 1); v && k) {
            values_[std::string(k, static_cast<std::size_t>(n))].value = std::move(v);
        }
    }
    sqlite3_finalize(rows);
    return rc == SQLITE_DONE;
}

bool KeyValueStore::Prepare() {
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&begin_, "BEGIN IMMEDIATE;"},
        {&commit_, "COMMIT;"},
        {&put_, "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
                "UPDATE SET type = excluded.type, value = excluded.value;"},
        {&del_, "DELETE FROM kv WHERE key = ?1;"},
    };
    for (auto [s, sql] : statements) {
        if (sqlite3_prepare_v2(db_, sql, -1, s, nullptr) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

KeyValueStore::~KeyValueStore() {
    // Writes handed over are committed before the store closes.
    committer_.reset();
    const bool diskThread = disk_ != nullptr;
    disk_.reset();
    for (sqlite3_stmt* s : {begin_, commit_, put_, del_}) {
        sqlite3_finalize(s);
    }
    // Writes that were not flushed are dropped, as a killed app would lose them.
    if (db_) {
        if (diskThread) {
            // Closing folds the log into the store file and removes it: the fold must wait for
            // the disk first.
            sqlite3_exec(db_, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(db_);
    }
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

void KeyValueStore::MakeText(const Entry& e) {
    if (!e.textMade) {
        e.value = e.source->Text();
        e.textMade = true;
    }
}

std::optional<KeyValueStore::Value> KeyValueStore::Get(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    MakeText(it->second);
    return it->second.value;
}

bool KeyValueStore::HasKey(const std::string& key) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->second.value;
}

namespace {
template <class T, class Map> const T* Find(const Map& values, const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end() || !it->second.value) {
        return nullptr;
    }
    return std::get_if<T>(&*it->second.value);
}
} // namespace

int KeyValueStore::GetInt(const std::string& key, int def) const {
    const int* v = Find<int>(values_, key);
    return v ? *v : def;
}

float KeyValueStore::GetFloat(const std::string& key, float def) const {
    const float* v = Find<float>(values_, key);
    return v ? *v : def;
}

std::string KeyValueStore::GetString(const std::string& key, const std::string& def) const {
    if (const auto it = values_.find(key); it != values_.end()) {
        MakeText(it->second);
    }
    const std::string* v = Find<std::string>(values_, key);
    return v ? *v : def;
}

int KeyValueStore::GetInt(const Key& key, int def) const {
    const Entry* e = EntryOf(key);
    const int* v = e && e->value ? std::get_if<int>(&*e->value) : nullptr;
    return v ? *v : def;
}

KeyValueStore::Entry* KeyValueStore::EntryOf(const Key& key) const {
    if (key.epoch_ == epoch_) {
        return key.entry_;
    }
    const auto it = values_.find(key.name_);
    if (it == values_.end()) {
        return nullptr;
    }
    // The map's own entry: a write through the handle is a write to the store.
    key.entry_ = const_cast<Entry*>(&it->second);
    key.epoch_ = epoch_;
    return key.entry_;
}

template <class T> void KeyValueStore::Set(const std::string& key, const T& v) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        it = values_.emplace(key, Entry{}).first;
    }
    Assign(it->second, v);
}

template <class T> void KeyValueStore::Assign(Entry& e, const T& v) {
    e.source.reset();
    e.textMade = true;
    // Assigning over a value of the same type keeps its buffer: a saved game of the same length
    // is written again without allocating.
    if (T* same = e.value ? std::get_if<T>(&*e.value) : nullptr) {
        *same = v;
    } else {
        e.value.emplace(std::in_place_type<T>, v);
    }
    MarkDirty(e);
}

void KeyValueStore::MarkDirty(Entry& e) {
    if (!e.dirty) {
        e.dirty = true;
        ++pending_;
    }
}

void KeyValueStore::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void KeyValueStore::SetInt(const Key& key, int value) {
    if (Entry* e = EntryOf(key)) {
        Assign(*e, value);
        return;
    }
    Set(key.name_, value);
    EntryOf(key); // found now, for the next time
}
void KeyValueStore::SetFloat(const std::string& key, float value) {
    Set(key, value);
}
void KeyValueStore::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

void KeyValueStore::SetText(const std::string& key, std::shared_ptr<const TextSource> source) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        it = values_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    // A string until its text is made, so the key reads as text at once.
    if (!e.value || !std::holds_alternative<std::string>(*e.value)) {
        e.value.emplace(std::in_place_type<std::string>);
    }
    e.source = std::move(source);
    e.textMade = false;
    MarkDirty(e);
}

void KeyValueStore::DeleteKey(const std::string& key) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        // Deleting a key that is not there still counts as a write, as it always did.
        it = values_.emplace(key, Entry{}).first;
    }
    it->second.value.reset();
    it->second.source.reset();
    it->second.textMade = true;
    MarkDirty(it->second);
}

namespace {
// Steps a statement made once; false (and a log line) unless it ran to its end.
bool Run(sqlite3* db, sqlite3_stmt* s, const std::string& what) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) {
        Log::Write("key-value store: cannot " + what + ": " + sqlite3_errmsg(db));
        return false;
    }
    return true;
}
} // namespace

bool KeyValueStore::Commit(const Writes& writes) {
    if (!Run(db_, begin_, "begin a commit")) {
        return false;
    }
    bool ok = true;
    Value text; // a text made here lives until its write has run
    for (auto it = writes.begin(); ok && it != writes.end(); ++it) {
        const std::string& key = it->first;
        const Write& w = it->second;
        const bool put = w.source || w.value;
        sqlite3_stmt* s = put ? put_ : del_;
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        bool bound = true;
        if (w.source) {
            text = w.source->Text();
            bound = Bind(s, 2, text);
        } else if (w.value) {
            bound = Bind(s, 2, *w.value);
        }
        if (!bound) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            ok = false;
        } else {
            ok = Run(db_, s, "write " + key);
        }
    }
    if (ok && Run(db_, commit_, "commit")) {
        return true;
    }
    // A failed write or commit may or may not have ended the transaction itself.
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    return false;
}

void KeyValueStore::AfterCommit() {
    if (disk_) {
#ifndef __EMSCRIPTEN__
        disk_->Committed();
#endif
    } else if (!inMemory_) {
        // A copy of the store file alone then holds every save. Should the fold fail (a full
        // disk), the commit is still safe in the log file.
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    }
    if (onCommitted) {
        onCommitted();
    }
}

void KeyValueStore::TakeDirty(Writes& writes) {
    for (auto it = values_.begin(); it != values_.end();) {
        Entry& e = it->second;
        if (!e.dirty) {
            ++it;
            continue;
        }
        Write& w = writes[it->first];
        w.source = e.source;
        if (e.source) {
            w.value.reset();
        } else {
            w.value = e.value;
        }
        e.dirty = false;
        if (!e.value) {
            it = values_.erase(it);
            epoch_ = NewEpoch();
        } else {
            ++it;
        }
    }
    pending_ = 0;
}

bool KeyValueStore::CommitHere() {
    if (pending_ == 0) {
        return true;
    }
    Writes writes;
    for (const auto& [key, e] : values_) {
        if (e.dirty) {
            writes[key] = Write{e.source ? std::nullopt : e.value, e.source};
        }
    }
    if (!Commit(writes)) {
        Log::Write("key-value store: " + std::to_string(pending_) +
                   " write(s) could not be committed; they go with the next commit");
        return false;
    }
    writes.clear();
    TakeDirty(writes);
    AfterCommit();
    return true;
}

bool KeyValueStore::Flush() {
#ifndef __EMSCRIPTEN__
    if (committer_) {
        if (pending_ == 0 && committer_->waiting() == 0) {
            return true;
        }
        const std::uint64_t n =
            committer_->Hand([this](Writes& queued) { TakeDirty(queued); }, true);
        wakeDue_ = false;
        bool committed = false;
        if (!committer_->Wait(n, 60, &committed)) {
            Log::Write("key-value store: a commit did not end within 60 s");
        }
        return committed;
    }
#endif
    return CommitHere();
}

void KeyValueStore::CommitSoon() {
#ifndef __EMSCRIPTEN__
    if (committer_) {
        if (pending_ != 0) {
            committer_->Hand([this](Writes& queued) { TakeDirty(queued); }, false);
            wakeDue_ = true;
        }
        return;
    }
#endif
    CommitHere();
}

void KeyValueStore::WakeCommitter() {
    if (wakeDue_) {
        wakeDue_ = false;
#ifndef __EMSCRIPTEN__
        committer_->Wake();
#endif
    }
}

bool KeyValueStore::WaitForCommits(double seconds) {
#ifndef __EMSCRIPTEN__
    if (committer_) {
        WakeCommitter();
        return committer_->Wait(committer_->handed(), seconds);
    }
#endif
    (void)seconds;
    return true;
}

std::size_t KeyValueStore::pendingWrites() const {
#ifndef __EMSCRIPTEN__
    if (committer_) {
        return pending_ + committer_->waiting();
    }
#endif
    return pending_;
}

bool KeyValueStore::WaitForDisk(double seconds) {
#ifndef __EMSCRIPTEN__
    const auto start = std::chrono::steady_clock::now();
    if (committer_ && !WaitForCommits(seconds)) {
        return false;
    }
    if (disk_) {
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return disk_->Wait(std::max(0.0, seconds - spent));
    }
#endif
    (void)seconds;
    return true;
}

std::vector<std::pair<std::string, KeyValueStore::Value>> KeyValueStore::All() const {
    std::vector<std::pair<std::string, Value>> out;
    for (const auto& [key, e] : values_) {
        MakeText(e);
        if (e.value) {
            out.emplace_back(key, *e.value);
        }
    }
    return out;
}

} // namespace kb
