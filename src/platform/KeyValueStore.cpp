#include "platform/KeyValueStore.h"

#include "platform/Log.h"

#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace kb {
namespace {

enum Type { kInt = 0, kFloat = 1, kString = 2 };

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

} // namespace

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        Log::Write("key-value store: cannot create folder " + folder + ": " + ec.message());
        return nullptr;
    }
    return OpenFile((std::filesystem::path(folder) / "store.sqlite3").string());
}

std::unique_ptr<KeyValueStore> KeyValueStore::OpenInMemory() {
    return OpenFile(":memory:");
}

std::unique_ptr<KeyValueStore> KeyValueStore::OpenFile(const std::string& path) {
    std::unique_ptr<KeyValueStore> store(new KeyValueStore());
    store->path_ = path;
    if (sqlite3_open(store->path_.c_str(), &store->db_) != SQLITE_OK) {
        Log::Write("key-value store: cannot open " + store->path_ + ": " +
                   (store->db_ ? sqlite3_errmsg(store->db_) : "out of memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(store->db_, 2000);
    // WAL with full sync: a commit is on disk when Flush returns.
    if (!store->Exec("PRAGMA journal_mode=WAL;") || !store->Exec("PRAGMA synchronous=FULL;") ||
        !store->Exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, type INTEGER "
                     "NOT NULL, value) WITHOUT ROWID;")) {
        return nullptr;
    }
    return store;
}

KeyValueStore::~KeyValueStore() {
    // An unflushed transaction is rolled back by closing, as a killed app would lose it.
    if (db_) {
        sqlite3_close_v2(db_);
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

void KeyValueStore::EnsureTransaction() {
    if (!inTransaction_) {
        inTransaction_ = Exec("BEGIN IMMEDIATE;");
    }
}

std::optional<KeyValueStore::Value> KeyValueStore::Get(const std::string& key) const {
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

bool KeyValueStore::HasKey(const std::string& key) const {
    return Get(key).has_value();
}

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
    EnsureTransaction();
    Stmt st(db_, "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
                 "UPDATE SET type = excluded.type, value = excluded.value;");
    if (!st) {
        return;
    }
    st.Text(1, key);
    sqlite3_bind_int(st.s, 2, static_cast<int>(v.index()));
    if (const int* i = std::get_if<int>(&v)) {
        sqlite3_bind_int(st.s, 3, *i);
    } else if (const float* f = std::get_if<float>(&v)) {
        sqlite3_bind_double(st.s, 3, *f);
    } else {
        st.Text(3, std::get<std::string>(v));
    }
    if (sqlite3_step(st.s) != SQLITE_DONE) {
        Log::Write("key-value store: cannot write " + key + ": " + sqlite3_errmsg(db_));
    }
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
    EnsureTransaction();
    Stmt st(db_, "DELETE FROM kv WHERE key = ?1;");
    if (!st) {
        return;
    }
    st.Text(1, key);
    sqlite3_step(st.s);
}

bool KeyValueStore::Flush() {
    if (!inTransaction_) {
        return true;
    }
    inTransaction_ = false;
    if (!Exec("COMMIT;")) {
        return false;
    }
    if (onCommitted) {
        onCommitted();
    }
    return true;
}

std::vector<std::pair<std::string, KeyValueStore::Value>> KeyValueStore::All() const {
    std::vector<std::pair<std::string, Value>> out;
    Stmt st(db_, "SELECT key, type, value FROM kv ORDER BY key;");
    if (!st) {
        return out;
    }
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (auto v = Read(st.s, 1)) {
            out.emplace_back(k ? k : "", *v);
        }
    }
    return out;
}

} // namespace kb
