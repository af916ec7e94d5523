/*
 * Tests the key-value store on real files in a temporary folder, through three views: the open
 * store, the store closed and opened again, and a second SQLite connection that sees only what was
 * committed. Writes are readable at once but last only after Flush, or after CommitSoon, which
 * hands them to the store's own thread. Failures are made for real, with damaged files, a file
 * size limit and a killed child process. A store must be closed before its folder is opened again,
 * so tests reset the pointer before they call Open.
 */
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "support/TempDir.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kb {
namespace {

using Value = KeyValueStore::Value;

// Gives each test a temporary folder of its own. The folder sits in an optional so that a test can
// also swap it for a new one midway by calling TearDown and SetUp, as the damage test does for
// each kind of damage.
class KeyValueStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kb-store");
        ASSERT_TRUE(temp_->ok()) << std::strerror(errno);
        dir_ = temp_->str();
    }
    void TearDown() override { temp_.reset(); }
    // A null store is recorded as a failure here but does not end the test, so a caller about to
    // use the pointer asserts it again.
    std::unique_ptr<KeyValueStore> Open() {
        auto store = KeyValueStore::Open(dir_);
        EXPECT_NE(store, nullptr);
        return store;
    }
    std::optional<test::TempDir> temp_;
    std::string dir_;
};

// Picks the setter by the type the variant holds. The last branch takes what is left to be a
// string; std::get would throw for another type.
void Set(KeyValueStore& s, const std::string& key, const Value& v) {
    if (const int* i = std::get_if<int>(&v)) {
        s.SetInt(key, *i);
    } else if (const float* f = std::get_if<float>(&v)) {
        s.SetFloat(key, *f);
    } else {
        s.SetString(key, std::get<std::string>(v));
    }
}

