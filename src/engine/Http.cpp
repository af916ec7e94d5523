/*
 * Compares the origins of two addresses to decide whether a redirect may be followed, and supplies
 * the failure answers of clients that cannot send a request. Those failures carry status 0 and an
 * error text, and go through the caller's poster as a real answer would. Without a poster or a
 * completion, the request is dropped silently.
 */
#include "engine/Http.h"

#include <algorithm>
#include <cctype>

namespace kb {

namespace {

// Where an address points: scheme, host and port, lower case, the port filled in.
struct Origin {
    std::string scheme, host;
    int port = 0;
    bool ok = false;
};

Origin OriginOf(const std::string& url) {
    Origin o;
    const auto sep = url.find("://");
    if (sep == std::string::npos) {
        return o;
    }
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return t;
    };
    o.scheme = lower(url.substr(0, sep));
    // Without a path, query or fragment the search gives npos; the count is then huge and substr
    // stops at the end of the address.
    std::string authority = url.substr(sep + 3, url.find_first_of("/?#", sep + 3) - (sep + 3));
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    const auto close = authority.rfind(']');
    const auto colon = authority.rfind(':');
    std::string port;
    // Only a colon after the closing bracket starts a port: "[::1]:8080" splits into "[::1]" and
    // 8080, while "[::1]" keeps its colons.
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        port = authority.substr(colon + 1);
        authority.erase(colon);
    }
    o.host = lower(authority);
    if (port.empty()) {
        o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
    } else if (port.size() <= 5 &&
               std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // At most five digits get here, so stoi can neither throw nor overflow.
        o.port = std::stoi(port);
    } else {
        return o;
    }
    o.ok = !o.host.empty() && (o.scheme == "http" || o.scheme == "https");
    return o;
}

} // namespace

bool RedirectStaysWithServer(const std::string& from, const std::string& to) {
    const Origin a = OriginOf(from), b = OriginOf(to);
    if (!a.ok || !b.ok || a.host != b.host) {
        return false;
    }
    if (a.scheme == b.scheme) {
        return a.port == b.port;
    }
    // Ports are not compared for an upgrade, since the defaults already differ (80 and 443). A
    // step down from https is refused.
    return a.scheme == "http" && b.scheme == "https";
}

void NullHttpClient::Get(const std::string& url, Poster post, Completion done) {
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
