/*
 * Checks a typed key-value store kept in an SQLite file, using a real folder for each test. Values
 * go in through the typed setters and are read back from the same store, from a reopened one, from
 * a second SQLite connection, or after the writing process was killed. The rule behind most of
 * these checks is that a write is visible at once to the store that made it, but lasts only once
 * Flush has committed it.
 */
#include "platform/KeyValueStore.h"
#include "platform/Log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kb {
namespace {

using Value = KeyValueStore::Value;

class KeyValueStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so it
        // needs a writable buffer, and dir_ is taken only afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kb-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::unique_ptr<KeyValueStore> Open() {
        auto store = KeyValueStore::Open(dir_);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // function has a result. A null store still reaches the caller.
        EXPECT_NE(store, nullptr);
        return store;
    }
    std::string dir_;
};

// The setter follows the alternative the variant holds, so the stored type is the type of the test
// value.
void Set(KeyValueStore& s, const std::string& key, const Value& v) {
    if (const int* i = std::get_if<int>(&v)) {
        s.SetInt(key, *i);
    } else if (const float* f = std::get_if<float>(&v)) {
        s.SetFloat(key, *f);
    } else {
        s.SetString(key, std::get<std::string>(v));
    }
}

// Values that a careless round trip would change: the ends of the int range, floats that short
// decimal text could alter, bytes outside ASCII, and quotes that would break SQL built by joining
// text. The last string is given its length of 3, because otherwise it would end at the nul after
// "a".
std::vector<std::pair<std::string, Value>> TypedCases() {
    return {{"int zero", 0},
            {"int negative", -7},
            {"int min", INT_MIN},
            {"int max", INT_MAX},
            {"float tenth", 0.1f},
            {"float large negative", -3.5e7f},
            {"float tiny", 1e-30f},
            {"string empty", std::string()},
            {"string utf-8", std::string("h\xC3\xA9llo \xE2\x9C\x93")},
            {"string quotes", std::string("it's \"x\"; DROP TABLE kv;")},
            {"string with nul", std::string("a\0b", 3)}};
}

TEST_F(KeyValueStoreTest, TypedValuesReadBackExactlyBeforeAndAfterReopening) {
    auto store = Open();
    ASSERT_TRUE(store);
    const auto cases = TypedCases();
    for (const auto& [key, value] : cases) {
        Set(*store, key, value);
    }
    // The fallbacks 12345 and "default" match none of the cases, so a lost value cannot pass as a
    // stored one. Floats are compared exactly, not within a tolerance.
    auto check = [&](const KeyValueStore& s) {
        for (const auto& [key, value] : cases) {
            SCOPED_TRACE(key);
            EXPECT_EQ(s.Get(key), std::optional<Value>(value));
            if (const int* i = std::get_if<int>(&value)) {
                EXPECT_EQ(s.GetInt(key, 12345), *i);
            } else if (const float* f = std::get_if<float>(&value)) {
                EXPECT_EQ(s.GetFloat(key, 12345), *f);
            } else {
                EXPECT_EQ(s.GetString(key, "default"), std::get<std::string>(value));
            }
        }
    };
    check(*store);
    ASSERT_TRUE(store->Flush());
    // Closed first, because the assignment below would otherwise open the second store while the
    // first was still open.
    store.reset();
    store = Open();
    ASSERT_TRUE(store);
    check(*store);
}

TEST_F(KeyValueStoreTest, KeyOfAnotherTypeOrMissingReadsAsTheDefault) {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetInt("n", 5);
    store->SetFloat("f", 2.5f);
    store->SetString("s", "5");
    // Nothing is converted between types: the int 5 read as a float gives the fallback 1.5, not
    // 5.0, and the string "5" read as an int gives -1.
    EXPECT_EQ(store->GetFloat("n", 1.5f), 1.5f);
    EXPECT_EQ(store->GetString("n", "d"), "d");
    EXPECT_EQ(store->GetInt("f", -1), -1);
    EXPECT_EQ(store->GetString("f", "d"), "d");
    EXPECT_EQ(store->GetInt("s", -1), -1);
    EXPECT_EQ(store->GetFloat("s", 1.5f), 1.5f);
    EXPECT_EQ(store->GetInt("missing", 9), 9);
    EXPECT_EQ(store->GetInt("missing"), 0);
    EXPECT_EQ(store->GetFloat("missing"), 0.0f);
    EXPECT_EQ(store->GetString("missing"), "");
    EXPECT_EQ(store->Get("missing"), std::nullopt);

    // Writing another type replaces the value and its type.
    store->SetString("n", "now text");
    EXPECT_EQ(store->GetInt("n", -1), -1);
    EXPECT_EQ(store->GetString("n"), "now text");
}

TEST_F(KeyValueStoreTest, HasKeyDeleteKeyAndAllAgree) {
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("b"));
    EXPECT_TRUE(store->All().empty());
    store->SetString("b", "bee");
    store->SetInt("c", 3);
    store->SetFloat("a", 0.5f);
    // An empty key is a key like the others.
    store->SetInt("", 1);
    EXPECT_TRUE(store->HasKey("b"));
    EXPECT_TRUE(store->HasKey(""));
    using All = std::vector<std::pair<std::string, Value>>;
    // All returns the entries sorted by key, not in the order written: b, c, a and the empty key
    // come back with the empty key first, then a, b, c.
    EXPECT_EQ(store->All(), (All{{"", 1}, {"a", 0.5f}, {"b", std::string("bee")}, {"c", 3}}));

    store->DeleteKey("b");
    // Deleting a key that does not exist changes nothing, as the listing below confirms.
    store->DeleteKey("never there");
    EXPECT_FALSE(store->HasKey("b"));
    EXPECT_EQ(store->GetString("b", "gone"), "gone");
    EXPECT_EQ(store->All(), (All{{"", 1}, {"a", 0.5f}, {"c", 3}}));
}

