/*
 * Implements GET on the browser's fetch and turns each outcome into one HttpResponse. Get puts the
 * poster and the completion into a heap object that travels as the fetch's user data; both
 * callbacks end in Finish, which takes that object back, copies the answer out, closes the fetch
 * and posts the completion.
 */
#include "platform/web/FetchHttpClient.h"

#include <emscripten/fetch.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

namespace kb {

namespace {

struct Pending {
    HttpClient::Poster post;
    HttpClient::Completion done;
};

void Finish(emscripten_fetch_t* fetch, bool arrived) {
    // Takes ownership back from Get, so the object is freed when this function ends.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(fetch->userData));
    HttpResponse r;
    r.status = fetch->status;
    if (const std::size_t n = emscripten_fetch_get_response_headers_length(fetch); n > 0) {
        std::string text(n + 1, '\0');
        emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
        if (char** pairs = emscripten_fetch_unpack_response_headers(text.c_str())) {
            // The array alternates names and values and ends with a null pointer. Names are
            // lowercased so that lookups need not care about the server's spelling, and values are
            // trimmed: "Content-Type: text/html" is stored as "content-type" with "text/html". A
            // repeated name keeps its last value.
            for (char** p = pairs; p[0] && p[1]; p += 2) {
                std::string name = p[0];
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                std::string value = p[1];
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                    value.erase(value.begin());
                }
                while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
                    value.pop_back();
                }
                r.headers[name] = value;
            }
            emscripten_fetch_free_unpacked_response_headers(pairs);
        }
    }
    if (fetch->data && fetch->numBytes > 0) {
        r.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
    }
    if (!arrived) {
        // A status of 0 is no answer at all (refused, offline, blocked); an error status keeps
        // the server's page as the body, as the other clients do.
        r.error = fetch->status == 0 ? "no answer from " + std::string(fetch->url)
                                     : "HTTP " + std::to_string(fetch->status);
        if (fetch->status == 0) {
            r.body.clear();
        }
    }
    // Closing frees the fetch with its data and url, so everything needed from it has been copied
    // by now.
    emscripten_fetch_close(fetch);
    auto done = std::move(pending->done);
    // The posted action owns the completion and the response, so it may run long after this object
    // is gone.
    pending->post([done = std::move(done), r = std::move(r)] { done(r); });
}

} // namespace

void FetchHttpClient::Get(const std::string& url, Poster post, Completion done) {
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = 15000;
    attr.userData = new Pending{std::move(post), std::move(done)};
    // The callbacks are plain C function pointers and cannot capture, which is why the state goes
    // through userData.
    attr.onsuccess = [](emscripten_fetch_t* f) { Finish(f, f->status >= 200 && f->status < 300); };
    attr.onerror = [](emscripten_fetch_t* f) { Finish(f, false); };
    // Fetch calls back later, never from inside this call, so the completion cannot run early.
    emscripten_fetch(&attr, url.c_str());
}

} // namespace kb
