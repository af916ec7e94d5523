/*
 * Carries out HTTP, HTTPS and file requests with libcurl and turns each into an HttpResponse,
 * whose error text is set when the transfer failed. HttpTransfer calls TransferOnce once per hop
 * and decides itself whether a redirect may be followed. The libcurl callbacks of one hop share a
 * Transfer on TransferOnce's stack. CurlHttpClient runs the same function on its worker thread, so
 * a request goes from Enqueue to the worker and its answer through the caller's poster to the
 * completion.
 */
#include "local/CurlHttp.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <mutex>

namespace kb {
namespace {

// It points into TransferOnce's locals, so it has to outlive curl_easy_perform.
struct Transfer {
    HttpResponse* response;
    std::size_t limit;
    bool tooLarge = false;
    const std::atomic<bool>* stop;
};

// Returning fewer bytes than were given makes libcurl fail the transfer, and tooLarge tells that
// apart from other failures. The limit itself is allowed: with a limit of 10, parts of 6 and 4
// bytes are kept, while 6 and 5 end the transfer. This also catches a body whose length was not
// announced.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->response->body.size() + n > t->limit) {
        t->tooLarge = true;
        return 0; // ends the transfer
    }
    t->response->body.append(data, n);
    return n;
}

// libcurl passes one header line at a time without a terminating null, hence the explicit length.
// Names are stored in lower case, so lookups must use lower case, and a repeated name keeps its
// last value.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        t->response->headers.clear(); // a new answer (after a redirect or a 100) starts over
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        return n;
    }
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string{} : value.substr(first, last - first + 1);
    // Once 100 names are held, further lines are ignored, repeats of a held name included, so an
    // answer cannot grow the headers without bound.
    if (t->response->headers.size() < 100) {
        t->response->headers[name] = value;
    }
    return n;
}

// A nonzero result makes libcurl abort, which TransferOnce reports as an ordinary error. libcurl
// calls this while it waits as well, so a stop is noticed even when no data arrives.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->stop && t->stop->load() ? 1 : 0;
}

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request without following redirects; a redirect's target, made absolute, in `location`.
HttpResponse TransferOnce(const HttpRequest& request, const HttpLimits& limits,
                          const std::atomic<bool>* stop, std::string& location) {
    HttpResponse r;
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = "cannot start a transfer";
        return r;
    }
    Transfer t{&r, limits.maxBodyBytes, false, stop};
    const bool isFile = request.url.rfind("file://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Redirects are followed by the caller, which checks where each one leads.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // This covers one hop, connecting included; a request that is redirected gets the full time
    // again for each hop.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    // Without this libcurl may use signals for its timeouts, which does not work with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.method != "HEAD") {
        // A HEAD answer's length is the object's, which no body of this transfer will bring.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.maxBodyBytes));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    // libcurl calls the progress function only when progress is switched on, and the stop flag
    // depends on it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_slist* headers = nullptr;
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so the request must stay unchanged until the transfer
        // ends. The explicit size lets the body contain null bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        if (!request.contentType.empty()) {
            headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
        }
        // An empty Expect line removes the header, so libcurl does not wait for a 100 answer
        // before sending a larger body.
        headers = curl_slist_append(headers, "Expect:");
    }
    for (const std::string& line : request.headers) {
        headers = curl_slist_append(headers, line.c_str());
    }
    if (headers) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* redirect = nullptr;
    // The redirect text belongs to the handle and has to be copied before the cleanup below.
    if (rc == CURLE_OK && !isFile &&
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
        location = redirect;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        // A failed transfer shows neither a status nor the part of the body that had arrived.
        r.status = 0;
        r.body.clear();
        r.error = t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED
                      ? "answer larger than " + std::to_string(limits.maxBodyBytes) + " bytes"
                      : curl_easy_strerror(rc);
        return r;
    }
    // Reading a file gives no HTTP status, so success is reported as 200.
    r.status = isFile ? 200 : static_cast<int>(status);
    return r;
}

constexpr int kMaxRedirects = 3;

} // namespace

HttpResponse HttpTransfer(const HttpRequest& request, const HttpLimits& limits,
                          const std::atomic<bool>* stop) {
    GlobalInitOnce();
    HttpRequest current = request;
    for (int redirects = 0;; ++redirects) {
        std::string location;
        HttpResponse r = TransferOnce(current, limits, stop, location);
        // An HTTP error such as 404 is returned as an answer with no error text, and so is a 3xx
        // without a target, such as 304.
        if (location.empty() || !r.error.empty() || r.status < 300 || r.status > 399) {
            return r;
        }
        if (redirects == kMaxRedirects) {
            r = {};
            r.error =
                "more than " + std::to_string(kMaxRedirects) + " redirects from " + request.url;
            return r;
        }
        // Each target is compared with the address just asked, not with the first one. The
        // request's extra header lines are sent on to the target too.
        if (!RedirectStaysWithServer(current.url, location)) {
            const std::string from = current.url;
            r = {};
            r.error = "redirect from " + from + " to " + location.substr(0, 300) +
                      " refused: it leaves the server asked";
            return r;
        }
        // As browsers do: a POST sent on by 301, 302 or 303 becomes a GET without its body.
        const bool keepMethod = r.status == 307 || r.status == 308;
        if (!keepMethod && current.method == "POST") {
            current.method = "GET";
            current.body.clear();
        }
        // A HEAD stays a HEAD through every redirect, so its answer still comes without a body.
        if (r.status == 303 && current.method != "HEAD") {
            current.method = "GET";
        }
        current.url = location;
    }
}

CurlHttpClient::CurlHttpClient(HttpLimits limits) : limits_(limits) {
    GlobalInitOnce();
}

CurlHttpClient::~CurlHttpClient() {
    worker_.Stop();
}

void CurlHttpClient::Get(const std::string& url, Poster post, Completion done) {
    Enqueue(HttpRequest{url, "GET", {}, {}, {}}, std::move(post), std::move(done));
}

void CurlHttpClient::PostBody(const std::string& url, const std::string& body,
                              const std::string& contentType, Poster post, Completion done) {
    Enqueue(HttpRequest{url, "POST", body, contentType, {}}, std::move(post), std::move(done));
}

// A request without a poster or a completion is dropped unsent, since nobody could receive its
// answer.
void CurlHttpClient::Enqueue(HttpRequest request, Poster post, Completion done) {
    if (!post || !done) {
        return;
    }
    // The job owns its request, and the posted step owns the completion and the answer, so that
    // step does not touch the client and may run after it is gone.
    worker_.Push([this, request = std::move(request), post = std::move(post),
                  done = std::move(done)]() mutable {
        HttpResponse r = HttpTransfer(request, limits_, &worker_.stopping());
        // Handed over as one step with a stop, so a client being destroyed posts nothing more.
        worker_.UnlessStopped(
            [&] { post([done = std::move(done), r = std::move(r)] { done(r); }); });
    });
}

} // namespace kb
