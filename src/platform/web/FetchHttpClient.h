#pragma once
#include "platform/Http.h"

namespace kb {

// The engine's HTTP client in a browser: each GET is the browser's own fetch, loaded into memory.
// The browser answers between frames on the main thread; the answer still goes through the
// poster, so the game sees it in a frame's queue step as with any other client.
class FetchHttpClient : public HttpClient {
  public:
    void Get(const std::string& url, Poster post, Completion done) override;
};

} // namespace kb
