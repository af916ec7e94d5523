#pragma once
#include "engine/Http.h"
#include "local/WorkerQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kb {

struct HttpRequest {
    std::string url;
    std::string method = "GET"; // "POST", or "HEAD" (the answer without its body)
    std::string body;
    std::string contentType;
    // Further header lines ("Name: value"), from the program itself, never from an answer.
    std::vector<std::string> headers;
    static HttpRequest Get(std::string url) { return {std::move(url), "GET", {}, {}, {}}; }
};

// One blocking transfer with libcurl, for worker threads only. http, https and file addresses
// (a file read counts as status 200); redirects only to the same server (or from http to https
// on the same host), at most three. `stop` set from
// another thread ends the transfer early as an error.
HttpResponse HttpTransfer(const HttpRequest& request, const HttpLimits& limits,
                          const std::atomic<bool>* stop = nullptr);

// The engine's HTTP client on libcurl: requests run one after another on a worker thread of its
// own, and each answer is handed to the request's poster. Destroying the client ends the
// transfer in progress and drops the requests not yet started, so no answer arrives after it.
class CurlHttpClient : public HttpClient {
  public:
    explicit CurlHttpClient(HttpLimits limits = {});
    ~CurlHttpClient() override;
    void Get(const std::string& url, Poster post, Completion done) override;
    void PostBody(const std::string& url, const std::string& body, const std::string& contentType,
                  Poster post, Completion done) override;

    // Blocks until every request made so far has been answered (posted), at most `limit`. A
    // scripted session calls it before each frame, so an answer lands in the frame after its
    // request however fast the frames run.
    void WaitIdle(std::chrono::milliseconds limit) { worker_.WaitIdle(limit); }
    // Requests made and not answered yet.
    std::size_t InFlight() { return worker_.InFlight(); }

  private:
    void Enqueue(HttpRequest request, Poster post, Completion done);

    HttpLimits limits_;
    WorkerQueue worker_; // last: it stops before the members its jobs read
};

} // namespace kb
