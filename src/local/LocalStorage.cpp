#include "local/LocalStorage.h"

namespace kb {
namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(const std::string& segment) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : segment) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool HasScheme(const std::string& text) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ResolveStorageLocation(const std::string& base, const std::string& location, std::string& url,
                            std::string& why) {
    const bool knownScheme = base.rfind("http://", 0) == 0 || base.rfind("https://", 0) == 0 ||
                             base.rfind("file://", 0) == 0;
    if (!knownScheme) {
        why = base.empty() ? "no storage base address is set"
                           : "the storage base is not an http, https or file address";
        return false;
    }
    if (base.find_first_of("?#") != std::string::npos) {
        why = "the storage base has a query or a fragment";
        return false;
    }
    if (location.empty()) {
        why = "an empty storage location";
        return false;
    }
    if (location.front() == '/' || HasScheme(location)) {
        why = "the storage location is not a relative path";
        return false;
    }
    std::string path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = location.find('/', start);
        const std::string segment =
            location.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") {
            why = "the storage location has an empty, \".\" or \"..\" part";
            return false;
        }
        for (const unsigned char c : segment) {
            if (c < 0x20 || c == 0x7f || c == '\\') {
                why = "the storage location has a control character or a backslash";
                return false;
            }
        }
        if (!path.empty()) {
            path += '/';
        }
        path += PercentEncode(segment);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    url = base;
    if (url.back() != '/') {
        url += '/';
    }
    url += path;
    return true;
}

#ifndef __EMSCRIPTEN__

LocalCloudStorage::LocalCloudStorage(std::string baseUrl, HttpLimits limits)
    : base_(std::move(baseUrl)), limits_(limits) {}

LocalCloudStorage::~LocalCloudStorage() {
    worker_.Stop();
}

void LocalCloudStorage::GetDownloadUrlAsync(const std::string& location, UrlDone done) {
    if (!done) {
        return;
    }
    worker_.Push([this, location, done = std::move(done)] { LookUp(location, done); });
}

void LocalCloudStorage::LookUp(const std::string& location, const UrlDone& done) {
    std::string url, why;
    if (ResolveStorageLocation(base_, location, url, why)) {
        const HttpResponse r =
            HttpTransfer(HttpRequest{url, "HEAD", {}, {}, {}}, limits_, &worker_.stopping());
        if (!r.ok()) {
            why = !r.error.empty() ? r.error : "HTTP " + std::to_string(r.status);
            url.clear();
        }
    }
    if (worker_.stopping()) {
        return;
    }
    done(url, url.empty() ? location + ": " + why : std::string{});
}

#endif

} // namespace kb
