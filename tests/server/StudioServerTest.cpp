// The studio server as games and its operator meet it: a real process on 127.0.0.1, on SQLite
// or on a real PostgreSQL made for the test.
#include "StudioProcess.h"
#include "support/PictureFiles.h"
#include "support/TempDir.h"
#include "support/Text.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace kb::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Every server started through Studio gets this token on its command line, and so does the one
// restarted after the kill, so one Authorization header fits any process of a test, including two
// that share a database.
const std::string kToken = "test-admin-token-0123456789";

// One PostgreSQL for the whole test program, made at its first use.
TestPostgres* Postgres(std::string& why) {
    // Both statics live until the program ends. The cluster is then stopped and its folder removed
    // by the destructor of TestPostgres, after the last test that used it.
    static std::unique_ptr<TestPostgres> pg;
    static std::string failure;
    // A failed start is tried once. The reason stays in failure, which is not empty from then on,
    // so later tests get the same answer at once instead of running initdb again.
    if (!pg && failure.empty()) {
        auto p = std::make_unique<TestPostgres>();
        // On failure p is destroyed at the end of this block, which removes the half-made folder,
        // and pg stays null. On success failure is left empty, so the caller gets an empty reason
        // with a valid pointer.
        if (p->Start(failure)) {
            pg = std::move(p);
        }
    }
    why = failure;
    return pg.get();
}

// Formats with gmtime_r, so the result does not depend on the time zone of the machine running the
// tests. No zone mark is added: 86400 gives "1970-01-02T00:00:00". That is 19 characters and the
// final zero, well inside the 32-byte buffer.
std::string UtcTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Params can come in two shapes. Braces such as {{"Score", 120}} become a JSON object, while
// json::array({json::array({"Score", 700})}) stays a list of pairs; the tests send both. The
// default time is read at each call, so an event without one is stamped with the present.
json Event(std::int64_t id, const std::string& name, json params = json::array(),
           const std::string& kind = "event", std::int64_t at = std::time(nullptr)) {
    // Each inner brace is a pair that starts with a text, which makes nlohmann build an object
    // here and not an array.
    return {{"id", id}, {"time", UtcTime(at)}, {"kind", kind}, {"name", name}, {"params", params}};
}

// A list of events (a vector, so that one event in braces stays a list of one).
std::string Batch(const std::string& install, const std::vector<json>& events) {
    // The explicit json(events) turns the vector into a JSON array whatever its length, so an
    // empty vector is sent as "events": [] and still has the key.
    return json{{"install", install}, {"events", json(events)}}.dump();
}

// A server (or, on PostgreSQL, as many as asked, on one database) with a client for each.
class Studio {
  public:
    // database: empty for SQLite in the data folder.
    bool Start(const std::string& database = "", std::vector<std::string> extra = {},
               int processes = 1) {
        // Each process gets a data folder of its own, named by its index, while the storage folder
        // is the same for all of them. Without a database argument the events are in that data
        // folder, so processes started that way would share no events.
        for (int i = 0; i < processes; ++i) {
            // Port 0 lets the system pick a free port, which Client later reads from port(), so
            // tests can run side by side. The long poll of 20 seconds is kept below the 30-second
            // read timeout of Client: an idle poll is answered before the client gives up.
            std::vector<std::string> args{"--data-dir",
                                          (data.path() / std::to_string(i)).string(),
                                          "--port",
                                          "0",
                                          "--admin-token",
                                          kToken,
                                          "--storage",
                                          storage().string(),
                                          "--long-poll-seconds",
                                          "20"};
            if (!database.empty()) {
                args.insert(args.end(), {"--database", database});
            }
            args.insert(args.end(), extra.begin(), extra.end());
            // A process joins the list once it has started. If a later one fails, those already in
            // the list are stopped when the Studio is destroyed.
            auto p = std::make_unique<StudioProcess>();
            if (!p->Start(args)) {
                return false;
            }
            processes_.push_back(std::move(p));
        }
        return true;
    }
    fs::path storage() const { return data.path() / "storage"; }
    StudioProcess& process(int i = 0) { return *processes_[static_cast<std::size_t>(i)]; }

    // Makes a new client, and so a new connection, for each call. Threads that post at the same
    // moment therefore do not queue behind one another on a shared connection.
    httplib::Client Client(int i = 0) {
        httplib::Client c("127.0.0.1", processes_[static_cast<std::size_t>(i)]->port());
        c.set_read_timeout(30, 0);
        return c;
    }
    httplib::Headers Admin() const { return {{"Authorization", "Bearer " + kToken}}; }

    httplib::Result Collect(const std::string& install, const std::vector<json>& events,
                            int i = 0) {
        // The install goes into both the header and the body, since the server is expected to
        // refuse a batch where the two disagree. Tests that need them to differ post to /collect
        // directly.
        return Client(i).Post("/collect", {{"X-Install-Id", install}}, Batch(install, events),
                              "application/json");
    }
    // A request that fails or is not answered 200 gives a null json here and does not fail the
    // test itself. A 200 whose body does not parse gives a discarded value, because exceptions are
    // turned off for this parse.
    json AdminGet(const std::string& path, int i = 0) {
        auto r = Client(i).Get(path.c_str(), Admin());
        return r && r->status == 200 ? json::parse(r->body, nullptr, false) : json();
    }
    httplib::Result AdminPost(const std::string& path, const json& body, int i = 0) {
        return Client(i).Post(path.c_str(), Admin(), body.dump(), "application/json");
    }
    // The stored events, as the export answers them.
    std::vector<json> Export(const std::string& query = "since=0", int i = 0) {
        // The export is one JSON object per line. A request that fails gives an empty list.
        std::vector<json> lines;
        auto r = Client(i).Get(("/export/events?" + query).c_str(), Admin());
        if (!r || r->status != 200) {
            return lines;
        }
        std::size_t start = 0, nl;
        // Cuts at each newline: with "A\nB\n" the first piece is 0 to 1, the second 2 to 3, and
        // then no newline is left. Text after the last newline is not read, so each line has to be
        // ended. A line that is not JSON throws and fails the test.
        while ((nl = r->body.find('\n', start)) != std::string::npos) {
            lines.push_back(json::parse(r->body.substr(start, nl - start)));
            start = nl + 1;
        }
        return lines;
    }
    // Counts how often each pair of install and id occurs in the export. The size of the map is
    // the number of different events, and a value above 1 means that one was stored twice.
    std::map<std::pair<std::string, std::int64_t>, int> Counts() {
        std::map<std::pair<std::string, std::int64_t>, int> m;
        for (const auto& e : Export()) {
            ++m[{e["install"].get<std::string>(), e["id"].get<std::int64_t>()}];
        }
        return m;
    }

