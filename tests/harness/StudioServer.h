#pragma once
// The studio's real server program for the tests, on a free port of 127.0.0.1 with its data in a
// folder of the test's: started in the constructor, stopped (and waited for) in the destructor.
#include "support/ChildProcess.h"

#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kb::test {

class StudioServer {
  public:
    static constexpr const char* kToken = "test-admin-token-0123456789";

    explicit StudioServer([[maybe_unused]] const std::string& dataDir,
                          [[maybe_unused]] const std::vector<std::string>& more = {}) {
#ifdef KB_SERVER_PROGRAM
        std::vector<std::string> args = {KB_SERVER_PROGRAM, "--data-dir", dataDir, "--port", "0",
                                         "--admin-token",   kToken};
        args.insert(args.end(), more.begin(), more.end());
        process_.Start(args);
#endif
    }
    // Asked first; a server still holding long polls after two seconds is made to go.
    ~StudioServer() {
        process_.Stop(SIGTERM, std::chrono::seconds(2));
    }
    static bool Built() {
#ifdef KB_SERVER_PROGRAM
        return true;
#else
        return false;
#endif
    }
    bool running() const {
        return process_.running();
    }
    std::string Url() const {
        return process_.Url();
    }

    // An admin call with the token; the answer's status and body.
    httplib::Result Admin(const std::string& method, const std::string& path,
                          const nlohmann::json& body = nullptr) {
        httplib::Client c("127.0.0.1", process_.port());
        c.set_read_timeout(10, 0);
        const httplib::Headers h{{"Authorization", std::string("Bearer ") + kToken}};
        if (method == "GET") {
            return c.Get(path, h);
        }
        return c.Post(path, h, body.dump(), "application/json");
    }

  private:
    ChildProcess process_;
};

} // namespace kb::test
