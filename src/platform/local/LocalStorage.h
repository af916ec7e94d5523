#pragma once
// Cloud storage on this machine: a storage location is an object under one base address (an
// http(s) server or a folder), and its download address is that object's address once the
// server says it is there.
#include "platform/sdk/BackendServices.h"

#ifndef __EMSCRIPTEN__
#include "platform/local/CurlHttp.h"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kb {

// The address of `location` under `base` (http://, https:// or file://, with no query or
// fragment). The location comes from the remote configuration, so it is taken as a relative path
// and nothing more: each segment is percent-encoded, and an empty location, an absolute path or
// address, an empty, "." or ".." segment, a backslash or a control character is refused. False,
// and why, when it is refused.
bool ResolveStorageLocation(const std::string& base, const std::string& location, std::string& url,
                            std::string& why);

#ifndef __EMSCRIPTEN__
// Looks each location up with a HEAD request on a worker thread of its own, one after another;
// a 2xx answer (or, under a file:// base, a file that is there) gives the address, anything else
// is a failed lookup. Completions run on the worker. Destroying the storage ends the lookup in
// progress and drops those not started: no completion runs after it.
class LocalCloudStorage : public sdk::CloudStorage {
  public:
    LocalCloudStorage(std::string baseUrl, HttpLimits limits);
    ~LocalCloudStorage() override;
    void GetDownloadUrlAsync(const std::string& location, UrlDone done) override;

    // Blocks until every lookup asked so far has completed, at most `limit`.
    void WaitIdle(std::chrono::milliseconds limit);
    // Lookups asked and not completed yet.
    std::size_t InFlight();

  private:
    struct Job {
        std::string location;
        UrlDone done;
    };
    void Work();

    std::string base_;
    HttpLimits limits_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::size_t inFlight_ = 0;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};
#endif

} // namespace kb
