// kelvblocks-server: the studio's end of the game's services.
#include "Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: kelvblocks-server [--data-dir DIR] [--database postgresql://...] [--host ADDRESS]\n"
        "                         [--port N (0 = any free)] [--admin-token TOKEN] [--storage DIR]\n"
        "                         [--dashboard DIR] [--content DIR] [--long-poll-seconds N]\n"
        "                         [--config-per-minute N] [--collect-per-minute N] [--threads "
        "N]\n");
}

// Takes `text` only when strtol used all of it and the value lies in min..max; otherwise `out`
// keeps its default. For a port (0..65535), "80x" stops at the x, "" is caught by the first test
// and "70000" is out of range. A number too big for long comes back as long's limit, so it is
// refused too.
bool Number(const char* text, int min, int max, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < min || v > max) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

} // namespace

// Exits with 2 for a bad command line, 1 when the server cannot be made or cannot serve, and 0
// after help or an orderly stop.
int main(int argc, char** argv) {
    kbs::ServerOptions o;
    o.dashboardDir = KB_SERVER_DASHBOARD_DIR;
    o.contentDir = KB_SERVER_CONTENT_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        // The next argument is taken as the value whatever it looks like: `--host --port` sets the
        // host to "--port".
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--data-dir")
            o.dataDir = v;
        else if (a == "--database")
            o.database = v;
        else if (a == "--host")
            o.host = v;
        else if (a == "--port")
            ok = Number(v, 0, 65535, o.port);
        else if (a == "--admin-token")
            o.adminToken = v;
        else if (a == "--storage")
            o.storageDir = v;
        else if (a == "--dashboard")
            o.dashboardDir = v;
        else if (a == "--content")
            o.contentDir = v;
        else if (a == "--long-poll-seconds")
            ok = Number(v, 1, 300, o.longPollSeconds);
        else if (a == "--config-per-minute")
            ok = Number(v, 1, 1000000, o.configPerMinute);
        else if (a == "--collect-per-minute")
            ok = Number(v, 1, 1000000, o.collectPerMinute);
        else if (a == "--threads")
            ok = Number(v, 16, 4096, o.threads);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "kelvblocks-server: bad option %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    if (!o.adminToken.empty() && o.adminToken.size() < 16) {
        std::fprintf(stderr, "kelvblocks-server: --admin-token must be at least 16 characters\n");
        return 2;
    }
    // Stopping on a signal: a thread of its own waits for it, so the server stops cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before Make and before the thread below, since new threads inherit the mask; a
    // thread with these signals unblocked could take one and end the process at once.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string why;
    auto server = kbs::StudioServer::Make(o, why);
    if (!server) {
        std::fprintf(stderr, "kelvblocks-server: %s\n", why.c_str());
        return 1;
    }
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&set, &sig);
        server->Stop();
    });
    // Detached, not joined: when Serve fails no signal has come, and a join would wait for one.
    stopper.detach();
    if (!server->Serve(why)) {
        std::fprintf(stderr, "kelvblocks-server: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
