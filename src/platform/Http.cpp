/*
 * Answers requests that cannot be sent: status stays 0 and error carries the reason.
 */
#include "platform/Http.h"

namespace kb {

void NullHttpClient::Get(const std::string& url, Poster post, Completion done) {
    // Calling an empty std::function would throw, so a request missing either one is dropped
    // without an answer.
    if (!post || !done) {
        return;
    }
    HttpResponse r;
    r.error = "no network in this build: " + url;
    post([done = std::move(done), r = std::move(r)] { done(r); });
}

void HttpClient::PostBody(const std::string& url, const std::string&, const std::string&,
                          Poster post, Completion done) {
    if (!post || !done) {
        return;
    }
    HttpResponse r;
    r.error = "this client cannot post: " + url;
    post([done = std::move(done), r = std::move(r)] { done(r); });
}

} // namespace kb