    // Declared before processes_ on purpose: members are destroyed in reverse order, so the
    // servers are stopped before the folder they write to goes away.
    TempDir data{"kbstudio"};

  private:
    // Held by pointer so that a reference from process() stays valid when the vector grows.
    std::vector<std::unique_ptr<StudioProcess>> processes_;
};

// ---- on both databases --------------------------------------------------------------------

enum class Db { Sqlite, Postgres };

// Runs each test body once per database. SetUp starts the servers, and the bodies send part of
// their requests to the process numbered other, so on PostgreSQL they also check that what one
// process wrote is seen by its neighbour.
class StudioOnEachDatabase : public ::testing::TestWithParam<Db> {
  protected:
    // On PostgreSQL two processes share one database, as behind a load balancer.
    void SetUp() override {
        // Stays empty for SQLite, which Studio::Start takes as no --database argument at all.
        std::string database;
        if (GetParam() == Db::Postgres) {
            // Missing binaries skip the test, while binaries that are there but do not start fail
            // it below. Either way gtest does not run the test body after SetUp has returned.
            if (TestPostgres::BinDir().empty()) {
                GTEST_SKIP() << "the PostgreSQL server binaries are not installed";
            }
            std::string why;
            TestPostgres* pg = Postgres(why);
            ASSERT_NE(pg, nullptr) << why;
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string("t_") + info->name();
            // A parameterised test name contains a slash, as in "SomeTest/Postgres", which would
            // break the path of the database address. Each character that is not a letter or digit
            // becomes an underscore, giving "t_sometest_postgres". The names stay different per
            // test, which matters because all of them share one cluster.
            for (char& c : name) {
                c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                : '_';
            }
            database = pg->NewDatabase(name);
        }
        ASSERT_TRUE(studio.Start(database, {}, GetParam() == Db::Postgres ? 2 : 1));
        // On SQLite this is 0, the first process again, so the same test body works with one
        // server.
        other = GetParam() == Db::Postgres ? 1 : 0;
    }
    Studio studio;
    int other = 0; // the process that is not the first
};

// Sends one batch twice, then a batch that overlaps it, then the same id from another install. The
// answers must count stored and duplicate events exactly, and the export must agree with them.
TEST_P(StudioOnEachDatabase, EachEventIsStoredOnceRetriesIncluded) {
    const std::vector<json> batch = {Event(1, "Game_Over", {{"Score", 120}}), Event(2, "Replay"),
                                     Event(3, "Pause")};
    auto first = studio.Collect("install-a", batch);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(json::parse(first->body), (json{{"stored", 3}, {"duplicates", 0}}));

    // The same batch again (the answer was lost), through the other server, and a batch that
    // overlaps it.
    auto again = studio.Collect("install-a", batch, other);
    ASSERT_TRUE(again);
    EXPECT_EQ(json::parse(again->body), (json{{"stored", 0}, {"duplicates", 3}}));
    // Event 3 is already stored, the first 4 is new and the second 4 repeats it inside the same
    // batch. That makes 1 stored and 2 duplicates, so repeats are counted within a batch as well
    // as between batches.
    auto overlap =
        studio.Collect("install-a", {Event(3, "Pause"), Event(4, "Home"), Event(4, "Home")}, other);
    ASSERT_TRUE(overlap);
    EXPECT_EQ(json::parse(overlap->body), (json{{"stored", 1}, {"duplicates", 2}}));
    // Ids belong to an install: another's id 1 is its own event.
    auto b = studio.Collect("install-b", {Event(1, "Replay")});
    ASSERT_TRUE(b);
    EXPECT_EQ(json::parse(b->body)["stored"], 1);

    // Five pairs are left: ids 1 to 4 of install-a and id 1 of install-b.
    const auto counts = studio.Counts();
    EXPECT_EQ(counts.size(), 5u);
    for (const auto& [key, n] : counts) {
        EXPECT_EQ(n, 1) << key.first << " " << key.second;
    }
    const auto lines = studio.Export("since=0&name=Game_Over");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["params"], (json{{"Score", 120}}));
}

