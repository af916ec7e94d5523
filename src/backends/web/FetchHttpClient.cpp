#include "backends/web/FetchHttpClient.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

// Where the browser's request ended after the redirects it followed on its own (a page cannot
// stop it following them, only refuse what comes back); empty when unknown.
// JavaScript inside: the formatter would break its operators.
// clang-format off
EM_JS(char*, kb_fetch_final_url, (unsigned id), {
    var xhr = typeof Fetch !== "undefined" && Fetch.xhrs ? Fetch.xhrs[id - 1] : null;
    return stringToNewUTF8(xhr && xhr.responseURL ? xhr.responseURL : "");
});
// clang-format on
// An address as the page resolves it (a relative one against the page's own).
// JavaScript inside: the formatter would break its operators.
// clang-format off
EM_JS(char*, kb_fetch_absolute_url, (const char* url), {
    var text = UTF8ToString(url);
    try {
        return stringToNewUTF8(new URL(text, document.baseURI).href);
    } catch (e) {
        return stringToNewUTF8(text);
    }
});
// clang-format on

namespace kb {

namespace {

struct Pending {
    HttpClient::Poster post;
    HttpClient::Completion done;
    HttpLimits limits;
    double startMs = 0;
    // What the request sends; kept until it is answered.
    std::string body, contentType;
    const char* headers[3] = {nullptr, nullptr, nullptr};
};

void Finish(emscripten_fetch_t* fetch, bool arrived) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(fetch->userData));
    HttpResponse r;
    r.status = fetch->status;
    if (const std::size_t n = emscripten_fetch_get_response_headers_length(fetch); n > 0) {
        std::string text(n + 1, '\0');
        emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
        if (char** pairs = emscripten_fetch_unpack_response_headers(text.c_str())) {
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
    std::string finalUrl, askedUrl = fetch->url;
    if (char* url = kb_fetch_final_url(fetch->id)) {
        finalUrl = url;
        std::free(url);
    }
    if (char* url = kb_fetch_absolute_url(fetch->url)) {
        askedUrl = url;
        std::free(url);
    }
    if (!finalUrl.empty() && finalUrl != askedUrl && !RedirectStaysWithServer(askedUrl, finalUrl)) {
        r.status = 0;
        r.body.clear();
        r.headers.clear();
        r.error = "redirect from " + askedUrl + " to " + finalUrl.substr(0, 300) +
                  " refused: it leaves the server asked";
    } else if (r.body.size() > pending->limits.maxBodyBytes) {
        // The browser has it in memory already; the game still takes no more than it would
        // from any other client.
        r.status = 0;
        r.body.clear();
        r.headers.clear();
        r.error = "answer larger than " + std::to_string(pending->limits.maxBodyBytes) + " bytes";
    } else if (!arrived) {
        // A status of 0 is no answer at all (refused, offline, blocked, timed out); an error
        // status keeps the server's page as the body, as the other clients do.
        const double waited = emscripten_get_now() - pending->startMs;
        r.error = fetch->status != 0 ? "HTTP " + std::to_string(fetch->status)
                  : waited + 50 >= static_cast<double>(pending->limits.totalTimeoutMs)
                      ? "no answer from " + std::string(fetch->url) + " within " +
                            std::to_string(pending->limits.totalTimeoutMs) + " ms"
                      : "no answer from " + std::string(fetch->url);
        if (fetch->status == 0) {
            r.body.clear();
        }
    }
    emscripten_fetch_close(fetch);
    auto done = std::move(pending->done);
    pending->post([done = std::move(done), r = std::move(r)] { done(r); });
}

} // namespace

void FetchHttpClient::Get(const std::string& url, Poster post, Completion done) {
    Send("GET", url, {}, {}, std::move(post), std::move(done));
}

void FetchHttpClient::PostBody(const std::string& url, const std::string& body,
                               const std::string& contentType, Poster post, Completion done) {
    Send("POST", url, body, contentType, std::move(post), std::move(done));
}

void FetchHttpClient::Send(const char* method, const std::string& url, std::string body,
                           std::string contentType, Poster post, Completion done) {
    if (!post || !done) {
        return;
    }
    auto pending = std::make_unique<Pending>();
    pending->post = std::move(post);
    pending->done = std::move(done);
    pending->limits = limits_;
    pending->startMs = emscripten_get_now();
    pending->body = std::move(body);
    pending->contentType = std::move(contentType);
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, method);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(1L, limits_.totalTimeoutMs));
    if (!pending->contentType.empty()) {
        pending->headers[0] = "Content-Type";
        pending->headers[1] = pending->contentType.c_str();
        attr.requestHeaders = pending->headers;
    }
    if (!pending->body.empty()) {
        attr.requestData = pending->body.data();
        attr.requestDataSize = pending->body.size();
    }
    attr.onsuccess = [](emscripten_fetch_t* f) { Finish(f, f->status >= 200 && f->status < 300); };
    attr.onerror = [](emscripten_fetch_t* f) { Finish(f, false); };
    attr.userData = pending.release();
    // Fetch calls back later, never from inside this call, so the completion cannot run early.
    emscripten_fetch(&attr, url.c_str());
}

} // namespace kb
