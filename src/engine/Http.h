#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace kb {

// Bounds every transfer is held to: a server that never answers costs at most the total
// time-out, one that sends without end at most the body limit.
struct HttpLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    std::size_t maxBodyBytes = 1 << 20;
};

struct HttpResponse {
    // The HTTP status; 0 when no answer came (no network, refused, timed out).
    int status = 0;
    std::string body;
    // Why no answer came, for the log.
    std::string error;
    // Header names in lower case; the last of repeated headers wins.
    std::map<std::string, std::string> headers;
    bool ok() const { return status >= 200 && status < 300; }
};

// Asynchronous GET. The completion never runs inside Get: the client hands it to `post`, which
// puts it on the main thread's queue (World::HttpGet does that), so the game sees the answer in
// a frame like any other event.
class HttpClient {
  public:
    using Completion = std::function<void(const HttpResponse&)>;
    using Poster = std::function<void(std::function<void()>)>;
    virtual ~HttpClient() = default;
    virtual void Get(const std::string& url, Poster post, Completion done) = 0;
    // Asynchronous POST of a body, answered the same way. A client without it fails the request.
    virtual void PostBody(const std::string& url, const std::string& body,
                          const std::string& contentType, Poster post, Completion done);
};

// Whether a redirect from `from` to `to` may be followed: only to the same scheme, host and
// port, or from http to https on the same host. Anything else would let an answer send the next
// request (and what it carries) to a server nobody configured.
bool RedirectStaysWithServer(const std::string& from, const std::string& to);

// No network: every request fails, through the same queue a real answer would take.
class NullHttpClient : public HttpClient {
  public:
    void Get(const std::string& url, Poster post, Completion done) override;
};

} // namespace kb