// Retries that arrive together (a game that gave up waiting and sent again, on several
// connections at once) still store each event once, and the answers add up to the batch.
TEST_P(StudioOnEachDatabase, SameBatchSentAtOnceIsStoredOnce) {
    std::vector<json> batch;
    for (int k = 1; k <= 40; ++k) {
        batch.push_back(Event(k, "Replay"));
    }
    // Odd senders go to the other process and even ones to the first. On PostgreSQL the same ids
    // therefore meet in the shared database from two processes, where a lock inside one process
    // could not keep them apart.
    constexpr int kSenders = 16;
    // Atomic because all the sender threads add to them. They are compared after every thread has
    // been joined.
    std::atomic<int> stored{0}, duplicates{0}, answered{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            auto r = studio.Collect("together", batch, t % 2 ? other : 0);
            // A post whose connection drops unanswered is sent again, as a game sends it: about
            // one run in thirty, under load, loses a connection here (a known open point).
            for (int again = 0; again < 3 && !r; ++again) {
                r = studio.Collect("together", batch, t % 2 ? other : 0);
            }
            if (r && r->status == 200) {
                const json a = json::parse(r->body);
                stored += a["stored"].get<int>();
                duplicates += a["duplicates"].get<int>();
                ++answered;
            } else {
                // Adds a failure without leaving the thread. A fatal ASSERT would return from this
                // lambda alone and not stop the test.
                ADD_FAILURE() << (r ? std::to_string(r->status) + " " + r->body
                                    : httplib::to_string(r.error()));
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    // 16 senders with 40 events each offer 640 events. Whoever wins the race for an id, 40 must be
    // reported as stored in total and the other 40 * 15 = 600 as duplicates.
    EXPECT_EQ(answered.load(), kSenders);
    EXPECT_EQ(stored.load(), 40);
    EXPECT_EQ(duplicates.load(), 40 * (kSenders - 1));
    EXPECT_EQ(studio.Counts().size(), 40u);
}

// Follows one configuration through its versions: the starting one is 1, a refused edit adds none,
// a good edit makes 2 and the rollback makes 3. The ETag from the first read serves throughout to
// tell whether the served values have changed.
TEST_P(StudioOnEachDatabase, ConfigEditsAreCheckedServedAndRolledBack) {
    auto c = studio.Client();
    auto first = c.Get("/remote-config.json");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const std::string etag = first->get_header_value("ETag");
    EXPECT_FALSE(etag.empty());
    EXPECT_EQ(json::parse(first->body)["show_fullscreen_after"], 2);
    auto unchanged = c.Get("/remote-config.json", {{"If-None-Match", etag}});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);

    // One value is out of range and the other is fine. The whole edit must be refused, which the
    // 304 for the old ETag confirms just below.
    auto bad = studio.AdminPost(
        "/api/config", {{"values", {{"show_fullscreen_after", "101"}, {"replay_number", 3}}}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(json::parse(bad->body)["error"],
              "show_fullscreen_after: must be an integer from 0 to 100");
    auto still = c.Get("/remote-config.json", {{"If-None-Match", etag}});
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 304)
        << "a refused edit changed nothing, not even the good key beside it";

    // The edit goes to the other process while the next read asks the first. A configuration that
    // a process kept in memory without noticing its neighbour's edit would still answer 304 there.
    auto good = studio.AdminPost(
        "/api/config", {{"values", {{"replay_number", "3"}, {"ads_network", "nimbus"}}}}, other);
    ASSERT_TRUE(good);
    ASSERT_EQ(good->status, 200);
    EXPECT_EQ(json::parse(good->body)["version"], 2);
    auto next = c.Get("/remote-config.json", {{"If-None-Match", etag}});
    ASSERT_TRUE(next);
    ASSERT_EQ(next->status, 200);
    EXPECT_NE(next->get_header_value("ETag"), etag);
    const json values = json::parse(next->body);
    EXPECT_EQ(values["replay_number"], 3);
    EXPECT_EQ(values["ads_network"], "nimbus");
    EXPECT_EQ(values["show_fullscreen_after"], 2);

    // The newest version comes first in the history.
    const json history = studio.AdminGet("/api/config/history");
    ASSERT_EQ(history["history"].size(), 2u);
    EXPECT_EQ(history["history"][0]["version"], 2);

    // Going back to version 1 does not reuse its number: the old values are published again as
    // version 3, so version numbers only grow here. The read through the other process must show
    // both edited keys back at their starting values, 5 and "admob".
    auto back = studio.AdminPost("/api/config/rollback", {{"version", 1}});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->status, 200);
    EXPECT_EQ(json::parse(back->body)["version"], 3);
    auto rolled = studio.Client(other).Get("/remote-config.json");
    ASSERT_TRUE(rolled);
    EXPECT_EQ(json::parse(rolled->body)["replay_number"], 5);
    EXPECT_EQ(json::parse(rolled->body)["ads_network"], "admob");
    auto missing = studio.AdminPost("/api/config/rollback", {{"version", 99}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_P(StudioOnEachDatabase, PushReachesAWaitingPollAndALaterStart) {
    const std::string mine = "a1b2c3", theirs = "d4e5f6";
    for (const auto& t : {mine, theirs}) {
        auto r = studio.Client().Post(
            "/push/register", json{{"token", t}, {"install", "i-" + t}}.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    // This first call is made for its "last" id alone. Starting the poll from that id means the
    // poll is answered by the message sent below and not by anything older.
    auto now = studio.Client().Get(("/push?token=" + mine + "&after=-1").c_str());
    ASSERT_TRUE(now);
    const std::int64_t last = json::parse(now->body)["last"];

    // A running game holds a poll; the message is sent through the other server.
    json answer;
    // The poll may reach the server before or after the message is sent. Both orders give the same
    // result, because the poll asks for whatever came after the id read earlier and not just for
    // what arrives while it waits.
    std::thread poll([&] {
        auto r =
            studio.Client().Get(("/push?token=" + mine + "&after=" + std::to_string(last)).c_str());
        if (r && r->status == 200) {
            answer = json::parse(r->body);
        }
    });
    auto sent = studio.AdminPost("/api/push",
                                 {{"from", "Studio"}, {"text", "Double points tonight"}}, other);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200);
    // The thread writes answer, so it must be joined before the checks read it. If the poll
    // failed, answer is still null and the size check fails.
    poll.join();
    ASSERT_EQ(answer["messages"].size(), 1u);
    EXPECT_EQ(answer["messages"][0]["from"], "Studio");
    EXPECT_EQ(answer["messages"][0]["text"], "Double points tonight");
    EXPECT_EQ(answer["last"], json::parse(sent->body)["id"]);

    // One for the other token only, then one for this one: a game started later, asking with
    // the last id it kept, gets what was meant for it.
    ASSERT_EQ(
        studio
            .AdminPost("/api/push", {{"from", "Studio"}, {"text", "Not yours"}, {"token", theirs}})
            ->status,
        200);
    ASSERT_EQ(
        studio.AdminPost("/api/push", {{"from", "Studio"}, {"text", "Yours"}, {"token", mine}})
            ->status,
        200);
    // Asks again from the old id, so the message to everyone comes a second time, followed by the
    // one addressed to this token. The one for the other token must not appear.
    auto later = studio.Client(other).Get(
        ("/push?token=" + mine + "&after=" + std::to_string(last)).c_str());
    ASSERT_TRUE(later);
    const json got = json::parse(later->body);
    ASSERT_EQ(got["messages"].size(), 2u);
    EXPECT_EQ(got["messages"][0]["text"], "Double points tonight");
    EXPECT_EQ(got["messages"][1]["text"], "Yours");
    // Three messages were sent. This token was handed "Double points tonight" twice and "Yours"
    // once, yet received must be 2: a message fetched again by the same token counts once. The
    // other token never asked, so it adds nothing.
    EXPECT_EQ(studio.AdminGet("/api/stats?days=1")["push"], (json{{"sent", 3}, {"received", 2}}));
}

TEST_P(StudioOnEachDatabase, StatsCountWhatTheGamesSent) {
    const std::int64_t now = std::time(nullptr);
    // Exactly 24 hours back in UTC falls on the previous UTC day at the same time of day, so the
    // two groups of events land in two neighbouring days.
    const std::int64_t yesterday = now - 86400;
    const json session = json::array({json::array({"value", "Google"})});
    // Install a started yesterday and came back today; b started today.
    ASSERT_EQ(
        studio
            .Collect("a", {Event(1, "sign_up_method", session, "user_property", yesterday),
                           Event(2, "Game_Over", {{"Score", 150}}, "event", yesterday),
                           Event(3, "Skip_Tutorial", json::array(), "event", yesterday),
                           Event(4, "sign_up_method", session, "user_property"),
                           Event(5, "Game_Over", json::array({json::array({"Score", 700})})),
                           Event(6, "paid_ad_impression",
                                 {{"valuemicros", 2500}, {"network", "NimbusMediationAdapter"}}),
                           Event(7, "paid_ad_impression",
                                 {{"valuemicros", 1000}, {"network", "PrimaryTestAdapter"}}),
                           Event(8, "Ad_Click_1")})
            ->status,
        200);
    ASSERT_EQ(
        studio
            .Collect("b", {Event(1, "sign_up_method", session, "user_property"),
                           Event(2, "Tutorial_Complete"), Event(3, "Game_Over", {{"Score", 200}})})
            ->status,
        200);
    // With days=2 entry 0 is yesterday and entry 1 is today. Today has two players, since a came
    // back, but one new install, since a was already counted yesterday.
    const json s = studio.AdminGet("/api/stats?days=2", other);
    ASSERT_EQ(s["installs_per_day"].size(), 2u);
    EXPECT_EQ(s["installs_per_day"][0]["new"], 1);
    EXPECT_EQ(s["installs_per_day"][0]["players"], 1);
    EXPECT_EQ(s["installs_per_day"][1]["new"], 1);
    EXPECT_EQ(s["installs_per_day"][1]["players"], 2);
    // Today's two sessions are the sign_up_method events, one from each install, and the two games
    // are the scores 700 and 200. Yesterday's score of 150 must not be counted here.
    EXPECT_EQ(s["sessions_per_day"][1],
              (json{{"day", s["installs_per_day"][1]["day"]}, {"sessions", 2}, {"games", 2}}));
    // The cohort holds a alone, as b started today and has had no next day yet. Install a did come
    // back, so the share is 1 of 1.
    EXPECT_EQ(s["retention"]["cohort"], 1);
    EXPECT_DOUBLE_EQ(s["retention"]["day1"].get<double>(), 1.0);
    // The scores are 150, 200 and 700, one for each band checked. The 200 sits on a boundary and
    // must fall in the upper band, "200-599".
    std::map<std::string, int> bands;
    for (const auto& b : s["scores"]) {
        bands[b["band"]] = b["games"];
    }
    EXPECT_EQ(bands["0-199"], 1);
    EXPECT_EQ(bands["200-599"], 1);
    EXPECT_EQ(bands["600-1499"], 1);
    EXPECT_EQ(s["tutorial"], (json{{"started", 2}, {"skipped", 1}, {"completed", 1}}));
    // The adapter names are folded into network names, so "NimbusMediationAdapter" must be listed
    // as "nimbus". Paid values arrive in millionths: 2500 / 1000000 = 0.0025. The click of
    // Ad_Click_1 is expected on the other network's entry.
    for (const auto& a : s["ads"]) {
        if (a["network"] == "nimbus") {
            EXPECT_EQ(a["impressions"], 1);
            EXPECT_DOUBLE_EQ(a["paid"].get<double>(), 0.0025);
        } else {
            EXPECT_EQ(a["impressions"], 1);
            EXPECT_EQ(a["clicks"], 1);
        }
    }
    auto bad = studio.Client().Get("/api/stats?days=0", studio.Admin());
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

// The returned text becomes the end of each test name and, through SetUp, also the end of the
// PostgreSQL database name. gtest allows letters, digits and underscores in it and requires each
// to be different.
INSTANTIATE_TEST_SUITE_P(Databases, StudioOnEachDatabase,
                         ::testing::Values(Db::Sqlite, Db::Postgres), [](const auto& info) {
                             return info.param == Db::Sqlite ? "Sqlite" : "Postgres";
                         });

// ---- on SQLite ----------------------------------------------------------------------------

TEST(StudioServer, BadBatchesAreRefusedWithAReasonAndStoreNothing) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    const json good = Event(1, "Replay");
    // Takes a copy of the good event and replaces one field, so each such case has a single fault
    // and a refusal can be put down to that field.
    auto with = [&](const char* key, json value) {
        json e = good;
        e[key] = std::move(value);
        return Batch("inst", {e});
    };
    // Ids run from 1 to 1001, each event good in itself, so the size of the batch is the one thing
    // to refuse.
    std::vector<json> many;
    for (int i = 1; i <= 1001; ++i) {
        many.push_back(Event(i, "Replay"));
    }
    // Each push adds a pair such as ["p0", 0], because bigParams is already an array. The pairs
    // have different names, which leaves their number as the fault.
    json bigParams = json::array();
    for (int i = 0; i < 33; ++i) {
        bigParams.push_back({test::Numbered("p", i), i});
    }
    struct Case {
        const char* what;
        std::string body;
        std::string header;
        int status;
    };
    // An empty header text means that the header is not sent. The cases with a bad install repeat
    // it in the header, so that they fail for the install itself and not because body and header
    // disagree.
    const std::vector<Case> cases = {
        {"not JSON", "{\"events\": [", "inst", 400},
        {"not an object", "[1, 2]", "inst", 400},
        {"no install", json{{"events", json::array({good})}}.dump(), "", 400},
        {"install with a slash", Batch("a/b", {good}), "a/b", 400},
        {"install too long", Batch(std::string(65, 'x'), {good}), std::string(65, 'x'), 400},
        {"body and header disagree", Batch("inst", {good}), "other", 400},
        {"no events", Batch("inst", {}), "inst", 400},
        {"events not a list", json{{"install", "inst"}, {"events", "x"}}.dump(), "inst", 400},
        {"1001 events", Batch("inst", many), "inst", 413},
        {"larger than 1 MiB",
         Batch("inst", {Event(1, "Replay", {{"t", std::string(1100000, 'x')}})}), "inst", 413},
        {"id zero", with("id", 0), "inst", 400},
        {"id negative", with("id", -4), "inst", 400},
        {"id a text", with("id", "1"), "inst", 400},
        {"id fractional", with("id", 1.5), "inst", 400},
        {"name with a space", with("name", "Game Over"), "inst", 400},
        {"name empty", with("name", ""), "inst", 400},
        {"kind missing", Batch("inst", {json{{"id", 1}, {"time", "t"}, {"name", "Replay"}}}),
         "inst", 400},
        {"time too long", with("time", std::string(41, '1')), "inst", 400},
        {"params not pairs", with("params", json::array({1, 2})), "inst", 400},
        {"param value a list", with("params", json::array({json::array({"a", json::array()})})),
         "inst", 400},
        {"33 params", with("params", bigParams), "inst", 400},
        // One bad event spoils its batch: the good one before it is not kept either.
        {"second event bad", Batch("inst", {good, Event(2, "bad name")}), "inst", 400},
    };
    for (const auto& c : cases) {
        httplib::Headers h;
        if (!c.header.empty()) {
            h.emplace("X-Install-Id", c.header);
        }
        auto r = studio.Client().Post("/collect", h, c.body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        // A 413 may be answered without a JSON body, so its text is checked just when it mentions
        // an error. Each other refusal must carry an "error" entry.
        if (r->status != 413 || r->body.find("error") != std::string::npos) {
            EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error"))
                << c.what << ": " << r->body;
        }
    }
    // One server took all the cases, so a single event kept from any of them would show up here.
    EXPECT_TRUE(studio.Export().empty());
}

TEST(StudioServer, FloodsAreAnsweredWithRetryAfterAndStoreNothing) {
    Studio studio;
    // The limits are set low so that a few quick requests reach them: the sixth batch and the
    // fourth configuration request are the first to be refused.
    ASSERT_TRUE(studio.Start("", {"--collect-per-minute", "5", "--config-per-minute", "3"}));
    int accepted = 0, refused = 0;
    std::string retryAfter;
    for (int i = 1; i <= 6; ++i) {
        auto r = studio.Collect("flooder", {Event(i, "Replay")});
        ASSERT_TRUE(r);
        if (r->status == 200) {
            ++accepted;
        } else {
            refused = r->status;
            retryAfter = r->get_header_value("Retry-After");
            break;
        }
    }
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(refused, 429);
    // atoi gives 0 for a missing or unreadable header, so this check also fails when Retry-After
    // was not sent.
    EXPECT_GE(std::atoi(retryAfter.c_str()), 1);
    EXPECT_EQ(studio.Counts().count({"flooder", 6}), 0u);
    // Another install is not held back by the flood.
    auto calm = studio.Collect("calm", {Event(1, "Replay")});
    ASSERT_TRUE(calm);
    EXPECT_EQ(calm->status, 200);

    int config = 0, limited = 0;
    // Cleared so that the value from the refused batch cannot pass the check for the configuration
    // requests below.
    retryAfter.clear();
    for (int i = 0; i < 4; ++i) {
        auto r = studio.Client().Get("/remote-config.json", {{"X-Install-Id", "asker"}});
        ASSERT_TRUE(r);
        if (r->status != 200) {
            limited = r->status;
            retryAfter = r->get_header_value("Retry-After");
            break;
        }
        ++config;
    }
    EXPECT_EQ(config, 3);
    EXPECT_EQ(limited, 429);
    EXPECT_GE(std::atoi(retryAfter.c_str()), 1);
}

TEST(StudioServer, AdminEndpointsRefuseAMissingOrWrongTokenAndChangeNothing) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    // One real event is stored first, so that an export answered without a token would contain
    // "install", the text that the loop below looks for.
    ASSERT_EQ(studio.Collect("inst", {Event(1, "Replay")})->status, 200);
    struct Call {
        const char* method;
        const char* path;
        std::string body;
    };
    const std::vector<Call> calls = {
        {"GET", "/api/stats", ""},
        {"GET", "/api/config", ""},
        {"POST", "/api/config", json{{"values", {{"replay_number", 1}}}}.dump()},
        {"GET", "/api/config/history", ""},
        {"POST", "/api/config/rollback", json{{"version", 1}}.dump()},
        {"POST", "/api/push", json{{"from", "x"}, {"text", "y"}}.dump()},
        {"GET", "/api/pictures", ""},
        {"POST", "/api/pictures?name=a.png", PictureBytes(PictureKind::Png, 4, 4)},
        {"GET", "/export/events?since=0", ""},
    };
    // The near misses matter most: the right token with one character added, its first ten
    // characters alone, and the right token under another scheme. A comparison by prefix in either
    // direction would let one of them through.
    const std::vector<std::pair<const char*, httplib::Headers>> tokens = {
        {"none", {}},
        {"wrong", {{"Authorization", "Bearer " + kToken + "x"}}},
        {"prefix", {{"Authorization", "Bearer " + kToken.substr(0, 10)}}},
        {"not bearer", {{"Authorization", "Basic " + kToken}}},
    };
    // Tries all 9 calls with all 4 headers, 36 requests in total. The POST bodies are well formed,
    // so a call that did get through would leave a trace for the checks at the end.
    for (const auto& call : calls) {
        for (const auto& [label, headers] : tokens) {
            auto c = studio.Client();
            auto r = std::string(call.method) == "GET"
                         ? c.Get(call.path, headers)
                         : c.Post(call.path, headers, call.body, "application/json");
            ASSERT_TRUE(r) << call.path;
            EXPECT_EQ(r->status, 401) << call.method << " " << call.path << " with " << label;
            EXPECT_EQ(r->body.find("\"install\""), std::string::npos) << call.path;
        }
    }
    // The form field works in place of the header, with the right token only.
    auto form = studio.Client().Post("/api/push", "admin_token=wrong&from=x&text=y",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 401);
    auto formOk = studio.Client().Post("/api/config/history", "admin_token=" + kToken,
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(formOk);
    EXPECT_EQ(formOk->status, 404) << "history is read with GET; the token itself was taken";

    // A refused call could still have acted before it answered. Version 1, no message sent and an
    // empty picture list show that none of the POST calls above did.
    const json config = studio.AdminGet("/api/config");
    EXPECT_EQ(config["version"], 1);
    EXPECT_EQ(studio.AdminGet("/api/stats?days=1")["push"]["sent"], 0);
    EXPECT_TRUE(studio.AdminGet("/api/pictures")["pictures"].empty());
}

TEST(StudioServer, ConfigValuesAreCheckedAgainstTheKeyTable) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    struct Case {
        const char* key;
        json value;
        const char* error; // nullptr: taken
    };
    // The cases run in order against one server, so a value that is taken stays until a later one
    // replaces it. Values come as texts and as JSON numbers or booleans, and the limits are tried
    // from both sides, such as 1000 and 1001.
    const std::vector<Case> cases = {
        {"replay_number", "0", nullptr},
        {"replay_number", 1000, nullptr},
        {"replay_number", "1001", "replay_number: must be an integer from 0 to 1000"},
        {"replay_number", "-1", "replay_number: must be an integer from 0 to 1000"},
        {"replay_number", "5x", "replay_number: must be an integer from 0 to 1000"},
        {"replay_number", 2.5, "replay_number: must be an integer from 0 to 1000"},
        {"banner", "2", nullptr},
        {"banner", "3", "banner: must be an integer from 0 to 2"},
        {"turn_off_ad", "true", nullptr},
        {"turn_off_ad", true, nullptr},
        {"turn_off_ad", "TRUE", "turn_off_ad: must be one of true, false"},
        {"ads_network", "nimbus", nullptr},
        {"ads_network", "other", "ads_network: must be one of admob, facebook, nimbus"},
        {"image_big", "promotion/big.png", nullptr},
        {"image_big", "", nullptr},
        {"image_big", "../secret.png",
         "image_big: must be empty or a storage path (the path has an empty, \".\" or \"..\" "
         "part)"},
        {"image_big", "/etc/passwd",
         "image_big: must be empty or a storage path (the path is not relative)"},
        {"imgurl_big", "https://kelvgames.example/other", nullptr},
        {"imgurl_big", "javascript:alert(1)",
         "imgurl_big: must be empty or an http or https address"},
        {"move_level3", "30", nullptr},
        {"move_level0", "30", "move_level0: unknown key"},
        {"no_such_key", "1", "no_such_key: unknown key"},
    };
    for (const auto& c : cases) {
        auto r = studio.AdminPost("/api/config", {{"values", {{c.key, c.value}}}});
        ASSERT_TRUE(r);
        if (c.error) {
            EXPECT_EQ(r->status, 400) << c.key << " = " << c.value;
            EXPECT_EQ(json::parse(r->body)["error"], c.error);
        } else {
            EXPECT_EQ(r->status, 200) << c.key << " = " << c.value << ": " << r->body;
        }
    }
    // Reads back the last value taken for three keys. The boolean true is served as the text
    // "true", the text "30" as the number 30, and image_big is empty because the two bad paths
    // after it were refused.
    const json served = json::parse(studio.Client().Get("/remote-config.json")->body);
    EXPECT_EQ(served["turn_off_ad"], "true");
    EXPECT_EQ(served["move_level3"], 30);
    EXPECT_EQ(served["image_big"], "");
    auto notObject = studio.Client().Post("/api/config", studio.Admin(), "[1]", "application/json");
    ASSERT_TRUE(notObject);
    EXPECT_EQ(notObject->status, 400);
}

TEST(StudioServer, StorageServesFilesInsideItsFolderOnly) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    fs::create_directories(studio.storage() / "promotion");
    std::ofstream(studio.storage() / "promotion" / "a b.txt") << "inside";
    // The secret lies one folder above the storage, exactly where "/storage/../secret.txt" would
    // lead. The link inside the storage points to the same file, to try the way out that has no
    // dots in the path.
    std::ofstream(studio.data.path() / "secret.txt") << "outside";
    fs::create_symlink(studio.data.path() / "secret.txt", studio.storage() / "link.txt");
    auto c = studio.Client();
    auto got = c.Get("/storage/promotion/a%20b.txt");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "inside");
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
    // HEAD must give the length of "inside", 6 bytes, without sending the bytes themselves.
    auto head = c.Head("/storage/promotion/a%20b.txt");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "6");
    EXPECT_TRUE(head->body.empty());
    // 400 is for paths that are malformed in themselves: dot parts, plain or encoded, an empty
    // part, an encoded backslash (%5c) or a control character (%01). 404 is for well-formed paths
    // that lead to no file to serve: the link out of the folder, a missing file and a folder.
    const std::vector<std::pair<std::string, int>> refused = {
        {"/storage/../secret.txt", 400},     {"/storage/promotion/../../secret.txt", 400},
        {"/storage/%2e%2e/secret.txt", 400}, {"/storage/promotion//a%20b.txt", 400},
        {"/storage/promotion%5ca.txt", 400}, {"/storage/a%01.txt", 400},
        {"/storage/link.txt", 404},          {"/storage/promotion/none.png", 404},
        {"/storage/promotion", 404},
    };
    for (const auto& [path, status] : refused) {
        auto r = c.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, status) << path;
        EXPECT_EQ(r->body.find("outside"), std::string::npos) << path;
    }
}

TEST(StudioServer, OnlyTheGamesOwnEndpointsMayBeReadFromAnotherOrigin) {
    // The browser version is served from another origin than the server.
    Studio studio;
    ASSERT_TRUE(studio.Start());
    auto c = studio.Client();
    for (const char* path : {"/remote-config.json", "/collect", "/push", "/push/register",
                             "/storage/promotion/a.png"}) {
        // A browser asks with OPTIONS before it sends a request from another origin with a header
        // of its own, such as X-Install-Id. Unless that header is named in the answer, the browser
        // does not send the real request.
        auto pre = c.Options(path);
        ASSERT_TRUE(pre) << path;
        EXPECT_EQ(pre->status, 204) << path;
        EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "*") << path;
        EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("X-Install-Id"),
                  std::string::npos)
            << path;
    }
    auto config = c.Get("/remote-config.json");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
    EXPECT_EQ(config->get_header_value("Access-Control-Allow-Origin"), "*");
    // Script from another origin can read ETag just when it is exposed, and the game needs it for
    // its next If-None-Match.
    EXPECT_NE(config->get_header_value("Access-Control-Expose-Headers").find("ETag"),
              std::string::npos);
    // Without the allow header a browser keeps the answer from a page of another origin. Both the
    // OPTIONS and the plain GET are checked, since some requests are sent without asking first.
    for (const char* path : {"/api/stats", "/api/config", "/export/events", "/"}) {
        auto pre = c.Options(path);
        ASSERT_TRUE(pre) << path;
        EXPECT_EQ(pre->status, 404) << path;
        EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin")) << path;
        auto got = c.Get(path);
        ASSERT_TRUE(got) << path;
        EXPECT_FALSE(got->has_header("Access-Control-Allow-Origin")) << path;
    }
}

