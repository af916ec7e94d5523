// Links and damaged files planted in the data folder, met by the parts that keep files there.
#include "app/App.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "local/LocalBackend.h"
#include "local/LocalMessaging.h"
#include "support/TempDir.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kb {
namespace {

namespace fs = std::filesystem;

// Reads the whole file without newline translation, so two results can be compared byte for byte.
// A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator gives entries in no set order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// rfind with position 0 matches only at the start of a line, so the prefix further along in a line
// does not count. Callers clear the log first, or lines from earlier rounds would be counted too.
int LinesStartingWith(const std::string& prefix) {
    int n = 0;
    for (const auto& l : Log::Lines()) {
        n += l.rfind(prefix, 0) == 0;
    }
    return n;
}

// One kind of file the game keeps: its name, how the game opens and writes it (true when the
// write took), how what was written is read back, and the line that says it was set aside.
struct Keeper {
    const char* file;
    // Opens and closes the file within the call, so readBack starts from what is on disk and not
    // from an object still in memory.
    std::function<bool(const std::string& folder)> write;
    std::function<bool(const std::string& folder)> readBack;
    const char* line; // followed by " in FOLDER could not be read"
};

// Each row goes through every plant in the first test, so a new kind of file needs only a new row
// here. The last field must match the start of the log line word for word.
const Keeper kKeepers[] = {
    {"store.sqlite3",
     [](const std::string& folder) {
         auto store = KeyValueStore::Open(folder);
         // A store that fell back to memory would take the value and lose it at close, so it
         // counts as a failed write.
         if (!store || store->inMemory()) {
             return false;
         }
         store->SetInt("k", 7);
         return store->Flush() && store->WaitForDisk();
     },
     [](const std::string& folder) {
         auto store = KeyValueStore::Open(folder);
         return store && store->GetInt("k") == 7;
     },
     "the saved game"},
    {"analytics.sqlite3",
     [](const std::string& folder) {
         AnalyticsFile file(AnalyticsDatabasePath(folder));
         std::deque<AnalyticsRecord> batch{{"2026-01-01 00:00:00", "event", "planted", {}}};
         return file.Write(batch);
     },
     [](const std::string& folder) {
         std::vector<LocalAnalytics::Row> rows;
         std::string error;
         // Exactly one row named "planted" shows that the replacement began empty and took the
         // batch once.
         return LocalAnalytics::ReadAll(AnalyticsDatabasePath(folder), rows, error) &&
                rows.size() == 1 && rows[0].record.name == "planted";
     },
     "the analytics file"},
    {"messages.sqlite3",
     [](const std::string& folder) {
         std::string error;
         return PushMessageTo(folder, "Zoë", "hello", error);
     },
     [](const std::string& folder) {
         sqlite3* db = nullptr;
         // Starts at -1 so that a failed open or a missing table can't be taken for a count.
         int rows = -1;
         if (sqlite3_open_v2(PushMessagesPath(folder).c_str(), &db, SQLITE_OPEN_READONLY,
                             nullptr) == SQLITE_OK) {
             sqlite3_exec(
                 db, "SELECT COUNT(*) FROM push_messages WHERE sender = 'Zoë';",
                 [](void* out, int, char** v, char**) {
                     *static_cast<int*>(out) = std::atoi(v[0]);
                     // Any other value would make sqlite3_exec stop with an abort error.
                     return 0;
                 },
                 &rows, nullptr);
         }
         // Called after a failed open as well, since SQLite usually hands out a handle even then.
         // Closing a null handle does nothing.
         sqlite3_close_v2(db);
         return rows == 1;
     },
     "the push messages file"},
};

// The numeric value appears in failure messages: "store.sqlite3 plant 3" is the store with
// LogLink.
enum class Plant { DanglingLink, LinkToADatabase, NotADatabase, LogLink };

// Runs three keepers against four plants, twelve rounds in all. A round plants the entry, lets the
// keeper write, expects one log line, reads the value back, and then looks at both folders.
TEST(DataFiles, LinksAndDamagedFilesAreSetAsideAndNothingOutsideIsTouched) {
    for (const Keeper& k : kKeepers) {
        for (Plant plant :
             {Plant::DanglingLink, Plant::LinkToADatabase, Plant::NotADatabase, Plant::LogLink}) {
            // New folders for each round, so files set aside in one round can't be counted in the
            // next.
            const test::TempDir temp("kb-planted");
            const std::string folder = temp.str();
            const test::TempDir tempOutside("kb-outside");
            const std::string outside = tempOutside.str();
            // With an empty folder name the plant would land in the working directory, so the test
            // stops here.
            ASSERT_FALSE(folder.empty() || outside.empty());
            const fs::path other = fs::path(outside) / "other.sqlite3";
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
            // The link's target is a sound database with a row in it. Opening it through the link
            // would succeed, so only the check for a link can lead to its being set aside.
            sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                         nullptr);
            sqlite3_close_v2(db);
            // Taken after the close, when SQLite has finished writing the file.
            const std::string otherBefore = Bytes(other);
            const fs::path entry = fs::path(folder) / k.file;
            switch (plant) {
            case Plant::DanglingLink:
                // The target does not exist. A keeper that created its database through the link
                // would make made.sqlite3 outside, and the listing of that folder below would show
                // it.
                fs::create_symlink(fs::path(outside) / "made.sqlite3", entry);
                break;
            case Plant::LinkToADatabase:
                fs::create_symlink(other, entry);
                break;
            case Plant::NotADatabase:
                // The content lacks SQLite's file header, so SQLite rejects it. The stream is a
                // temporary and closes at the end of the statement, before the keeper opens the
                // file.
                std::ofstream(entry) << std::string(4096, 'x');
                break;
            case Plant::LogLink:
                // No file yet, but its write-ahead log would be written through the link.
                fs::create_symlink(fs::path(outside) / "made.sqlite3", entry.string() + "-wal");
                break;
            }
            const std::string what =
                std::string(k.file) + " plant " + std::to_string(static_cast<int>(plant));
            Log::SetEcho(false);
            // Cleared after planting and right before the write, so the count of one below belongs
            // to this write alone.
            Log::Clear();
            EXPECT_TRUE(k.write(folder)) << what;
            // The prefix ends at the bracket because the reason after it differs from plant to
            // plant. Two lines would mean that the file was set aside twice.
            EXPECT_EQ(
                LinesStartingWith(std::string(k.line) + " in " + folder + " could not be read ("),
                1)
                << what;
            EXPECT_TRUE(k.readBack(folder)) << what;
            // Outside the folder: nothing made, nothing changed.
            EXPECT_EQ(Names(outside), std::vector<std::string>{"other.sqlite3"}) << what;
            EXPECT_EQ(Bytes(other), otherBefore) << what;
            // Inside: the new file is a file, and what was planted is kept aside as it was.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry))) << what;
            // (A planted log is kept aside as NAME.damaged-TIME-wal.)
            const std::string planted = plant == Plant::LogLink ? "-wal" : "";
            int aside = 0;
            for (const std::string& name : Names(folder)) {
                const bool damaged = name.rfind(std::string(k.file) + ".damaged-", 0) == 0;
                // SQLite's side files may be moved along with a damaged database. They are told
                // apart here so that one plant isn't counted several times.
                const bool companion = name.find("-wal") != std::string::npos ||
                                       name.find("-shm") != std::string::npos;
                // For LogLink only a name ending in "-wal" counts: store.sqlite3.damaged-TIME-wal
                // does, store.sqlite3.damaged-TIME does not. For the other plants it is the other
                // way round.
                if (damaged &&
                    (planted.empty()
                         ? !companion
                         : name.size() >= 4 && name.compare(name.size() - 4, 4, "-wal") == 0)) {
                    ++aside;
                    const auto st = fs::symlink_status(fs::path(folder) / name);
                    // symlink_status looks at the entry itself. The link must have been renamed as
                    // a link, not replaced by a copy of its target; only the junk file is a plain
                    // file.
                    EXPECT_EQ(fs::is_symlink(st), plant != Plant::NotADatabase) << what << name;
                }
            }
            EXPECT_EQ(aside, 1) << what;
        }
    }
}

