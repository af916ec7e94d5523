/*
 * Holds back network answers by rules that pair a piece of an address with a number of seconds.
 * The HTTP and storage wrappers pass each request on at once and delay only its completion, which
 * waits in a shared list until ReleaseDue runs it. One mutex guards rules and list, since answers
 * may arrive on another thread. The completions keep a reference to the AnswerDelay, so it must
 * outlive pending requests.
 */
#include "local/AnswerDelay.h"

#include "local/LocalStorage.h"

#include <algorithm>

namespace kb {

void AnswerDelay::Set(const std::string& pattern, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting a pattern again moves it to the end, where DelayFor looks first; zero or negative
    // seconds just remove it.
    rules_.erase(std::remove_if(rules_.begin(), rules_.end(),
                                [&](const auto& r) { return r.first == pattern; }),
                 rules_.end());
    if (seconds > 0) {
        rules_.emplace_back(pattern, seconds);
    }
}

double AnswerDelay::DelayFor(const std::string& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest matching rule wins: with "a" at 2 s and then "ab" at 5 s, "xab" waits 5 and "xa"
    // 2.
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (address.find(it->first) != std::string::npos) {
            return it->second;
        }
    }
    return 0;
}

void AnswerDelay::Keep(double due, std::function<void()> deliver) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back({due, std::move(deliver)});
}

void AnswerDelay::ReleaseDue() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const double t = Now();
        // Answers still waiting move to the front; both groups keep the order they were kept in,
        // not that of their due times.
        auto keep = std::stable_partition(held_.begin(), held_.end(),
                                          [t](const Held& h) { return t + 1e-9 < h.due; });
        for (auto it = keep; it != held_.end(); ++it) {
            ready.push_back(std::move(it->deliver));
        }
        held_.erase(keep, held_.end());
    }
    // Run after the lock is released, because a completion that calls Keep or Set would otherwise
    // block on the same mutex.
    for (auto& r : ready) {
        r();
    }
}

void AnswerDelay::DropHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
}

HttpClient::Completion DelayedHttpClient::Wrap(const std::string& url, const Poster& post,
                                               Completion done) {
    const double seconds = delay_.DelayFor(url);
    if (seconds <= 0 || !delay_.now) {
        return done;
    }
    // Counted from the request: sent at 10 with 2 s, an answer at 10.5 waits until 12, one at 13
    // passes straight through.
    const double due = delay_.now() + seconds;
    // The answer comes on the main thread's queue; held, it goes through that queue again when
    // its moment comes, so the game takes it inside a frame as it takes any answer.
    return [&delay = delay_, due, post, done = std::move(done)](const HttpResponse& r) {
        if (delay.Due(due)) {
            done(r);
            return;
        }
        delay.Keep(due, [post, done, r] { post([done, r] { done(r); }); });
    };
}

void DelayedHttpClient::Get(const std::string& url, Poster post, Completion done) {
    // Wrap copies post, so it must run before post is moved into the inner call.
    Completion wrapped = Wrap(url, post, std::move(done));
    inner_.Get(url, std::move(post), std::move(wrapped));
}

void DelayedHttpClient::PostBody(const std::string& url, const std::string& body,
                                 const std::string& contentType, Poster post, Completion done) {
    Completion wrapped = Wrap(url, post, std::move(done));
    inner_.PostBody(url, body, contentType, std::move(post), std::move(wrapped));
}

void DelayedCloudStorage::GetDownloadUrlAsync(const std::string& path, UrlDone done) {
    std::string address, why;
    if (!ResolveStorageLocation(base_, path, address, why)) {
        // An unresolved location is matched by its plain path; the inner storage gets the original
        // path either way.
        address = path;
    }
    const double seconds = delay_.DelayFor(address);
    if (seconds <= 0 || !delay_.now) {
        inner_.GetDownloadUrlAsync(path, std::move(done));
        return;
    }
    const double due = delay_.now() + seconds;
    AnswerDelay& delay = delay_;
    inner_.GetDownloadUrlAsync(path, [&delay, due, done = std::move(done)](
                                         const std::string& url, const std::string& error) {
        // On the storage's worker, which must not read the game's time: always kept.
        delay.Keep(due, [done, url, error] { done(url, error); });
    });
}

} // namespace kb
