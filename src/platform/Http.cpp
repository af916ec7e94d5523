#include "platform/Http.h"

namespace kb {

void NullHttpClient::Get(const std::string& url, Poster post, Completion done) {
    if (!post || !done) {
        return;
    }
    HttpResponse r;
    r.error = "no network in this build: " + url;
    post([done = std::move(done), r = std::move(r)] { done(r); });
}

} // namespace kb