TEST(StudioServer, PicturesAreCheckedAsTheGameChecksThem) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    const std::string png = PictureBytes(PictureKind::Png, 24, 12);
    const std::string jpeg = PictureBytes(PictureKind::Jpeg, 8, 8);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // Content and name are varied separately: a file cut short by 8 bytes, plain text, a JPEG
    // under a .png name, and good PNG bytes under names that must be refused. The last one adds 4
    // MiB of zeros to a good picture, so that it is over the size limit.
    const std::vector<Case> cases = {
        {"big.png", png, 200},
        {"small.jpg", jpeg, 200},
        {"cut.png", png.substr(0, png.size() - 8), 400},
        {"text.png", std::string("not a picture"), 400},
        {"jpeg.png", jpeg, 400},
        {"../up.png", png, 400},
        {".hidden.png", png, 400},
        {"page.html", png, 400},
        {"huge.png", png + std::string((std::size_t{4} << 20), '\0'), 413},
    };
    for (const auto& c : cases) {
        // Slashes in the name are written as %2F, so "../up.png" is sent as "..%2Fup.png" and
        // reaches the server as part of the name parameter. The loop ends because the replacement
        // has no slash in it.
        auto r = studio.Client().Post((std::string("/api/pictures?name=") +
                                       [&] {
                                           std::string n = c.name;
                                           for (auto at = n.find('/'); at != std::string::npos;
                                                at = n.find('/'))
                                               n.replace(at, 1, "%2F");
                                           return n;
                                       }())
                                          .c_str(),
                                      studio.Admin(), c.bytes, "application/octet-stream");
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name << ": " << r->body;
    }
    // Just the two good pictures are listed, and big.png comes first. Uploads appear under
    // promotion/, and the same path must then serve the identical bytes from /storage.
    const json list = studio.AdminGet("/api/pictures");
    ASSERT_EQ(list["pictures"].size(), 2u);
    EXPECT_EQ(
        list["pictures"][0],
        (json{
            {"path", "promotion/big.png"}, {"bytes", png.size()}, {"width", 24}, {"height", 12}}));
    auto served = studio.Client().Get("/storage/promotion/big.png");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, png);
}