// Values at the edges of each type. 0.1f has no exact binary form, so it compares equal only if
// the same float comes back. The text with a nul is built with its length, 3, because the plain
// constructor would stop after "a".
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
    // Run twice: on writes not yet flushed, then on the same values read from the file by a new
    // store.
    auto check = [&](const KeyValueStore& s) {
        for (const auto& [key, value] : cases) {
            SCOPED_TRACE(key);
            // Compares the type as well as the value: variants holding different types are
            // unequal, so an int 0 that came back as 0.0f would fail.
            EXPECT_EQ(s.Get(key), std::optional<Value>(value));
            if (const int* i = std::get_if<int>(&value)) {
                // 12345 is not among the cases, so a read that fell back to its default shows up
                // as a mismatch.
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
    // The old store has to go first. Assigning Open() straight to the pointer would open the
    // folder while the old store still holds it, and that is refused.
    store.reset();
    store = Open();
    ASSERT_TRUE(store);
    check(*store);
}

// Nothing is converted between types: the text "5" read as an int gives the default -1, and the
// int 5 read as a float gives 1.5.
TEST_F(KeyValueStoreTest, KeyOfAnotherTypeOrMissingReadsAsTheDefault) {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetInt("n", 5);
    store->SetFloat("f", 2.5f);
    store->SetString("s", "5");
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
    // The empty string is a key like the others: it can be found, is listed and sorts first.
    store->SetInt("", 1);
    EXPECT_TRUE(store->HasKey("b"));
    EXPECT_TRUE(store->HasKey(""));
    using All = std::vector<std::pair<std::string, Value>>;
    // Listed in key order, not in the order written: b, c, a and "" went in.
    EXPECT_EQ(store->All(), (All{{"", 1}, {"a", 0.5f}, {"b", std::string("bee")}, {"c", 3}}));

    store->DeleteKey("b");
    // Deleting a key that does not exist changes nothing, as the list below shows.
    store->DeleteKey("never there");
    EXPECT_FALSE(store->HasKey("b"));
    EXPECT_EQ(store->GetString("b", "gone"), "gone");
    EXPECT_EQ(store->All(), (All{{"", 1}, {"a", 0.5f}, {"c", 3}}));
}

// A key handle remembers its entry; every change to the store that can move or remove the
// entry must be seen through it, as the key's name sees it.
TEST_F(KeyValueStoreTest, KeyHandleReadsAndWritesAsItsNameDoes) {
    auto store = Open();
    ASSERT_TRUE(store);
    KeyValueStore::Key key("count");
    struct Step {
        const char* what;
        std::function<void(KeyValueStore&)> act;
        // The steps share one store and run in order, so a value carries on until a step changes
        // it: the 4 set by handle must still be there after fifty other keys are added.
        int expected; // what the name and the handle both read (default -1)
    };
    const std::vector<Step> steps = {
        {"missing", [](KeyValueStore&) {}, -1},
        {"set by name", [](KeyValueStore& s) { s.SetInt("count", 3); }, 3},
        {"set by handle", [&](KeyValueStore& s) { s.SetInt(key, 4); }, 4},
        {"other keys added around it",
         [](KeyValueStore& s) {
             // These names sort before "count", so entries held in key order would have to make
             // room ahead of it.
             for (int i = 0; i < 50; ++i) {
                 s.SetInt(test::Numbered("c", i), i);
             }
         },
         4},
        {"deleted, not committed", [](KeyValueStore& s) { s.DeleteKey("count"); }, -1},
        {"set by handle after the delete", [&](KeyValueStore& s) { s.SetInt(key, 5); }, 5},
        {"deleted and committed (the entry goes, its memory taken by another)",
         [](KeyValueStore& s) {
             s.DeleteKey("count");
             // A failed ASSERT leaves only this lambda; the reads after the step still run and
             // report under its name.
             ASSERT_TRUE(s.Flush());
             s.SetInt("other", 99);
         },
         -1},
        {"set by name in a new entry", [](KeyValueStore& s) { s.SetInt("count", 6); }, 6},
        {"another deleted and committed",
         [](KeyValueStore& s) {
             s.DeleteKey("c7");
             ASSERT_TRUE(s.Flush());
         },
         6},
        {"set by handle after that commit", [&](KeyValueStore& s) { s.SetInt(key, 7); }, 7},
        {"text under its name", [](KeyValueStore& s) { s.SetString("count", "7"); }, -1},
        {"an int again by handle", [&](KeyValueStore& s) { s.SetInt(key, 8); }, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*store);
        EXPECT_EQ(store->GetInt("count", -1), step.expected);
        // The handle must agree with the name after each step, even when the step went round the
        // handle.
        EXPECT_EQ(store->GetInt(key, -1), step.expected);
    }
    // A write through the handle is a write of the store's: counted, committed, kept.
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(store->pendingWrites(), 0u);
    store->SetInt(key, 9);
    store->SetInt(key, 10);
    // Pending writes are counted by key: 9 and then 10 under one key make one write, and the 10 is
    // what gets committed.
    EXPECT_EQ(store->pendingWrites(), 1u);
    ASSERT_TRUE(store->Flush());
    store.reset();
    store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("count", -1), 10);
    EXPECT_EQ(store->GetInt(key, -1), 10) << "a reopened store is another store";
}

// A handle remembers an entry, and that entry belongs to one store. Used on another store it must
// look the key up there: after a gets 1, b still answers with the default.
TEST_F(KeyValueStoreTest, OneKeyHandleServesSeveralStoresApart) {
    KeyValueStore::Key key("count");
    auto a = KeyValueStore::OpenInMemory();
    auto b = KeyValueStore::OpenInMemory();
    a->SetInt(key, 1);
    EXPECT_EQ(b->GetInt(key, -1), -1);
    b->SetInt(key, 2);
    EXPECT_EQ(a->GetInt(key, -1), 1);
    EXPECT_EQ(b->GetInt(key, -1), 2);
    a->SetInt(key, 3);
    EXPECT_EQ(a->GetInt("count"), 3);
    EXPECT_EQ(b->GetInt("count"), 2);
    // Stores come and go (a relaunch); a new one may sit where an old one was.
    for (int i = 0; i < 8; ++i) {
        // The old store is freed before the new one is made, so the new one can land at the same
        // address. A handle that knew its store by address alone could then return the old count,
        // such as 100 in the second round, where -1 is expected.
        a.reset();
        a = KeyValueStore::OpenInMemory();
        EXPECT_EQ(a->GetInt(key, -1), -1);
        a->SetInt("count", 100 + i);
        EXPECT_EQ(a->GetInt(key, -1), 100 + i);
    }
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
        // No flush follows these three changes, and closing the store does not commit them. The
        // next block therefore finds "overwritten" still 1, "deleted" still present and
        // "unflushed" missing.
        store->SetInt("overwritten", 2);
        store->DeleteKey("deleted");
        store->SetInt("unflushed", 1);
    }
    {
        auto store = Open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->GetInt("kept"), 1);
        EXPECT_EQ(store->GetInt("overwritten"), 1);
        EXPECT_TRUE(store->HasKey("deleted"));
        EXPECT_FALSE(store->HasKey("unflushed"));
        store->DeleteKey("deleted");
        ASSERT_TRUE(store->Flush());
    }
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("deleted"));
    // "kept" and "overwritten" are the two left.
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
        // Tells the failures apart in the list: -2 means the file could not be opened, -1 that the
        // key had no readable row.
        int v = -2;
        if (sqlite3_open_v2(store->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'k';", -1, &st, nullptr);
            // st stays null when the statement cannot be prepared, for instance if the table is
            // missing, so it is tested before the step.
            v = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
            sqlite3_finalize(st);
        }
        // Called after a failed open too, since SQLite usually hands back a handle even then;
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        seen.push_back(v);
    };
    EXPECT_TRUE(store->Flush());
    EXPECT_TRUE(seen.empty());
    store->SetInt("k", 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(store->Flush());
    // The second flush has nothing to commit, so it succeeds without the hook; otherwise the list
    // would read 1, 1, 2.
    EXPECT_TRUE(store->Flush());
    store->SetInt("k", 2);
    EXPECT_TRUE(store->Flush());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Reads in binary so that bytes compare exactly. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> LinesContaining(const std::vector<std::string>& lines,
                                         const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.find(part) != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

TEST_F(KeyValueStoreTest, UnusableFolderPlaysOnInMemoryAndSaysSoOnce) {
    // A path below an ordinary file can never become a folder, so the open fails whatever rights
    // the test runs with.
    const std::string file = dir_ + "/a-file";
    std::ofstream(file) << "not a folder";
    // Empties the log so that the count below covers this open alone.
    Log::TakeNew();
    auto store = KeyValueStore::Open(file + "/store");
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->inMemory());
    store->SetInt("a", 1);
    // With no file behind the store, a flush still reports success and the values stay readable.
    EXPECT_TRUE(store->Flush());
    EXPECT_EQ(store->GetInt("a"), 1);
    const auto lines = Log::TakeNew();
    EXPECT_EQ(LinesContaining(lines, "playing on without saving").size(), 1u)
        << testing::PrintToString(lines);
    EXPECT_EQ(ReadFile(file), "not a folder");
}

// A store file written with some values, then damaged in each way a disk or a person can.
TEST_F(KeyValueStoreTest, DamagedStoreIsKeptAsideAndAFreshOneStarted) {
    // Set anew in each round. The lambdas capture it by reference, so they damage the file of the
    // current round's folder.
    std::string path;
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    // Writes 40 texts of 900 bytes, 36,000 in all, so that a cut in half goes through real
    // content. The store is local to the lambda and thus closed before the file is resized.
    auto writeGoodStore = [&] {
        auto store = Open();
        ASSERT_TRUE(store);
        for (int i = 0; i < 40; ++i) {
            store->SetString(test::Numbered("key", i),
                             std::string(900, static_cast<char>('a' + i % 26)));
        }
        ASSERT_TRUE(store->Flush());
    };
    const std::vector<Damage> damages = {
        {"random bytes",
         [&] {
             std::string junk(6000, '\0');
             // A fixed seed gives the same junk on each run. The unsigned arithmetic wraps by
             // definition, and the byte is taken from bit 16 up because the low bits of such a
             // generator repeat in short cycles.
             unsigned x = 12345;
             for (char& c : junk) {
                 x = x * 1103515245u + 12345u;
                 c = static_cast<char>(x >> 16);
             }
             std::ofstream(path, std::ios::binary) << junk;
         }},
        {"cut in half",
         [&] {
             writeGoodStore();
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         }},
        {"a folder in its place", [&] { std::filesystem::create_directory(path); }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        // A new folder for each kind of damage, so the files kept aside in an earlier round are
        // not counted in this one.
        TearDown();
        SetUp();
        path = dir_ + "/" + KeyValueStore::kFileName;
        d.apply();
        // Noted before the store is opened, because opening moves the damaged thing away and puts
        // a fresh file at this path.
        const bool wasFolder = std::filesystem::is_directory(path);
        const std::string before = wasFolder ? "" : ReadFile(path);
        Log::TakeNew();
        auto store = KeyValueStore::Open(dir_);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->inMemory());
        // The fresh store starts empty even when the damaged file had held good values, as in the
        // cut case.
        EXPECT_TRUE(store->All().empty());
        const auto lines = Log::TakeNew();
        ASSERT_EQ(LinesContaining(lines, "it was kept as").size(), 1u)
            << testing::PrintToString(lines);

        // The damaged file is still there, byte for byte, under the name the log gives.
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 matches only at the start of the name. SQLite's companion
            // files, ending in -wal and -shm, may be set aside as well and are left out, so one
            // damaged store counts once.
            if (name.rfind(std::string(KeyValueStore::kFileName) + ".damaged-", 0) == 0 &&
                name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos) {
                aside.push_back(name);
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(lines[0].find(aside[0]), std::string::npos) << lines[0];
        EXPECT_EQ(std::filesystem::is_directory(dir_ + "/" + aside[0]), wasFolder);
        if (!wasFolder) {
            EXPECT_EQ(ReadFile(dir_ + "/" + aside[0]), before);
        }

        // The fresh store keeps what it is given.
        store->SetInt("after", 7);
        ASSERT_TRUE(store->Flush());
        store.reset();
        store = Open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->GetInt("after"), 7);
        // The second open must find a sound file: another "kept as" line would mean the fresh
        // store was itself taken for damaged.
        EXPECT_EQ(LinesContaining(Log::TakeNew(), "kept as").size(), 0u);
    }
}

// While it lives, writing past a file's first byte fails the way it does on a full disk. It
// ends even when a check stops the test early, so no later test inherits the limit.
class FullDisk {
  public:
    // Going over the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write returns an error instead. Only the soft limit is lowered, because a
    // process may raise that again up to the hard limit without special rights.
    FullDisk() {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved_;
        tight.rlim_cur = 1;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FullDisk() { End(); }
    // The limit belongs to the whole process, so a copy's destructor would lift it while the first
    // object still counts on it.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool ok() const { return ok_; }
    // Lifts the limit; false if it could not be.
    bool End() {
        // Only the first call does the work. A test calls End itself to check the result, and the
        // destructor's later call then has nothing to do.
        if (ended_) {
            return true;
        }
        ended_ = true;
        std::signal(SIGXFSZ, oldHandler_);
        return setrlimit(RLIMIT_FSIZE, &saved_) == 0;
    }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
    bool ended_ = false;
};

TEST_F(KeyValueStoreTest, WritesThatFailForAFullDiskGoWithTheNextCommit) {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetInt("before", 1);
    ASSERT_TRUE(store->Flush());

    // The file size limit fails writes the way a full disk does.
    FullDisk full;
    ASSERT_TRUE(full.ok());
    store->SetString("record", std::string(3000, 'r'));
    store->SetInt("before", 2);
    // The limit also applies to test output sent to a file, so the result is stored and checked
    // only after the limit is lifted.
    const bool flushedWhileFull = store->Flush();
    ASSERT_TRUE(full.End());

    EXPECT_FALSE(flushedWhileFull);
    // Both keys stay pending: a failed commit gives up none of its writes, and reads go on seeing
    // the new values.
    EXPECT_EQ(store->pendingWrites(), 2u);
    EXPECT_EQ(store->GetString("record"), std::string(3000, 'r')) << "the game reads on";
    EXPECT_EQ(store->GetInt("before"), 2);

    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(store->pendingWrites(), 0u);
    store.reset();
    store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetString("record"), std::string(3000, 'r'));
    EXPECT_EQ(store->GetInt("before"), 2);
}

TEST_F(KeyValueStoreTest, SecondOpenOfTheFolderIsRefusedUntilTheFirstCloses) {
    auto first = Open();
    ASSERT_TRUE(first);
    std::string refusal;
    // A folder in use is the case where Open returns null, with the reason in its second argument.
    // An unusable folder or a damaged file still yields a store.
    EXPECT_EQ(KeyValueStore::Open(dir_, &refusal), nullptr);
    EXPECT_NE(refusal.find("already running on the data folder " + dir_), std::string::npos)
        << refusal;
    first.reset();
    auto again = KeyValueStore::Open(dir_, &refusal);
    EXPECT_NE(again, nullptr) << "a closed store leaves no lock behind";
}

TEST_F(KeyValueStoreTest, StoreFileAloneHoldsEveryFlushedWrite) {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetString("data", "the saved game");
    ASSERT_TRUE(store->Flush());
    // Once the disk has the commit (the store's own thread folds it in a few milliseconds),
    // copied while the program still runs: only the one file.
    ASSERT_TRUE(store->WaitForDisk());
    const std::string copy = dir_ + "/copy";
    std::filesystem::create_directory(copy);
    std::filesystem::copy_file(dir_ + "/" + KeyValueStore::kFileName,
                               copy + "/" + KeyValueStore::kFileName);
    // The copy has no log next to it, so the text can only come from the store file.
    auto copied = KeyValueStore::Open(copy);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetString("data"), "the saved game");
}