// Takes one path through two states: a valid database without events gives true and no rows, while
// junk at the same path gives false and an error.
TEST(DataFiles, AnAnalyticsFileThatCannotBeReadIsAnErrorForItsReader) {
    const test::TempDir temp("kb-events");
    const std::string folder = temp.str();
    ASSERT_FALSE(folder.empty());
    const std::string path = AnalyticsDatabasePath(folder);
    std::vector<LocalAnalytics::Row> rows;
    std::string error;
    // A file that holds no events yet is no error.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE unrelated (x);", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    EXPECT_TRUE(LocalAnalytics::ReadAll(path, rows, error)) << error;
    EXPECT_TRUE(rows.empty());
    std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
    EXPECT_FALSE(LocalAnalytics::ReadAll(path, rows, error));
    // The message must name the file, so that whoever reads it knows which one to look at.
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// Fills the file past its limit for unsent events, marks the rest as sent, and then opens it again
// for one more write, which must leave only the latest sent events and the new one.
TEST(DataFiles, TheAnalyticsFileKeepsTheLatestUnsentAndSentEvents) {
    const test::TempDir temp("kb-bounded");
    const std::string folder = temp.str();
    ASSERT_FALSE(folder.empty());
    const std::string path = AnalyticsDatabasePath(folder);
    Log::SetEcho(false);
    Log::Clear();
    // The first two must equal the limits that AnalyticsFile applies; the checks below are worked
    // out from them.
    constexpr int kUnsent = 100'000, kSent = 10'000, kOver = 25;
    {
        // A collector that never answers: more than the file keeps waits unsent.
        AnalyticsFile file(path);
        std::deque<AnalyticsRecord> batch;
        for (int i = 0; i < kUnsent + kOver; ++i) {
            batch.push_back({"2026-01-01 00:00:00", "event", test::Numbered("e", i), {}});
        }
        // 100,025 events go in as one batch. The 25 oldest, numbers 0 to 24, are deleted, and 25
        // to 100,024 stay.
        ASSERT_TRUE(file.Write(batch));
        EXPECT_EQ(LinesStartingWith("analytics: " + std::to_string(kOver) +
                                    " unsent events deleted, the oldest"),
                  1);
        // Then it takes everything.
        while (auto b = file.Unsent(5000)) {
            // Ends the test if marking fails; otherwise the same unsent events could be fetched
            // again without end.
            ASSERT_TRUE(file.MarkSent(b->first, b->last));
        }
    }
    {
        AnalyticsFile file(path); // the next start
        std::deque<AnalyticsRecord> batch{{"2026-01-02 00:00:00", "event", "new", {}}};
        ASSERT_TRUE(file.Write(batch));
    }
    std::vector<LocalAnalytics::Row> rows;
    std::string error;
    ASSERT_TRUE(LocalAnalytics::ReadAll(path, rows, error)) << error;
    // 10,000 sent events and the new unsent one make 10,001 rows.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSent + 1));
    // Rows come oldest first. The first one kept is 100,000 + 25 - 10,000 = 90,025, and the last
    // sent one, at index 9,999, is 100,024.
    EXPECT_EQ(rows.front().record.name, test::Numbered("e", kUnsent + kOver - kSent));
    EXPECT_TRUE(rows.front().sent);
    EXPECT_EQ(rows[kSent - 1].record.name, test::Numbered("e", kUnsent + kOver - 1));
    EXPECT_EQ(rows.back().record.name, "new");
    EXPECT_FALSE(rows.back().sent);
}

} // namespace
} // namespace kb
