#include "Store.h"

#include <cstdlib>
#include <map>
#include <sqlite3.h>

namespace kbs {
namespace {

// IF NOT EXISTS makes a repeated run harmless, but also means that a column changed here does not
// reach a table that already exists. UNIQUE (install, id) keeps an event that is sent twice to one
// row.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, install TEXT NOT NULL,
  id INTEGER NOT NULL, day INTEGER NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL,
  name TEXT NOT NULL, params TEXT NOT NULL, num INTEGER, tag TEXT, received INTEGER NOT NULL,
  UNIQUE (install, id));
CREATE INDEX IF NOT EXISTS events_name_day ON events (name, day);
CREATE INDEX IF NOT EXISTS events_received ON events (received);
CREATE TABLE IF NOT EXISTS install_days (install TEXT NOT NULL, day INTEGER NOT NULL,
  PRIMARY KEY (install, day));
CREATE INDEX IF NOT EXISTS install_days_day ON install_days (day);
CREATE TABLE IF NOT EXISTS config_versions (version INTEGER PRIMARY KEY, time INTEGER NOT NULL,
  vals TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS push_messages (id INTEGER PRIMARY KEY AUTOINCREMENT,
  sender TEXT NOT NULL, body TEXT NOT NULL, token TEXT, time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS push_tokens (token TEXT PRIMARY KEY, install TEXT NOT NULL,
  time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS push_receipts (message INTEGER NOT NULL, token TEXT NOT NULL,
  PRIMARY KEY (message, token));
)";

class SqliteStore : public Store {
  public:
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    ~SqliteStore() override {
        // SQLite refuses to close a connection that still has prepared statements, so they are
        // finalized first.
        for (auto& [sql, st] : statements_) {
            sqlite3_finalize(st);
        }
        sqlite3_close(db_);
    }

    bool Exec(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows,
              std::int64_t* changed, std::string& why) override {
        sqlite3_stmt* st = Prepare(sql, why);
        if (!st) {
            return false;
        }
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i);
            // SQLite numbers named parameters by first appearance, not by their digits: in `VALUES
            // ($2, $1)` index 1 is named $2, so it takes params[1]. A bare ? has no name, gives 0
            // and is refused.
            const long n = name && name[0] == '$' ? std::strtol(name + 1, nullptr, 10) : 0;
            if (n < 1 || static_cast<std::size_t>(n) > params.size()) {
                why = "statement parameter without a value";
                sqlite3_reset(st);
                return false;
            }
            const Value& v = params[static_cast<std::size_t>(n - 1)];
            if (const auto* i64 = std::get_if<std::int64_t>(&v)) {
                sqlite3_bind_int64(st, i, *i64);
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, i);
            }
        }
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (rows) {
                Row r;
                const int cols = sqlite3_column_count(st);
                for (int c = 0; c < cols; ++c) {
                    // The text is asked for before its length, because the conversion to text
                    // settles the byte count.
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    r.emplace_back(
                        t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                          : std::string());
                }
                rows->push_back(std::move(r));
            }
        }
        const bool ok = rc == SQLITE_DONE;
        if (!ok) {
            why = sqlite3_errmsg(db_);
        }
        // A cached statement left unreset could keep its read transaction open, and it could not
        // be bound again on its next use.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (ok && changed) {
            *changed = sqlite3_changes(db_);
        }
        return ok;
    }

    // A plain BEGIN that reads first and writes later can fail as busy at the write without
    // waiting; this one waits for the lock at the start.
    const char* BeginWrite() const override { return "BEGIN IMMEDIATE"; }
    std::string InOrderLock(const std::string&) const override { return {}; }

    bool MakeSchema(std::string& why) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
            why = err ? err : "schema";
            sqlite3_free(err);
            return false;
        }
        return true;
    }

    bool Healthy() override { return true; }

  private:
    // Only the first statement in `sql` is compiled, so a text with several needs sqlite3_exec, as
    // in MakeSchema. A text that fails to compile is not cached.
    sqlite3_stmt* Prepare(const std::string& sql, std::string& why) {
        if (auto it = statements_.find(sql); it != statements_.end()) {
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
            SQLITE_OK) {
            why = sqlite3_errmsg(db_);
            return nullptr;
        }
        // The statements are the server's own texts, a few hundred at most.
        statements_.emplace(sql, st);
        return st;
    }

    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

} // namespace

std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& why) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the message and must be closed;
        // closing null does nothing.
        why = db ? sqlite3_errmsg(db) : "cannot open the database";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    // A batch is answered only once it is on the disk: the log is synced at every commit.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=FULL;", "PRAGMA foreign_keys=ON;"}) {
        char* err = nullptr;
        if (sqlite3_exec(db, pragma, nullptr, nullptr, &err) != SQLITE_OK) {
            why = err ? err : pragma;
            sqlite3_free(err);
            sqlite3_close(db);
            return nullptr;
        }
    }
    return std::make_unique<SqliteStore>(db);
}

} // namespace kbs
