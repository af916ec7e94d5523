#pragma once
// Answers held back in game time, for scripted sessions: a request whose address contains a
// pattern is answered that many seconds of game time after it was made, or when its answer
// really comes if that is later. The game's own clients are wrapped; nothing else changes.
#include "engine/Http.h"
#include "engine/sdk/BackendServices.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kb {

class AnswerDelay {
  public:
    // The running game's time in seconds.
    std::function<double()> now;

    // From now on; the latest pattern set that an address contains wins, 0 clears the pattern.
    void Set(const std::string& pattern, double seconds);
    // The delay for a request to this address (0: none).
    double DelayFor(const std::string& address) const;

    // On the main thread: whether game time has reached `due`.
    bool Due(double due) const { return Now() + 1e-9 >= due; }
    // Keeps `deliver` until ReleaseDue finds game time at `due`; safe from any thread.
    void Keep(double due, std::function<void()> deliver);
    // On the main thread before each frame: runs what has come due, in the order held.
    void ReleaseDue();
    // Forgets what is held (the game it was meant for is gone).
    void DropHeld();

  private:
    double Now() const { return now ? now() : 0.0; }
    std::vector<std::pair<std::string, double>> rules_; // in the order they were set
    struct Held {
        double due;
        std::function<void()> deliver;
    };
    mutable std::mutex mutex_;
    std::vector<Held> held_;
};

// An HTTP client whose answers the delay holds back.
class DelayedHttpClient : public HttpClient {
  public:
    DelayedHttpClient(HttpClient& inner, AnswerDelay& delay) : inner_(inner), delay_(delay) {}
    void Get(const std::string& url, Poster post, Completion done) override;
    void PostBody(const std::string& url, const std::string& body, const std::string& contentType,
                  Poster post, Completion done) override;

  private:
    Completion Wrap(const std::string& url, const Poster& post, Completion done);
    HttpClient& inner_;
    AnswerDelay& delay_;
};

// Cloud storage whose lookups the delay holds back, matched on the address looked up.
class DelayedCloudStorage : public sdk::CloudStorage {
  public:
    DelayedCloudStorage(sdk::CloudStorage& inner, std::string base, AnswerDelay& delay)
        : inner_(inner), base_(std::move(base)), delay_(delay) {}
    void GetDownloadUrlAsync(const std::string& path, UrlDone done) override;

  private:
    sdk::CloudStorage& inner_;
    std::string base_;
    AnswerDelay& delay_;
};

} // namespace kb
