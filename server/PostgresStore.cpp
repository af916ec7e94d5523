/*
 * Runs the store's SQL on a PostgreSQL server through libpq. OpenPostgres connects and hands back
 * one PostgresStore, which owns that connection until it is destroyed. MakeSchema creates the
 * tables, and later statements go through Exec, which sends parameters apart from the SQL and
 * brings cells back as text. A failure is reported as false with libpq's message in `why`.
 */
#include "Store.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace kbs {
namespace {

// Several server processes start on one database: the first to take the lock makes the tables.
constexpr const char* kSchema = R"(
BEGIN;
SELECT pg_advisory_xact_lock(727274);
CREATE TABLE IF NOT EXISTS events (seq BIGSERIAL PRIMARY KEY, install TEXT NOT NULL,
  id BIGINT NOT NULL, day BIGINT NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL,
  name TEXT NOT NULL, params TEXT NOT NULL, num BIGINT, tag TEXT, received BIGINT NOT NULL,
  UNIQUE (install, id));
CREATE INDEX IF NOT EXISTS events_name_day ON events (name, day);
CREATE INDEX IF NOT EXISTS events_received ON events (received);
CREATE TABLE IF NOT EXISTS install_days (install TEXT NOT NULL, day BIGINT NOT NULL,
  PRIMARY KEY (install, day));
CREATE INDEX IF NOT EXISTS install_days_day ON install_days (day);
CREATE TABLE IF NOT EXISTS config_versions (version BIGINT PRIMARY KEY, time BIGINT NOT NULL,
  vals TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS push_messages (id BIGSERIAL PRIMARY KEY, sender TEXT NOT NULL,
  body TEXT NOT NULL, token TEXT, time BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS push_tokens (token TEXT PRIMARY KEY, install TEXT NOT NULL,
  time BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS push_receipts (message BIGINT NOT NULL, token TEXT NOT NULL,
  PRIMARY KEY (message, token));
COMMIT;
)";

class PostgresStore : public Store {
  public:
    PostgresStore(std::string uri, PGconn* conn) : uri_(std::move(uri)), conn_(conn) {}
    ~PostgresStore() override { PQfinish(conn_); }

    // `rows` and `changed` may be null when the caller doesn't need them. Found rows are appended,
    // so what `rows` already holds stays.
    bool Exec(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows,
              std::int64_t* changed, std::string& why) override {
        // Sized once up front: `values` keeps pointers into these strings, and a growing vector
        // would move them.
        std::vector<std::string> texts(params.size());
        // An entry left at nullptr is sent as SQL NULL, which is how a null Value gets through.
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* i64 = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*i64);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            }
        }
        // No parameter types are given, so the server infers them from the statement; the last 0
        // asks for results as text.
        PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(res);
        const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (!ok) {
            why = PQresultErrorMessage(res);
            // A null result, as when libpq could not send the command, has an empty message; the
            // connection then holds the reason.
            if (why.empty()) {
                why = PQerrorMessage(conn_);
            }
        } else {
            if (rows) {
                const int n = PQntuples(res);
                const int cols = PQnfields(res);
                for (int r = 0; r < n; ++r) {
                    Row row;
                    for (int c = 0; c < cols; ++c) {
                        // A NULL cell has length 0 and arrives as an empty string.
                        row.emplace_back(PQgetvalue(res, r, c),
                                         static_cast<std::size_t>(PQgetlength(res, r, c)));
                    }
                    rows->push_back(std::move(row));
                }
            }
            if (changed) {
                // The count is an empty string for commands that touch no rows, hence the fallback
                // to 0.
                const char* t = PQcmdTuples(res);
                *changed = t && *t ? std::strtoll(t, nullptr, 10) : 0;
            }
        }
        PQclear(res);
        return ok;
    }

    const char* BeginWrite() const override { return "BEGIN"; }
    // A sequence hands out ids when rows are inserted, not when they commit: without the lock a
    // later id can commit first.
    std::string InOrderLock(const std::string& table) const override {
        // This mode conflicts with itself and with the lock an INSERT takes, while plain reads go
        // on.
        return "LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE";
    }

    bool MakeSchema(std::string& why) override {
        // PQexec runs the whole script and returns the last result, here that of COMMIT.
        PGresult* res = PQexec(conn_, kSchema);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) {
            why = PQresultErrorMessage(res);
            // Ends the transaction a failed statement leaves open; the message was copied first.
            PQclear(PQexec(conn_, "ROLLBACK"));
        }
        PQclear(res);
        return ok;
    }

    bool Healthy() override {
        if (PQstatus(conn_) == CONNECTION_OK) {
            return true;
        }
        // Reconnects with the original parameters.
        PQreset(conn_);
        return PQstatus(conn_) == CONNECTION_OK;
    }

  private:
    std::string uri_;
    PGconn* conn_;
};

} // namespace

std::unique_ptr<Store> OpenPostgres(const std::string& uri, std::string& why) {
    PGconn* conn = PQconnectdb(uri.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq's message names the host and the failure, never the password.
        why = PQerrorMessage(conn);
        // libpq needs this even for a connection that failed.
        PQfinish(conn);
        return nullptr;
    }
    // Keeps "already exists" notices of the schema script quiet.
    PQclear(PQexec(conn, "SET client_min_messages = warning"));
    return std::make_unique<PostgresStore>(uri, conn);
}

} // namespace kbs