// What a second connection finds committed under the key (none: nothing).
std::optional<std::string> CommittedText(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1;", -1, &st, nullptr);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the key.
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (st && sqlite3_step(st) == SQLITE_ROW) {
            // SQLite turns a number into text here, so a stored int 3 reads as "3". The pointer
            // dies with the statement, which is why the text is copied into out before the
            // finalize.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // A row whose value is null gives an empty text, which keeps it apart from no row at
            // all.
            out = t ? t : "";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

// A text given as the values it is made from, which notes the threads that made it.
struct NotingSource final : KeyValueStore::TextSource {
    explicit NotingSource(std::string t) : text(std::move(t)) {}
    std::string Text() const override {
        // Text runs on the main thread for a read and on the store's thread for a commit, so the
        // list of threads needs the lock.
        std::lock_guard<std::mutex> lock(m);
        madeOn.push_back(std::this_thread::get_id());
        return text;
    }
    const std::string text;
    mutable std::mutex m;
    mutable std::vector<std::thread::id> madeOn;
};

// The frame's commit: handed over, made and committed by the store's thread, in the order the
// writes were handed over, the text read back at once on the main thread.
TEST_F(KeyValueStoreTest, HandedOverWritesAreCommittedInOrderByTheStoresThread) {
    auto store = Open();
    ASSERT_TRUE(store);
    const std::string path = dir_ + "/" + KeyValueStore::kFileName;
    auto first = std::make_shared<NotingSource>("first game");
    store->SetText("data", first);
    store->SetInt("count", 1);
    store->CommitSoon();
    // This read may make the text on the main thread. The thread check further down therefore uses
    // the second source, which the test does not read back through the store.
    EXPECT_EQ(store->GetString("data"), "first game") << "readable before it is committed";
    auto second = std::make_shared<NotingSource>("second game");
    store->SetText("data", second);
    // Handed over after the write of "count", so it must also be committed after it; in the other
    // order the key would be left in the file.
    store->DeleteKey("count");
    store->CommitSoon();
    // CommitSoon does not wait, so the file can be checked only after this.
    ASSERT_TRUE(store->WaitForCommits());
    EXPECT_EQ(store->pendingWrites(), 0u);
    EXPECT_EQ(CommittedText(path, "data"), "second game");
    EXPECT_EQ(CommittedText(path, "count"), std::nullopt);
    {
        std::lock_guard<std::mutex> lock(second->m);
        // An assert, because calling front on an empty vector is undefined.
        ASSERT_FALSE(second->madeOn.empty());
        EXPECT_NE(second->madeOn.front(), std::this_thread::get_id())
            << "the commit's text is made off the main thread";
    }
    // A store closed right after a hand-over still commits it.
    store->SetText("data", std::make_shared<NotingSource>("third game"));
    store->CommitSoon();
    // Closing waits for the handed-over commit, so the file can be read straight after. Writes
    // that were neither flushed nor handed over are lost on closing.
    store.reset();
    EXPECT_EQ(CommittedText(path, "data"), "third game");
    store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetString("data"), "third game");
}

// A hand-over whose commit fails (a full disk) keeps its writes, under newer ones, for the next.
TEST_F(KeyValueStoreTest, AFailedHandOverIsCommittedWithTheNext) {
    auto store = Open();
    ASSERT_TRUE(store);
    const std::string path = dir_ + "/" + KeyValueStore::kFileName;
    store->SetInt("before", 1);
    ASSERT_TRUE(store->Flush());
    FullDisk full;
    ASSERT_TRUE(full.ok());
    store->SetText("record", std::make_shared<NotingSource>(std::string(3000, 'r')));
    store->SetInt("before", 2);
    store->CommitSoon();
    // The result says that the hand-over was dealt with, not that it was saved: it is true here
    // although the commit failed and two writes are still pending.
    const bool tried = store->WaitForCommits();
    const std::size_t keptWhileFull = store->pendingWrites();
    ASSERT_TRUE(full.End());
    ASSERT_TRUE(tried);
    EXPECT_EQ(keptWhileFull, 2u);
    // The commit is all or nothing: the small write to "before" did not get through alone, so the
    // file still has 1.
    EXPECT_EQ(CommittedText(path, "before"), "1");

    // The failed hand-over still holds a 2 for this key. If it were put back over newer writes,
    // the file would end with 2 and not 3.
    store->SetInt("before", 3); // newer than the kept write
    store->CommitSoon();
    ASSERT_TRUE(store->WaitForCommits());
    EXPECT_EQ(store->pendingWrites(), 0u);
    EXPECT_EQ(CommittedText(path, "record"), std::string(3000, 'r'));
    EXPECT_EQ(CommittedText(path, "before"), "3");
}

TEST_F(KeyValueStoreTest, NoTransactionIsHeldBetweenFlushes) {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetInt("written", 1);
    ASSERT_TRUE(store->Flush());
    store->SetInt("pending", 2);
    store->DeleteKey("written");

    // Another connection to the file gets its write lock at once.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "/" + KeyValueStore::kFileName).c_str(), &other), SQLITE_OK);
    // With no wait allowed, a lock held by the store makes the statement below fail at once
    // instead of hiding behind a retry.
    sqlite3_busy_timeout(other, 0);
    // BEGIN IMMEDIATE asks for the write lock straight away, where a plain BEGIN would wait for
    // the first statement that needs it.
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);

    EXPECT_EQ(store->GetInt("pending"), 2);
    // Reads take pending changes into account: the deleted key is hidden although its row is still
    // in the file.
    EXPECT_FALSE(store->HasKey("written"));
    using All = std::vector<std::pair<std::string, Value>>;
    EXPECT_EQ(store->All(), (All{{"pending", 2}}));
}

