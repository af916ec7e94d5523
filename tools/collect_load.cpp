// Load for POST /collect: simulated installs, each posting a batch of events at a steady pace
// and sending a batch again, with the same ids, until the server answers 200 (as the game
// does). Prints the events per second acknowledged, the latency of the answers, and what the
// server answered otherwise; with --verify-token it then exports the events and checks that
// each one sent is stored exactly once.
//
// Several --url spread the connections over several servers on one database.
//
//   kb_collect_load --url http://127.0.0.1:PORT [--url ...] [--installs 1000] [--seconds 20]
//   [--batch 20]
//                   [--interval-ms 1000] [--connections 64] [--prefix load] [--verify-token T]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Install {
    std::string id;
    std::int64_t acked = 0; // ids 1..acked are acknowledged
    Clock::time_point due{};
    bool pending = false; // a batch was sent and not acknowledged: it goes again as it was
};

struct Totals {
    std::mutex mutex;
    std::vector<double> latencies; // ms, of 200 answers
    std::int64_t eventsAcked = 0, batchesAcked = 0, duplicates = 0, limited = 0, failed = 0,
                 refused = 0;
};

std::string NowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string Batch(const Install& in, int size) {
    nlohmann::json events = nlohmann::json::array();
    const std::string t = NowText();
    for (int k = 1; k <= size; ++k) {
        const std::int64_t id = in.acked + k;
        nlohmann::json params = nlohmann::json::array();
        if (id % 5 == 0) {
            params.push_back({"Score", (id * 37) % 4000});
        }
        events.push_back({{"id", id},
                          {"time", t},
                          {"kind", "event"},
                          {"name", id % 5 == 0 ? "Game_Over" : "Replay"},
                          {"params", params}});
    }
    return nlohmann::json{{"install", in.id}, {"events", events}}.dump();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> urls;
    std::string prefix = "load", verifyToken;
    int installs = 1000, seconds = 20, batch = 20, intervalMs = 1000, connections = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--url")
            urls.push_back(v);
        else if (a == "--installs")
            installs = std::atoi(v);
        else if (a == "--seconds")
            seconds = std::atoi(v);
        else if (a == "--batch")
            batch = std::atoi(v);
        else if (a == "--interval-ms")
            intervalMs = std::atoi(v);
        else if (a == "--connections")
            connections = std::atoi(v);
        else if (a == "--prefix")
            prefix = v;
        else if (a == "--verify-token")
            verifyToken = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Loopback only: this is a tool for the machine the server runs on.
    bool loopback = !urls.empty();
    for (const auto& u : urls) {
        loopback = loopback && u.rfind("http://127.0.0.1:", 0) == 0;
    }
    if (!loopback || installs < 1 || installs > 100000 || seconds < 1 || seconds > 3600 ||
        batch < 1 || batch > 1000 || connections < 1 || connections > 1024) {
        std::fprintf(stderr,
                     "usage: kb_collect_load --url http://127.0.0.1:PORT [--installs 1..100000] "
                     "[--seconds 1..3600] [--batch 1..1000] [--connections 1..1024] ...\n");
        return 2;
    }
    std::vector<Install> all(static_cast<std::size_t>(installs));
    const auto start = Clock::now();
    for (int i = 0; i < installs; ++i) {
        all[static_cast<std::size_t>(i)].id = prefix + "-" + std::to_string(i);
        // Spread the first batches over one interval.
        all[static_cast<std::size_t>(i)].due =
            start + std::chrono::milliseconds(intervalMs * i / installs);
    }
    const auto end = start + std::chrono::seconds(seconds);
    // After the end, batches not yet acknowledged are sent again for at most this long.
    const auto giveUp = end + std::chrono::seconds(60);
    Totals totals;
    std::vector<std::thread> threads;
    for (int w = 0; w < connections; ++w) {
        threads.emplace_back([&, w] {
            httplib::Client client(urls[static_cast<std::size_t>(w) % urls.size()]);
            client.set_connection_timeout(2, 0);
            client.set_read_timeout(15, 0);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true); // as libcurl, the game's client, does
            std::vector<double> lat;
            for (;;) {
                const auto now = Clock::now();
                bool anyPending = false;
                Install* next = nullptr;
                for (int i = w; i < installs; i += connections) {
                    Install& in = all[static_cast<std::size_t>(i)];
                    anyPending |= in.pending;
                    if ((now < end || in.pending) && (!next || in.due < next->due)) {
                        next = &in;
                    }
                }
                if (!next || (now >= end && !anyPending) || now >= giveUp) {
                    break;
                }
                if (next->due > now) {
                    std::this_thread::sleep_until(std::min(next->due, end));
                    continue;
                }
                const std::string body = Batch(*next, batch);
                const auto sent = Clock::now();
                auto res =
                    client.Post("/collect", {{"X-Install-Id", next->id}}, body, "application/json");
                const auto got = Clock::now();
                next->pending = true;
                std::lock_guard lock(totals.mutex);
                if (res && res->status == 200) {
                    totals.latencies.push_back(
                        std::chrono::duration<double, std::milli>(got - sent).count());
                    totals.eventsAcked += batch;
                    ++totals.batchesAcked;
                    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
                    if (answer.is_object() && answer.contains("duplicates")) {
                        totals.duplicates += answer["duplicates"].get<std::int64_t>();
                    }
                    next->acked += batch;
                    next->pending = false;
                    next->due = sent + std::chrono::milliseconds(intervalMs);
                } else if (res && res->status == 429) {
                    ++totals.limited;
                    const int after =
                        std::max(1, std::atoi(res->get_header_value("Retry-After").c_str()));
                    next->due = got + std::chrono::seconds(after);
                } else if (res && res->status >= 400 && res->status < 500) {
                    ++totals.refused; // a batch the server will never take: a fault of this tool
                    next->pending = false;
                    next->due = end;
                } else {
                    ++totals.failed; // no answer or 5xx: the server is down or busy; the same batch
                                     // again
                    next->due = got + std::chrono::milliseconds(200);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double elapsed =
        std::chrono::duration<double>(std::min(Clock::now(), end) - start).count();
    auto& l = totals.latencies;
    std::sort(l.begin(), l.end());
    auto pct = [&](double p) {
        return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(p * l.size()))];
    };
    std::printf("installs %d, batch %d events, every %d ms, %d connections, %.1f s\n", installs,
                batch, intervalMs, connections, elapsed);
    std::printf("acknowledged %lld batches, %lld events: %.0f events/s\n",
                static_cast<long long>(totals.batchesAcked),
                static_cast<long long>(totals.eventsAcked), totals.eventsAcked / elapsed);
    std::printf("latency of POST /collect (ms): p50 %.1f  p99 %.1f  max %.1f\n", pct(0.50),
                pct(0.99), l.empty() ? 0.0 : l.back());
    std::printf(
        "answered 429: %lld, no answer or 5xx: %lld, refused: %lld, duplicates reported: %lld\n",
        static_cast<long long>(totals.limited), static_cast<long long>(totals.failed),
        static_cast<long long>(totals.refused), static_cast<long long>(totals.duplicates));
    std::int64_t unacked = 0;
    for (const auto& in : all) {
        unacked += in.pending ? 1 : 0;
    }
    if (unacked) {
        std::printf("batches never acknowledged: %lld\n", static_cast<long long>(unacked));
    }
    if (verifyToken.empty()) {
        return unacked || totals.refused ? 1 : 0;
    }
    // Every acknowledged (install, id) exactly once, nothing beyond it.
    std::map<std::string, std::vector<int>> seen;
    for (const auto& in : all) {
        seen[in.id].assign(static_cast<std::size_t>(in.acked + batch + 1), 0);
    }
    httplib::Client client(urls[0]);
    client.set_read_timeout(300, 0);
    std::string rest;
    std::int64_t lines = 0, stray = 0;
    auto res = client.Get("/export/events?since=0", {{"Authorization", "Bearer " + verifyToken}},
                          [&](const char* data, std::size_t n) {
                              rest.append(data, n);
                              std::size_t nl;
                              while ((nl = rest.find('\n')) != std::string::npos) {
                                  const auto e =
                                      nlohmann::json::parse(rest.substr(0, nl), nullptr, false);
                                  rest.erase(0, nl + 1);
                                  ++lines;
                                  if (!e.is_object()) {
                                      ++stray;
                                      continue;
                                  }
                                  auto it = seen.find(e["install"].get<std::string>());
                                  const std::int64_t id = e["id"].get<std::int64_t>();
                                  if (it == seen.end() || id < 1 ||
                                      id >= static_cast<std::int64_t>(it->second.size())) {
                                      ++stray;
                                      continue;
                                  }
                                  ++it->second[static_cast<std::size_t>(id)];
                              }
                              return true;
                          });
    if (!res || res->status != 200) {
        std::printf("export failed\n");
        return 1;
    }
    std::int64_t missing = 0, twice = 0, extra = 0;
    for (const auto& in : all) {
        const auto& v = seen[in.id];
        for (std::int64_t id = 1; id < static_cast<std::int64_t>(v.size()); ++id) {
            const int n = v[static_cast<std::size_t>(id)];
            if (id <= in.acked) {
                missing += n == 0;
                twice += n > 1;
            } else {
                extra +=
                    n; // sent, never acknowledged, stored: allowed only while a batch is pending
            }
        }
    }
    std::printf("export: %lld lines; acknowledged events missing %lld, stored twice %lld; "
                "unacknowledged stored %lld; stray %lld\n",
                static_cast<long long>(lines), static_cast<long long>(missing),
                static_cast<long long>(twice), static_cast<long long>(extra),
                static_cast<long long>(stray));
    const bool exact = missing == 0 && twice == 0 && stray == 0 && (extra == 0 || unacked);
    std::printf(exact ? "every acknowledged event stored exactly once\n" : "MISMATCH\n");
    return exact && !unacked ? 0 : 1;
}
