/*
 * Checks the HTTP client against servers on the loopback address, in two ways. HttpTransfer is
 * called directly where a single blocking transfer is the point: time and size bounds, schemes and
 * redirects. CurlHttpClient is driven through Queue, which holds each posted answer until the test
 * runs it, so a test can tell an answer that was posted from one that ran too early. In both cases
 * a transfer that fails or is refused shows as status 0 with the reason in error, while any real
 * HTTP answer keeps its own status, a 404 included.
 */
#include "local/CurlHttp.h"
#include "support/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace kb::test {
namespace {

using namespace std::chrono_literals;

// A main-thread queue stand-in: what the client posts is kept until the test runs it.
struct Queue {
    // Guards items, as answers are posted from the client's worker while the test waits, counts or
    // empties the queue.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::function<void()>> items;
    // The function handed out holds a pointer to this queue, so the queue must still be alive
    // whenever a client posts through it.
    HttpClient::Poster poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(m);
            items.push_back(std::move(fn));
            cv.notify_all();
        };
    }
    // Waits until at least n callbacks are queued and gives false if the limit passes first. It
    // counts only those not yet run, since RunAll empties the list.
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, limit, [&] { return items.size() >= n; });
    }
    // Takes the whole list under the lock but runs it after letting go, so a callback may post
    // again without locking up the test. What it posts waits for the next RunAll.
    void RunAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(m);
            now.swap(items);
        }
        for (auto& f : now) {
            f();
        }
    }
};

// Three requests are sent and the answers are looked at in three places: right after the calls,
// once they are queued, and after RunAll. Only the last may find any, and in the order the
// requests were made.
TEST(CurlHttp, AnswersReachTheGameOnlyThroughThePoster) {
    LoopbackServer s;
    s.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"a":1})", "application/json");
    });
    s.server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "7");
    });
    ASSERT_TRUE(s.Start());
    CurlHttpClient client;
    Queue q;
    // Needs no lock, because keep runs only inside RunAll, on the test's own thread.
    std::vector<HttpResponse> got;
    auto keep = [&](const HttpResponse& r) { got.push_back(r); };
    client.Get(s.Url("/ok"), q.poster(), keep);
    client.Get(s.Url("/busy"), q.poster(), keep);
    client.Get(s.Url("/missing"), q.poster(), keep);
    EXPECT_TRUE(got.empty()) << "an answer ran inside the call";
    ASSERT_TRUE(q.WaitFor(3));
    EXPECT_TRUE(got.empty()) << "an answer ran on the worker, not through the queue";
    q.RunAll();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].body, R"({"a":1})");
    EXPECT_TRUE(got[0].ok());
    EXPECT_EQ(got[1].status, 429);
    // The server sent the name as "Retry-After"; the client's answer is asked for it in lower
    // case.
    EXPECT_EQ(got[1].headers["retry-after"], "7");
    // No handler is registered for this path, so the server itself answers 404. That is still an
    // answer with a status, but not one that ok() accepts.
    EXPECT_EQ(got[2].status, 404);
    EXPECT_FALSE(got[2].ok());
}

TEST(CurlHttp, HangingAndEndlessServersCostOnlyTheirBounds) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    HttpLimits limits;
    // Small bounds keep the test quick: 300 ms for a server that never answers, and 1000 bytes,
    // which both bodies below go over.
    limits.totalTimeoutMs = 300;
    limits.maxBodyBytes = 1000;
    // The server took the connection and never answers: only the total bound ends the transfer.
    const HttpResponse hung = HttpTransfer(HttpRequest::Get(silent.Url()), limits);
    EXPECT_EQ(hung.status, 0);
    // The text is libcurl's own for a time-out, which tells this ending apart from a refused or
    // broken connection.
    EXPECT_EQ(hung.error, "Timeout was reached") << "ended by the total time-out";
    EXPECT_GE(silent.accepted(), 1);

    LoopbackServer big;
    big.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // The content's length is known here and announced as 5000, so the limit can be seen to be
        // passed before the body is read.
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    big.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // No length announced: the limit must hold while the body streams in.
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            const std::string part(512, 'y');
            // Eight parts of 512 make 4096 bytes. The limit of 1000 is already passed with the
            // second part, at 1024.
            for (int i = 0; i < 8; ++i) {
                sink.write(part.data(), part.size());
            }
            sink.done();
            return true;
        });
    });
    ASSERT_TRUE(big.Start());
    for (const char* path : {"/big", "/chunked"}) {
        const HttpResponse r = HttpTransfer(HttpRequest::Get(big.Url(path)), limits);
        EXPECT_EQ(r.status, 0) << path;
        // What had arrived before the limit is dropped, so a caller can't take a cut-off body for
        // a whole one.
        EXPECT_TRUE(r.body.empty()) << path;
        EXPECT_NE(r.error.find("larger than 1000"), std::string::npos) << path << ": " << r.error;
    }
}

