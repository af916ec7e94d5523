#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kb {

// The persistent key-value store: typed values in SQLite. Writes wait in memory until Flush
// commits them in one short transaction, so what was flushed survives the process being killed
// and what was not is lost, as on a phone whose app is killed before it saved. No transaction
// stays open between two flushes. Every value is also kept in memory, so reads never reach
// SQLite. The commit only hands the pages to the system; waiting for the disk (and folding the
// log back into the store file) is left to a thread of the store's own, so no frame waits for it.
class KeyValueStore {
    class DiskThread;
    class CommitThread;
    struct Entry;

  public:
    using Value = std::variant<int, float, std::string>;

    // A text value given as the plain values it is made from: the text is made where it is
    // needed, on the store's thread for a commit, so the frame that saves does not write it.
    // It must not change once handed to the store (the thread may read it at any time).
    class TextSource {
      public:
        virtual ~TextSource() = default;
        virtual std::string Text() const = 0;
    };

    // A key for a value read and written often (the game-over count): its entry is found once
    // and reached directly after that, for as long as it stays in the store that found it. An
    // entry that went (a committed delete) or a store that is not the one found in is searched
    // for again, so the handle reads and writes exactly as the key's name does.
    class Key {
      public:
        explicit Key(std::string name) : name_(std::move(name)) {}
        const std::string& name() const { return name_; }

      private:
        friend class KeyValueStore;
        std::string name_;
        // The entry, valid while its store's epoch is the one recorded (0: none found yet).
        mutable Entry* entry_ = nullptr;
        mutable std::uint64_t epoch_ = 0;
    };

    static constexpr const char* kFileName = "store.sqlite3";
    static constexpr const char* kLockName = "store.lock";

    // Opens (creating when needed) the store file in the folder and holds the folder's lock
    // for as long as the store lives. A store file that cannot be read is renamed aside (never
    // deleted) and a fresh one started; where the folder cannot be written the store lives in
    // memory. Either is said once in the log. Returns none only when another running program
    // holds the folder; refusal then says so.
    static std::unique_ptr<KeyValueStore> Open(const std::string& folder,
                                               std::string* refusal = nullptr);
    // A store that lives in memory only, for bot runs that must leave nothing behind.
    static std::unique_ptr<KeyValueStore> OpenInMemory();
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    bool HasKey(const std::string& key) const;
    // A key holding another type reads as the default, as a missing key does.
    int GetInt(const std::string& key, int defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0) const;
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
    std::optional<Value> Get(const std::string& key) const;
    int GetInt(const Key& key, int defaultValue = 0) const;
    void SetInt(const std::string& key, int value);
    void SetInt(const Key& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, const std::string& value);
    // A text value, read as a string; its text is made when it is read or committed.
    void SetText(const std::string& key, std::shared_ptr<const TextSource> source);
    void DeleteKey(const std::string& key);
    // Commits every write so far: once it returns, a killed process keeps them; the disk has
    // them a few milliseconds later (WaitForDisk). When the commit fails (a full disk) the
    // writes are kept and go with the next flush.
    bool Flush();
    // Hands every write so far to the store's thread and returns at once: the frame that saved
    // waits neither for the commit nor for the disk. The thread commits once woken
    // (WakeCommitter, which the frame loop calls when the frame has been presented, and the next
    // frame's start, should a loop not), a few tens of microseconds later. Commits are made in
    // the order they were asked for; one that fails keeps its writes for the next. A store in
    // memory (or one without its thread) commits at once.
    void CommitSoon();
    // Wakes the store's thread for the writes handed over since it was last woken, if any.
    void WakeCommitter();
    // Waits until every write handed over so far has been committed (or its commit failed);
    // false when that did not happen within the time.
    bool WaitForCommits(double seconds = 10);
    // Waits until every commit so far is on the disk and folded into the store file; false when
    // that did not happen within the time (the disk keeps failing).
    bool WaitForDisk(double seconds = 10);
    // Runs after each commit, for a platform whose files need one more step to be permanent (a
    // browser copies its file system to its own storage). On the store's thread where it has
    // one.
    std::function<void()> onCommitted;
    // Writes not yet committed: those not handed over, and those whose commit failed.
    std::size_t pendingWrites() const;
    // Every key with its value, in key order.
    std::vector<std::pair<std::string, Value>> All() const;

    const std::string& path() const { return path_; }
    // True when nothing will outlive the process (asked for, or the folder could not be used).
    bool inMemory() const { return inMemory_; }

  private:
    KeyValueStore();
    enum class OpenFailure { None, Damaged, Unwritable };
    static std::unique_ptr<KeyValueStore> OpenFile(const std::string& path, OpenFailure& failure,
                                                   std::string& why);
    static std::unique_ptr<KeyValueStore> InMemoryFallback(const std::string& folder,
                                                           const std::string& why);
    bool Exec(const char* sql) const;
    bool Prepare();
    bool LoadAll();
    template <class T> void Set(const std::string& key, const T& v);
    template <class T> void Assign(Entry& e, const T& v);
    // The key's entry, through the handle while it holds; none when the key is not there.
    Entry* EntryOf(const Key& key) const;
    // One write as a commit takes it: a value, a text still to be made, or none (a delete).
    struct Write {
        std::optional<Value> value;
        std::shared_ptr<const TextSource> source;
    };
    using Writes = std::map<std::string, Write, std::less<>>;
    // Commits the writes on the store's connection; false (and nothing committed) on failure.
    bool Commit(const Writes& writes);
    // Gathers the dirty entries into writes (newer over older) and marks them committed.
    void TakeDirty(Writes& writes);
    // The text of an entry given by its source, made on the first read.
    static void MakeText(const Entry& e);
    void MarkDirty(Entry& e);
    // Commits on the calling thread: a store without a thread of its own.
    bool CommitHere();
    // What follows each commit: the disk thread told, the browser's copy asked for.
    void AfterCommit();

    // A value as the game sees it (none: deleted) and whether it still has to be committed. A
    // text given by its source has its value made on the first read.
    struct Entry {
        mutable std::optional<Value> value;
        std::shared_ptr<const TextSource> source;
        mutable bool textMade = true;
        bool dirty = false;
    };

    sqlite3* db_ = nullptr;
    // Made once, reused by every commit.
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* del_ = nullptr;
    std::string path_;
    bool inMemory_ = false;
    int lockFd_ = -1;
    std::map<std::string, Entry, std::less<>> values_;
    // Changes whenever an entry leaves the map; no two stores, nor two epochs of one store,
    // share a value, so a handle's entry is trusted only in the store and epoch that found it.
    std::uint64_t epoch_;
    std::size_t pending_ = 0; // dirty entries
    bool wakeDue_ = false;    // writes handed over to a thread not woken for them yet
    std::unique_ptr<DiskThread> disk_;
    // Declared last: it commits on db_ and tells disk_, so it stops first.
    std::unique_ptr<CommitThread> committer_;
};

} // namespace kb
