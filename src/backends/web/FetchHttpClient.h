#pragma once
#include "engine/Http.h"

namespace kb {

// The engine's HTTP client in a browser: each request is the browser's own fetch, loaded into
// memory, held to the limits' total time-out and body size (a browser has no separate connect
// time-out). The browser answers between frames on the main thread; the answer still goes
// through the poster, so the game sees it in a frame's queue step as with any other client.
class FetchHttpClient : public HttpClient {
  public:
    explicit FetchHttpClient(HttpLimits limits = {}) : limits_(limits) {}
    void Get(const std::string& url, Poster post, Completion done) override;
    void PostBody(const std::string& url, const std::string& body, const std::string& contentType,
                  Poster post, Completion done) override;
    const HttpLimits& limits() const { return limits_; }

  private:
    void Send(const char* method, const std::string& url, std::string body, std::string contentType,
              Poster post, Completion done);

    HttpLimits limits_;
};

} // namespace kb
