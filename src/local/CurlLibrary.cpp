// libcurl is opened when the first transfer needs it, not by the loader at exec: with the ten or
// so libraries it brings (TLS, Kerberos, LDAP, SSH, ...) it is about a third of what the process
// would map and bind before main, while only the backend's worker threads ever use it. The code
// calls libcurl's own API; these definitions stand in for it and forward each call to the
// library once it is open. Where it cannot be opened every transfer fails as a failed start,
// and the game plays on without its network.
#define CURL_DISABLE_TYPECHECK // the type-checking macros would rename the definitions below
#include <curl/curl.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    time_t (*getdate)(const char*, const time_t*) = nullptr;
    bool ok = false;
};

// What curl_global_init was asked for; the real one runs when the library is opened.
std::atomic<long> initFlags{CURL_GLOBAL_DEFAULT};

template <class F> bool Find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const Curl& Lib() {
    // Opened once by whichever thread asks first; the others wait for it here.
    static const Curl curl = [] {
        Curl c;
        void* lib = dlopen(KB_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "kelvblocks: no network: %s\n", dlerror());
            return c;
        }
        // The handle stays open for the process's life: transfers may run until exit.
        c.ok = Find(lib, "curl_global_init", c.globalInit) &&
               Find(lib, "curl_easy_init", c.easyInit) &&
               Find(lib, "curl_easy_setopt", c.easySetopt) &&
               Find(lib, "curl_easy_perform", c.easyPerform) &&
               Find(lib, "curl_easy_getinfo", c.easyGetinfo) &&
               Find(lib, "curl_easy_cleanup", c.easyCleanup) &&
               Find(lib, "curl_easy_strerror", c.easyStrerror) &&
               Find(lib, "curl_slist_append", c.slistAppend) &&
               Find(lib, "curl_slist_free_all", c.slistFreeAll) &&
               Find(lib, "curl_getdate", c.getdate) && c.globalInit(initFlags) == CURLE_OK;
        if (!c.ok) {
            std::fprintf(stderr, "kelvblocks: no network: %s cannot be used\n", KB_CURL_LIBRARY);
        }
        return c;
    }();
    return curl;
}

} // namespace

#if defined(__clang__)
// libcurl's own definitions take the option and the information as these enums before the `...`
// as well; both are int-sized, so va_start finds the value where the caller put it.
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    initFlags = flags;
    return CURLE_OK;
}

CURL* curl_easy_init() {
    const Curl& c = Lib();
    return c.ok ? c.easyInit() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const Curl& c = Lib();
    if (!c.ok) {
        return CURLE_FAILED_INIT;
    }
    // The option's number says the type of its value, as libcurl itself reads it.
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = c.easySetopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = c.easySetopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = c.easySetopt(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = c.easySetopt(curl, option, va_arg(args, curl_off_t));
    } else {
        rc = c.easySetopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
    const Curl& c = Lib();
    return c.ok ? c.easyPerform(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const Curl& c = Lib();
    if (!c.ok) {
        return CURLE_FAILED_INIT;
    }
    // Every kind of information is written through a pointer.
    va_list args;
    va_start(args, info);
    const CURLcode rc = c.easyGetinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

void curl_easy_cleanup(CURL* curl) {
    const Curl& c = Lib();
    if (c.ok) {
        c.easyCleanup(curl);
    }
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& c = Lib();
    return c.ok ? c.easyStrerror(code) : "the network library could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Curl& c = Lib();
    return c.ok ? c.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const Curl& c = Lib();
    if (c.ok) {
        c.slistFreeAll(list);
    }
}

time_t curl_getdate(const char* text, const time_t* unused) {
    const Curl& c = Lib();
    return c.ok ? c.getdate(text, unused) : -1;
}

} // extern "C"
