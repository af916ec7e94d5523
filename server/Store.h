#pragma once
// Where the server keeps everything: one SQL database, SQLite in a file of its own or a
// PostgreSQL server several processes share. The rest of the server speaks plain SQL with $1..$N
// parameters through this one interface, so the two differ only in their schema and how they
// connect.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kbs {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Row = std::vector<std::string>; // every column as text; NULL as ""

class Store {
  public:
    virtual ~Store() = default;
    // Runs one statement. Outside input only ever arrives as a parameter, never in `sql`.
    // The rows go to `rows` when asked for; `changed` gets the number of rows written.
    virtual bool Exec(const std::string& sql, const std::vector<Value>& params,
                      std::vector<Row>* rows, std::int64_t* changed, std::string& why) = 0;
    // Opens a transaction that will write: SQLite takes its write lock at once, so two writers
    // never meet half way.
    virtual const char* BeginWrite() const = 0;
    // Taken inside a write transaction so that the rows it adds to `table` get their ids in the
    // order they commit (a reader that remembers the last id seen then misses none). Empty when
    // the database has one writer at a time anyway. `table` is one of the server's own names.
    virtual std::string InOrderLock(const std::string& table) const = 0;
    // The tables, made when missing. Several processes may start at once on one database.
    virtual bool MakeSchema(std::string& why) = 0;
    // A broken connection is opened again before its next use.
    virtual bool Healthy() = 0;

    bool Run(const std::string& sql, std::string& why) {
        return Exec(sql, {}, nullptr, nullptr, why);
    }
};

// `path` is a file; made with its folder's permissions.
std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& why);
// `uri` is a postgresql:// address, given to libpq as it is.
std::unique_ptr<Store> OpenPostgres(const std::string& uri, std::string& why);

} // namespace kbs
