/*
 * Opens the game's SQLite files and replaces those that cannot be used. OpenDataFile checks the
 * entry and its companions, opens it, switches it to write-ahead logging and runs the caller's
 * setup. Damage found at any of these steps leads to SetAsideDamaged and one more try; other
 * failures return null with the reason. The caller owns the returned connection.
 */
#include "engine/DataFiles.h"

#include "engine/Log.h"

#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace kb {
namespace {

namespace fs = std::filesystem;

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Looks at a link itself, so a link whose target is gone still counts as present.
bool Present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

bool IsSqliteDamage(int code) {
    // Extended codes carry the primary one in their low byte: 267 (SQLITE_CORRUPT_VTAB) gives 11,
    // SQLITE_CORRUPT.
    const int primary = code & 0xff;
    // SQLITE_ERROR is counted too, so a file on which the setup SQL fails with it is also set
    // aside.
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ||
           primary == SQLITE_ERROR;
}

std::string NotAPlainFile(const std::string& path) {
    std::error_code ec;
    for (const char* part : {"", "-wal", "-shm", "-journal"}) {
        const fs::file_status st = fs::symlink_status(path + part, ec);
        if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular) {
            continue;
        }
        // SQLite writes its log and shared-memory files beside the file, through a link too.
        const std::string what = *part ? std::string("its ") + (part + 1) + " file" : "it";
        return what + (st.type() == fs::file_type::symlink ? " is a link" : " is not a file");
    }
    return {};
}

std::string SetAsideDamaged(const std::string& path, std::string& why) {
    const std::string base = path + ".damaged-" + UtcStamp();
    std::string target = base;
    // The log's name is tested as well, since a rename would replace an older one kept there. A
    // second file in the same second gets "-2".
    for (int n = 2; Present(target) || Present(target + "-wal"); ++n) {
        target = base + "-" + std::to_string(n);
    }
    std::error_code ec;
    // Only a companion may be there, when the file itself never was.
    if (Present(path)) {
        fs::rename(path, target, ec);
        if (ec) {
            why = ec.message();
            return {};
        }
    }
    // A log or shared-memory file left by the damaged file must not be replayed into the new
    // one.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        if (Present(path + companion)) {
            fs::rename(path + companion, target + companion, ec);
        }
    }
    return target;
}

sqlite3* OpenDataFile(const std::string& path, const char* setup, const std::string& what,
                      int busyMs, std::string& error) {
    // Only the first attempt may set a file aside; damage on the second is reported, which ends
    // the loop.
    for (int attempt = 0;; ++attempt) {
        std::string damage = NotAPlainFile(path);
        if (damage.empty()) {
            sqlite3* db = nullptr;
            const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
            if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
                error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
                // SQLite usually hands back a handle even when opening fails, and it must still be
                // closed; closing null does nothing.
                sqlite3_close_v2(db);
                return nullptr;
            }
            sqlite3_busy_timeout(db, busyMs);
            // Opening does not yet read the file's contents, so a file that is no database is
            // first noticed here.
            int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
            // A failure that is not damage, such as a busy file, does not stop the setup from
            // being tried.
            if (rc == SQLITE_OK || !IsSqliteDamage(rc)) {
                rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
            }
            if (rc == SQLITE_OK) {
                return db;
            }
            // The text belongs to the connection, so it is copied before closing.
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            // A locked or read-only file may be sound, so it stays in place.
            if (!IsSqliteDamage(rc)) {
                error = "cannot use " + path + ": " + message;
                return nullptr;
            }
            damage = message;
        }
        if (attempt > 0) {
            error = "cannot use " + path + ": " + damage;
            return nullptr;
        }
        std::string moveWhy;
        const std::string aside = SetAsideDamaged(path, moveWhy);
        if (aside.empty()) {
            error =
                "cannot use " + path + " (" + damage + "); it could not be moved aside: " + moveWhy;
            return nullptr;
        }
        Log::Write(what + " in " + fs::path(path).parent_path().string() + " could not be read (" +
                   damage + "); it was kept as " + fs::path(aside).filename().string() +
                   " and a new one started");
    }
}

} // namespace kb