TEST(CurlHttp, FilesAreReadAndOtherSchemesRefused) {
    const auto dir = std::filesystem::temp_directory_path() / "kb-curl-file";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "c.json") << R"({"k":"v"})";
    const HttpResponse file =
        HttpTransfer(HttpRequest::Get("file://" + (dir / "c.json").string()), {});
    // A file has no HTTP status, so one that was read is reported as 200 and callers can treat it
    // like a good answer. One that is missing gives status 0 and an error.
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, R"({"k":"v"})");
    const HttpResponse missing =
        HttpTransfer(HttpRequest::Get("file://" + (dir / "none.json").string()), {});
    EXPECT_EQ(missing.status, 0);
    EXPECT_FALSE(missing.error.empty());
    for (const char* url :
         {"dict://127.0.0.1:9/x", "ftp://127.0.0.1:9/x", "gopher://127.0.0.1:9/"}) {
        const HttpResponse r = HttpTransfer(HttpRequest::Get(url), {});
        EXPECT_EQ(r.status, 0) << url;
        // Refused before any connection is tried, not merely unanswered.
        EXPECT_NE(r.error.find("protocol"), std::string::npos) << url << ": " << r.error;
    }
    std::filesystem::remove_all(dir);
}

// One server is asked and its redirects point back to itself, to another server, to a file or in a
// circle. Following is allowed only for the first kind, and the other server counts its requests
// to prove that none slipped through.
TEST(CurlHttp, RedirectsStayWithTheServerAsked) {
    LoopbackServer other;
    std::atomic<int> otherHits{0};
    auto count = [&otherHits](const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content("elsewhere", "text/plain");
    };
    other.server().Get("/final", count);
    other.server().Post("/final", count);
    ASSERT_TRUE(other.Start());
    LoopbackServer asked;
    // Registers one answer for both GET and POST; httplib serves HEAD from the GET handlers too.
    // The status and target are copied into the handler, since it is called long after this
    // function has returned.
    const auto redirect = [&asked](const std::string& path, int status, std::string to) {
        auto go = [status, to](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", to);
        };
        asked.server().Get(path, go);
        asked.server().Post(path, go);
    };
    asked.server().Get("/final", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("here", "text/plain");
    });
    asked.server().Post("/final", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("posted " + req.body, "text/plain");
    });
    ASSERT_TRUE(asked.Start());
    // The port is known only once the server runs, which is why the redirects that name it are
    // registered after Start.
    const std::string port = std::to_string(asked.port());
    redirect("/relative", 302, "/final");
    redirect("/absolute", 301, "http://127.0.0.1:" + port + "/final");
    // A 307 keeps the method and the body, so the final answer must read "posted b". A client that
    // turned the request into a GET would get "here".
    redirect("/keep-post", 307, "/final");
    redirect("/other-port", 302, other.Url("/final"));
    // The same machine and port under another name still counts as another server.
    redirect("/other-name", 302, "http://localhost:" + port + "/final");
    redirect("/file", 302, "file:///etc/hostname");
    redirect("/loop", 302, "/loop");
    struct Case {
        const char* path;
        const char* method;
        int status;       // 0: refused
        std::string body; // or what the refusal says
    };
    for (const Case& c :
         {Case{"/relative", "GET", 200, "here"}, Case{"/absolute", "GET", 200, "here"},
          Case{"/absolute", "HEAD", 200, ""}, Case{"/keep-post", "POST", 200, "posted b"},
          Case{"/other-port", "GET", 0, other.Url("/final")},
          Case{"/other-port", "HEAD", 0, other.Url("/final")},
          Case{"/other-port", "POST", 0, other.Url("/final")},
          Case{"/other-name", "GET", 0, "http://localhost:" + port + "/final"},
          Case{"/file", "GET", 0, "file:///"}, Case{"/loop", "GET", 0, "more than 3 redirects"}}) {
        HttpRequest request{asked.Url(c.path), c.method, "b", "text/plain", {}};
        const HttpResponse r = HttpTransfer(request, {});
        const std::string what = std::string(c.method) + " " + c.path;
        EXPECT_EQ(r.status, c.status) << what << ": " << r.error;
        if (c.status != 0) {
            EXPECT_EQ(r.body, c.body) << what;
            EXPECT_EQ(r.error, "") << what;
        } else {
            // A refused redirect hands over neither the body nor the status of the redirecting
            // answer, and its error names the target. Messages that open with "redirect from "
            // must name the address first asked as well.
            EXPECT_EQ(r.body, "") << what;
            EXPECT_NE(r.error.find(c.body), std::string::npos) << what << ": " << r.error;
            if (r.error.rfind("redirect from ", 0) == 0) {
                EXPECT_NE(r.error.find(asked.Url(c.path)), std::string::npos) << r.error;
            }
        }
    }
    EXPECT_EQ(otherHits, 0) << "a request reached a server nobody asked";
}

