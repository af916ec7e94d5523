#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace kb {

// The persistent key-value store: typed values in SQLite (WAL). Writes go into an open
// transaction; Flush commits it, so what was flushed survives the process being killed and what
// was not is lost, as on a phone whose app is killed before it saved.
class KeyValueStore {
  public:
    using Value = std::variant<int, float, std::string>;

    // Opens (creating when needed) the store file in the folder. Returns none and logs why when
    // the folder or the file cannot be used.
    static std::unique_ptr<KeyValueStore> Open(const std::string& folder);
    // A store that lives in memory only, for bot runs that must leave nothing behind.
    static std::unique_ptr<KeyValueStore> OpenInMemory();
    ~KeyValueStore();

    bool HasKey(const std::string& key) const;
    // A key holding another type reads as the default, as a missing key does.
    int GetInt(const std::string& key, int defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0) const;
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
    std::optional<Value> Get(const std::string& key) const;
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, const std::string& value);
    void DeleteKey(const std::string& key);
    // Commits every write so far to permanent storage.
    bool Flush();
    // Runs after each commit that Flush made, for a platform whose files need one more step to
    // be permanent (a browser copies its file system to its own storage).
    std::function<void()> onCommitted;
    // Every key with its value, in key order.
    std::vector<std::pair<std::string, Value>> All() const;

    const std::string& path() const { return path_; }

  private:
    KeyValueStore() = default;
    static std::unique_ptr<KeyValueStore> OpenFile(const std::string& path);
    bool Exec(const char* sql) const;
    void Set(const std::string& key, const Value& v);
    void EnsureTransaction();

    sqlite3* db_ = nullptr;
    std::string path_;
    bool inTransaction_ = false;
};

} // namespace kb