TEST(StudioServer, PushMessagesAreCheckedBeforeTheyAreSent) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    struct Case {
        json body;
        int status;
    };
    // The texts hold a line break, a right-to-left override (U+202E) and a line separator
    // (U+2028), which could change how a message is displayed. A token that is not hexadecimal is
    // a bad request, 400, while "abcdef" is well formed but was never registered, so it gets 404.
    const std::vector<Case> cases = {
        {{{"from", "Studio"}, {"text", "line\nbreak"}}, 400},
        {{{"from", "Studio"}, {"text", "bidi \u202e trick"}}, 400},
        {{{"from", "Studio"}, {"text", "sep \u2028 here"}}, 400},
        {{{"from", ""}, {"text", "x"}}, 400},
        {{{"from", std::string(65, 'a')}, {"text", "x"}}, 400},
        {{{"from", "Studio"}, {"text", std::string(1025, 'a')}}, 400},
        {{{"from", "Studio"}}, 400},
        {{{"from", "Studio"}, {"text", "x"}, {"token", "not-hex"}}, 400},
        {{{"from", "Studio"}, {"text", "x"}, {"token", "abcdef"}}, 404},
    };
    for (const auto& c : cases) {
        auto r = studio.AdminPost("/api/push", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body.dump();
    }
    // The body is written by hand because json::dump throws on text that is not valid UTF-8, so
    // AdminPost could not send the single byte 0xff.
    auto invalidUtf8 = studio.Client().Post(
        "/api/push", studio.Admin(), "{\"from\":\"S\",\"text\":\"\xff\"}", "application/json");
    ASSERT_TRUE(invalidUtf8);
    EXPECT_EQ(invalidUtf8->status, 400);
    for (const char* path : {"/push?token=zz&after=0", "/push?after=0", "/push?token=ab&after=x",
                             "/push?token=ab&after=-2"}) {
        auto r = studio.Client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << path;
    }
    auto badRegister = studio.Client().Post(
        "/push/register", json{{"token", "ab"}, {"install", "a b"}}.dump(), "application/json");
    ASSERT_TRUE(badRegister);
    EXPECT_EQ(badRegister->status, 400);
    // Text beyond ASCII must still be accepted, so the checks above cannot simply refuse every
    // byte over 127. The count of 1 afterwards shows that none of the refused messages was
    // recorded as sent.
    auto ok =
        studio.AdminPost("/api/push", {{"from", "Kelv Studio ✓"}, {"text", "Ünïcode is fine"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(studio.AdminGet("/api/stats?days=1")["push"]["sent"], 1);
}

TEST(StudioServer, AdminTokenIsMadeOnceKeptPrivateAndNeverPrinted) {
    // The folder is made outside the loop and the process inside it, so the second run starts on
    // the data folder that the first one left behind.
    TempDir dir{"kbstudio"};
    std::string token;
    for (int run = 0; run < 2; ++run) {
        StudioProcess p;
        // No --admin-token is given, so the server has to make a token and keep it in its data
        // folder.
        ASSERT_TRUE(p.Start({"--data-dir", dir.path().string(), "--port", "0"}));
        const fs::path file = dir.path() / "admin-token";
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string kept;
        std::ifstream(file) >> kept;
        EXPECT_GE(kept.size(), 32u);
        if (run == 1) {
            EXPECT_EQ(kept, token) << "the token stays the same across starts";
        }
        token = kept;
        // The output must name the file where the token is kept, so that the operator can find it,
        // but must not contain the token.
        EXPECT_NE(p.output().find(file.string()), std::string::npos);
        EXPECT_EQ(p.output().find(kept), std::string::npos);
        httplib::Client c("127.0.0.1", p.port());
        auto r = c.Get("/api/config", {{"Authorization", "Bearer " + kept}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
}

TEST(StudioServer, DashboardFilesAreServedFromItsFolderOnly) {
    Studio studio;
    TempDir dash{"kbstudio"};
    std::ofstream(dash.path() / "index.html") << "<!doctype html><title>Studio</title>";
    std::ofstream(dash.path() / "app.js") << "console.log(1)";
    ASSERT_TRUE(studio.Start("", {"--dashboard", dash.path().string()}));
    auto c = studio.Client();
    auto index = c.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto js = c.Get("/dashboard/app.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->body, "console.log(1)");
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // Either 400 or 404 will do here: what counts is that no file is served.
    for (const char* path :
         {"/dashboard/../index.html", "/dashboard/%2e%2e/x", "/dashboard/none.js"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->status == 400 || r->status == 404) << path << " " << r->status;
    }
}

// Eight installs keep posting while the server is killed and started again on the same data. Each
// batch is sent again until it is answered 200, so in the end every event must be there, and
// resending must not have stored any of them twice.
TEST(StudioServer, KillMidLoadLeavesEveryAcknowledgedEventExactlyOnce) {
    Studio studio;
    ASSERT_TRUE(studio.Start());
    // Read before the kill, because the game threads go on posting to this port and the restarted
    // server has to take it over.
    const int port = studio.process().port();
    // Installs post batches one after another and send a batch again until it is answered 200.
    constexpr int kInstalls = 8, kBatches = 30, kBatch = 25;
    std::atomic<int> acknowledged{0}, answeredBatches{0};
    std::vector<std::thread> games;
    for (int g = 0; g < kInstalls; ++g) {
        games.emplace_back([&, g] {
            const std::string install = "kill-" + std::to_string(g);
            for (int b = 0; b < kBatches; ++b) {
                std::vector<json> events;
                for (int k = 1; k <= kBatch; ++k) {
                    // Ids do not overlap between batches: batch 0 has 1 to 25, batch 1 has 26 to
                    // 50. The body is built once outside the retry loop, so a batch sent again
                    // carries the same ids and can be recognised as a repeat.
                    events.push_back(Event(b * kBatch + k, "Replay"));
                }
                const std::string body = Batch(install, events);
                bool answered = false;
                // 2000 attempts with a pause of 20 ms give at least 40 seconds of trying, which
                // leaves time for the restart. A new client each time avoids holding on to a
                // connection that ended with the killed process.
                for (int attempt = 0; attempt < 2000 && !answered; ++attempt) {
                    httplib::Client c("127.0.0.1", port);
                    c.set_connection_timeout(1, 0);
                    auto r =
                        c.Post("/collect", {{"X-Install-Id", install}}, body, "application/json");
                    answered = r && r->status == 200;
                    if (!answered) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
                // Counted as the kill's trigger either way, so the test cannot wait for ever.
                acknowledged.fetch_add(1);
                if (answered) {
                    answeredBatches.fetch_add(1);
                }
            }
        });
    }
    // Killed once a third of the batches are in; started again on the same port and folder.
    for (int i = 0; i < 3000 && acknowledged.load() < kInstalls * kBatches / 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    studio.process().Kill();
    StudioProcess again;
    bool restarted = false;
    // A start that fails is tried again, up to 50 times. Folder "0" is the data folder that
    // Studio::Start gave to the first process, so the new one opens what the killed one left.
    for (int i = 0; i < 50 && !restarted; ++i) {
        restarted = again.Start({"--data-dir", (studio.data.path() / "0").string(), "--port",
                                 std::to_string(port), "--admin-token", kToken, "--storage",
                                 studio.storage().string()});
    }
    // Joined before any ASSERT: a fatal failure returns from the test, and destroying a thread
    // that is still joinable would end the whole program.
    for (auto& t : games) {
        t.join();
    }
    ASSERT_TRUE(restarted);
    ASSERT_EQ(answeredBatches.load(), kInstalls * kBatches) << "every batch was taken in the end";
    // The export is read by hand because the helpers of Studio ask its own process, which has been
    // killed; the running server is the one in again.
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/export/events?since=0", {{"Authorization", "Bearer " + kToken}});
    ASSERT_TRUE(r);
    std::map<std::pair<std::string, std::int64_t>, int> seen;
    std::size_t start = 0, nl;
    while ((nl = r->body.find('\n', start)) != std::string::npos) {
        const json e = json::parse(r->body.substr(start, nl - start));
        ++seen[{e["install"].get<std::string>(), e["id"].get<std::int64_t>()}];
        start = nl + 1;
    }
    // 8 * 30 * 25 = 6000 different events. The size shows that none was lost and the loop below
    // that none was stored twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kInstalls * kBatches * kBatch));
    for (const auto& [key, n] : seen) {
        ASSERT_EQ(n, 1) << key.first << " " << key.second;
    }
}

} // namespace
} // namespace kb::test