// Tries the rule alone, without a network. Scheme, host and port must match, with upper and lower
// case alike and port 80 implied for http. The one permitted change is from http to https on the
// same host, where the port may change too, as from 8080 to 8443.
TEST(CurlHttp, ARedirectMayOnlyKeepItsServerOrMoveToHttps) {
    struct Case {
        const char* from;
        const char* to;
        bool follows;
    };
    // Several refused targets merely contain the right name: as the front of a longer host, as the
    // user part before an @, or in the query. The bracketed addresses check that colons inside an
    // IPv6 host aren't taken for the port, and 99999999 is beyond the highest port, 65535.
    for (const Case& c : {
             Case{"http://a.example/x", "http://a.example:80/y", true},
             Case{"http://a.example/x", "HTTP://A.EXAMPLE/y", true},
             Case{"http://a.example/x", "https://a.example/y", true},
             Case{"http://a.example:8080/x", "https://a.example:8443/y", true},
             Case{"https://a.example/x", "http://a.example/y", false},
             Case{"https://a.example/x", "https://a.example:444/y", false},
             Case{"http://a.example/x", "http://b.example/y", false},
             Case{"http://a.example/x", "http://a.example.b.example/y", false},
             Case{"http://a.example/x", "http://a.example@b.example/y", false},
             Case{"http://a.example/x", "http://b.example/?a.example", false},
             Case{"http://[::1]:8080/x", "http://[::1]:8080/y", true},
             Case{"http://[::1]:8080/x", "http://[::1]:8081/y", false},
             Case{"http://a.example/x", "file:///etc/passwd", false},
             Case{"http://a.example/x", "ftp://a.example/y", false},
             Case{"http://a.example/x", "http://a.example:99999999/y", false},
         }) {
        EXPECT_EQ(RedirectStaysWithServer(c.from, c.to), c.follows) << c.from << " -> " << c.to;
    }
}

TEST(CurlHttp, PostCarriesItsBodyAndType) {
    LoopbackServer s;
    // Written by the handler on the server's thread and read only after WaitFor has seen the
    // answer, which can't arrive before the handler is done.
    std::string body, type;
    s.server().Post("/in", [&](const httplib::Request& req, httplib::Response& res) {
        body = req.body;
        type = req.get_header_value("Content-Type");
        res.status = 204;
    });
    ASSERT_TRUE(s.Start());
    CurlHttpClient client;
    Queue q;
    // No answer has this status, so a callback that never ran can't pass for a result.
    int status = -1;
    client.PostBody(s.Url("/in"), R"({"events":[]})", "application/json", q.poster(),
                    [&](const HttpResponse& r) { status = r.status; });
    ASSERT_TRUE(q.WaitFor(1));
    q.RunAll();
    EXPECT_EQ(status, 204);
    EXPECT_EQ(body, R"({"events":[]})");
    EXPECT_EQ(type, "application/json");
}

// Destroying the client must end a transfer in progress, drop what is left and post nothing, even
// though the server never answers.
TEST(CurlHttp, AClientThatGoesAnswersNothingMore) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    Queue q;
    // Bounds no test outlives: only the client's going can end the transfer in progress.
    HttpLimits endless;
    // An hour in milliseconds, far beyond the 60 seconds allowed below, so a time-out can't be
    // what ends the transfer.
    endless.connectTimeoutMs = endless.totalTimeoutMs = 3'600'000;
    auto client = std::make_unique<CurlHttpClient>(endless);
    client->Get(silent.Url(), q.poster(), [](const HttpResponse&) {});
    client->Get(silent.Url(), q.poster(), [](const HttpResponse&) {});
    // Waits up to ten seconds for the connection. Destroying the client before it is made would
    // test only requests that had not begun.
    for (int i = 0; i < 1000 && silent.accepted() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(silent.accepted(), 1) << "the first transfer never reached the server";
    // Destroyed on another thread so that the test can put a time limit on the destructor.
    auto gone = std::async(std::launch::async, [&client] { client.reset(); });
    ASSERT_EQ(gone.wait_for(60s), std::future_status::ready)
        << "the transfer in progress was not ended";
    // The worker is joined: whatever it could still have posted would be in the queue now.
    std::lock_guard<std::mutex> lock(q.m);
    EXPECT_TRUE(q.items.empty()) << "an answer came from a client that was gone";
}

} // namespace
} // namespace kb::test