// The child writes, flushes, writes more without flushing, says so, and waits to be killed.
[[noreturn]] void ChildThatIsKilled(const std::string& dir, int reportFd) {
    char report = 'x';
    if (auto store = KeyValueStore::Open(dir)) {
        store->SetInt("a", 1);
        store->SetString("s", "kept");
        if (store->Flush()) {
            store->SetInt("a", 2);
            store->SetInt("b", 3);
            // Sent only when the flush succeeded and the unflushed writes are in place; any other
            // outcome reports 'x'.
            report = 'k';
        }
        (void)!write(reportFd, &report, 1);
        // Waits with the store still open, so its destructor never runs and an orderly close
        // cannot help the data survive.
        for (;;) {
            pause();
        }
    }
    (void)!write(reportFd, &report, 1);
    // Reached only when the store could not be opened. _exit ends the child without running the
    // exit handlers it inherited from the test program.
    _exit(1);
}

// The parameter chooses when the kill lands: true holds back the store's disk thread, false leaves
// its timing alone.
class KilledStore : public KeyValueStoreTest, public ::testing::WithParamInterface<bool> {};

// Also with the store's disk thread held back, so the kill lands after the commit and before the
// disk wait: the commit alone must be enough for a killed process.
TEST_P(KilledStore, FlushedWriteSurvivesKillNine) {
    const bool beforeTheDisk = GetParam();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (beforeTheDisk) {
            // Set after the fork, so it affects the child alone and the stores opened later by the
            // parent are not delayed.
            setenv("KB_STORE_SYNC_DELAY_MS", "10000", 1);
        }
        ChildThatIsKilled(dir_, fds[1]);
    }
    // The parent must drop its own write end. If the child then dies without reporting, the pipe
    // closes and the read returns 0 at once, instead of the poll running its full 30 seconds.
    close(fds[1]);
    char report = 0;
    pollfd pfd{fds[0], POLLIN, 0};
    const bool ready = poll(&pfd, 1, 30000) == 1 && read(fds[0], &report, 1) == 1;
    close(fds[0]);
    // The child is killed and reaped before the report is checked, so a failed assert below cannot
    // leave it running.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(ready) << "the child never reported";
    ASSERT_EQ(report, 'k') << "the child could not write its store";
    ASSERT_TRUE(WIFSIGNALED(status));
    // Confirms that the child died from the kill and did not end by itself, which would make the
    // test prove nothing.
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    if (beforeTheDisk) {
        // The store file alone has not been given the commit yet: only its log holds it.
        const std::string alone = dir_ + "/alone";
        // Done before the real folder is opened, because opening it could bring the log's content
        // into the store file.
        std::filesystem::create_directory(alone);
        std::filesystem::copy_file(dir_ + "/" + KeyValueStore::kFileName,
                                   alone + "/" + KeyValueStore::kFileName);
        auto copy = KeyValueStore::Open(alone);
        ASSERT_TRUE(copy);
        EXPECT_FALSE(copy->HasKey("s"));
    }
    auto store = Open();
    ASSERT_TRUE(store);
    // The flushed 1 is back, not the later 2, and "b" is missing: the kill lost just what had not
    // been flushed.
    EXPECT_EQ(store->GetInt("a"), 1);
    EXPECT_EQ(store->GetString("s"), "kept");
    EXPECT_FALSE(store->HasKey("b"));
}
// Runs the test for false and true, named AnyTime and BeforeTheDisk.
INSTANTIATE_TEST_SUITE_P(KeyValueStoreTest, KilledStore, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BeforeTheDisk" : "AnyTime"; });

} // namespace
} // namespace kb
