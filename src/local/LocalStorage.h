#pragma once
// Cloud storage on this machine: a storage location is an object under one base address (an
// http(s) server or a folder), and its download address is that object's address once the
// server says it is there.
#include "engine/sdk/BackendServices.h"

#ifndef __EMSCRIPTEN__
#include "local/CurlHttp.h"
#include "local/WorkerQueue.h"
#endif

#include <chrono>
#include <string>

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
    void WaitIdle(std::chrono::milliseconds limit) { worker_.WaitIdle(limit); }
    // Lookups asked and not completed yet.
    std::size_t InFlight() { return worker_.InFlight(); }

  private:
    void LookUp(const std::string& location, const UrlDone& done);

    std::string base_;
    HttpLimits limits_;
    WorkerQueue worker_; // last: it stops before the members its jobs read
};
#endif

} // namespace kb