TEST_F(KeyValueStoreTest, ReopenedStoreKeepsFlushedWritesAndLosesTheRest) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->Flush()) << "nothing to flush is not a failure";
        store->SetInt("kept", 1);
        store->SetInt("overwritten", 1);
        store->SetInt("deleted", 1);
        ASSERT_TRUE(store->Flush());
        // These three changes come after the flush. The store closes at the end of the block, and
        // closing must not commit them.
        store->SetInt("overwritten", 2);
        store->DeleteKey("deleted");
        store->SetInt("unflushed", 1);
    }
    {
        auto store = Open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->GetInt("kept"), 1);
        // The flushed 1 is back instead of 2, and the key deleted without a flush exists again.
        EXPECT_EQ(store->GetInt("overwritten"), 1);
        EXPECT_TRUE(store->HasKey("deleted"));
        EXPECT_FALSE(store->HasKey("unflushed"));
        store->DeleteKey("deleted");
        ASSERT_TRUE(store->Flush());
    }
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("deleted"));
    // Only "kept" and "overwritten" remain, now that the deletion itself has been flushed.
    EXPECT_EQ(store->All().size(), 2u);
}

// A browser copies the store's folder to its own storage after each commit: the hook runs once
// per commit that happened, after the commit, and never for a flush with nothing to commit.
TEST_F(KeyValueStoreTest, CommittedHookRunsAfterEachCommitOnly) {
    auto store = Open();
    std::vector<int> seen;
    store->onCommitted = [&] {
        // What the hook copies must already be committed: a second connection reads it.
        sqlite3* db = nullptr;
        // Stays -2 if the file cannot be opened and becomes -1 if no row is found. A hook called
        // before its commit would therefore record -1 for the first write and 1 for the second,
        // not 1 and 2.
        int v = -2;
        if (sqlite3_open_v2(store->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'k';", -1, &st, nullptr);
            v = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
            sqlite3_finalize(st);
        }
        // Closed even when opening failed, since SQLite can hand back a connection object along
        // with an error.
        sqlite3_close_v2(db);
        seen.push_back(v);
    };
    EXPECT_TRUE(store->Flush());
    EXPECT_TRUE(seen.empty());
    store->SetInt("k", 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(store->Flush());
    // Nothing has changed since the flush before, so this one succeeds without running the hook.
    // Of the four flushes in this test, two commit.
    EXPECT_TRUE(store->Flush());
    store->SetInt("k", 2);
    EXPECT_TRUE(store->Flush());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST_F(KeyValueStoreTest, UnusableFolderIsRefusedAndLogged) {
    // A path that runs through a regular file cannot be made into a folder, whatever the user's
    // permissions.
    const std::string file = dir_ + "/a-file";
    std::ofstream(file) << "not a folder";
    // Takes away lines logged earlier, so that the first line read below comes from this Open.
    Log::TakeNew();
    EXPECT_EQ(KeyValueStore::Open(file + "/store"), nullptr);
    const auto lines = Log::TakeNew();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("key-value store"), std::string::npos) << lines[0];
}

// The child writes, flushes, writes more without flushing, says so, and waits to be killed.
[[noreturn]] void ChildThatIsKilled(const std::string& dir, int reportFd) {
    // 'x' tells the parent that opening or flushing failed; 'k' is set only after the flush has
    // succeeded and the unflushed writes are made.
    char report = 'x';
    if (auto store = KeyValueStore::Open(dir)) {
        store->SetInt("a", 1);
        store->SetString("s", "kept");
        if (store->Flush()) {
            store->SetInt("a", 2);
            store->SetInt("b", 3);
            report = 'k';
        }
        (void)!write(reportFd, &report, 1);
        // Waiting inside the block keeps the store open, so the kill arrives before its destructor
        // could run.
        for (;;) {
            pause();
        }
    }
    (void)!write(reportFd, &report, 1);
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process through fork.
    _exit(1);
}

TEST_F(KeyValueStoreTest, FlushedWriteSurvivesKillNine) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        ChildThatIsKilled(dir_, fds[1]);
    }
    // The parent gives up its copy of the write end. If the child dies silently, the read then
    // sees the end of the pipe and returns 0, which leaves ready false.
    close(fds[1]);
    char report = 0;
    pollfd pfd{fds[0], POLLIN, 0};
    const bool ready = poll(&pfd, 1, 30000) == 1 && read(fds[0], &report, 1) == 1;
    close(fds[0]);
    // The child is killed and reaped before its report is checked, so a failed assertion does not
    // leave it waiting for ever.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(ready) << "the child never reported";
    ASSERT_EQ(report, 'k') << "the child could not write its store";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto store = Open();
    ASSERT_TRUE(store);
    // The flushed 1, not the later 2; b was written only after the flush and must be gone.
    EXPECT_EQ(store->GetInt("a"), 1);
    EXPECT_EQ(store->GetString("s"), "kept");
    EXPECT_FALSE(store->HasKey("b"));
}

} // namespace
} // namespace kb
