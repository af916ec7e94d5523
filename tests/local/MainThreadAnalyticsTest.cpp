// Analytics kept and posted on the main thread, as a browser page keeps them: through the
// backend's own step, a real HTTP client and a collector on 127.0.0.1.
#include "engine/Clock.h"
#include "local/CurlHttp.h"
#include "local/LocalBackend.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include <optional>

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kb::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class MainThreadAnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kbmta");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        collector_.server().Post("/collect",
                                 [this](const httplib::Request& req, httplib::Response& res) {
                                     {
                                         std::lock_guard<std::mutex> lock(mutex_);
                                         ++posts_;
                                     }
                                     std::this_thread::sleep_for(delay_.load());
                                     std::lock_guard<std::mutex> lock(mutex_);
                                     if (down_) {
                                         res.status = 503;
                                         return;
                                     }
                                     types_.push_back(req.get_header_value("Content-Type"));
                                     batches_.push_back(json::parse(req.body));
                                     res.status = 200;
                                 });
        ASSERT_TRUE(collector_.Start());
    }
    void TearDown() override {
        backend_.reset();
        temp_.reset();
    }
    void Make() {
        LocalBackendConfig c;
        c.analyticsDatabase = path();
        c.collectorUrl = collector_.Url("/collect");
        c.collectorRetrySeconds = 0.1;
        c.http = &http_;
        c.analyticsOnMainThread = true;
        c.analyticsCommitted = [this] {
            ++commits_;
            // What is handed on to be kept is the one file: no log is left beside it.
            std::error_code ec;
            const auto log = std::filesystem::file_size(path() + "-wal", ec);
            logLeft_ = logLeft_ || (!ec && log > 0);
        };
        backend_ = std::make_unique<LocalBackend>(c, clock_);
        analytics().SetCollectionEnabled(true);
    }
    sdk::Analytics& analytics() { return *backend_->services().analytics; }
    std::string path() const { return dir_ + "/analytics.sqlite3"; }
    // Frames until `done`, at most two seconds.
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            backend_->Step();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    std::vector<LocalAnalytics::Row> Rows() {
        std::vector<LocalAnalytics::Row> rows;
        std::string error;
        EXPECT_TRUE(LocalAnalytics::ReadAll(path(), rows, error)) << error;
        return rows;
    }
    // Ids of the events the collector accepted, in the order they came.
    std::vector<std::int64_t> AcceptedIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::int64_t> ids;
        for (const json& b : batches_) {
            for (const json& e : b["events"]) {
                ids.push_back(e["id"]);
            }
        }
        return ids;
    }
    int posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    SystemClock clock_;
    CurlHttpClient http_;
    LoopbackServer collector_;
    std::mutex mutex_;
    std::vector<json> batches_;
    std::vector<std::string> types_;
    int posts_ = 0;
    std::atomic<bool> down_{false};
    std::atomic<std::chrono::milliseconds> delay_{0ms};
    int commits_ = 0;
    bool logLeft_ = false;
    std::unique_ptr<LocalBackend> backend_;
};

TEST_F(MainThreadAnalyticsTest, WrittenAtOncePostedFromTheStepAndSentOnlyAfterA2xx) {
    Make();
    const int before = commits_;
    analytics().LogEvent("Pause");
    analytics().LogEvent("Game_Over", {{"Score", sdk::ParameterValue(std::int64_t{120})}});
    // Kept before any frame runs: a page may be closed right after a pause.
    EXPECT_GE(commits_, before + 2) << "each change to the file is handed on to be kept";
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].sent);
    EXPECT_EQ(posts(), 0) << "posted before a frame's step";

    // One frame's records go out as one batch.
    ASSERT_TRUE(StepUntil([&] { return Rows().back().sent; }));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ASSERT_EQ(batches_.size(), 1u);
        EXPECT_EQ(types_[0], "application/json");
        const json& e = batches_[0]["events"];
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[1]["name"], "Game_Over");
        EXPECT_EQ(e[1]["kind"], "event");
        EXPECT_EQ(e[1]["params"], json::parse(R"([["Score",120]])"));
    }

    // The collector fails: the record is kept unsent and tried again after the retry time.
    down_ = true;
    analytics().LogEvent("Home");
    ASSERT_TRUE(StepUntil([&] { return posts() >= 3; })) << "a failed post was never retried";
    rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[2].sent) << "marked sent without a 2xx answer";
    down_ = false;
    ASSERT_TRUE(StepUntil([&] { return Rows()[2].sent; })) << "the kept record was never sent";
    EXPECT_EQ(AcceptedIds(), (std::vector<std::int64_t>{rows[0].id, rows[1].id, rows[2].id}))
        << "each record is accepted once, in order";

    // A new run on the same file goes on with the next id and sends nothing twice.
    backend_.reset();
    Make();
    analytics().LogEvent("Replay");
    ASSERT_TRUE(StepUntil([&] { return Rows().size() == 4 && Rows()[3].sent; }));
    EXPECT_EQ(AcceptedIds().size(), 4u);
    EXPECT_GT(AcceptedIds().back(), rows[2].id);
    EXPECT_FALSE(logLeft_) << "a write-ahead log was left beside the file when it was handed on";
}

TEST_F(MainThreadAnalyticsTest, AnAnswerAfterTheBackendIsGoneIsDropped) {
    delay_ = 300ms;
    Make();
    analytics().LogEvent("Pause");
    ASSERT_TRUE(StepUntil([&] { return posts() == 1; }));
    // The client outlives the backend (a page's fetch client does); its answer must find no
    // analytics to mark.
    backend_.reset();
    http_.WaitIdle(2s);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].sent);
}

} // namespace
} // namespace kb::test
