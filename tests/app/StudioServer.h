#pragma once
// The studio's real server program for the tests, on a free port of 127.0.0.1 with its data in a
// folder of the test's: started in the constructor, stopped (and waited for) in the destructor.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kb::test {

class StudioServer {
  public:
    static constexpr const char* kToken = "test-admin-token-0123456789";

    explicit StudioServer([[maybe_unused]] const std::string& dataDir,
                          [[maybe_unused]] const std::vector<std::string>& more = {}) {
#ifdef KB_SERVER_PROGRAM
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        std::vector<std::string> args = {KB_SERVER_PROGRAM, "--data-dir", dataDir, "--port", "0",
                                         "--admin-token",   kToken};
        args.insert(args.end(), more.begin(), more.end());
        pid_ = fork();
        if (pid_ == 0) {
            // A test process that dies of a signal takes its server along.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // The first line that names the address; at most 20 s for a busy machine.
        std::string seen;
        const std::string mark = "listening on http://127.0.0.1:";
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<std::size_t>(n));
            if (const auto at = seen.find(mark); at != std::string::npos) {
                port_ = std::atoi(seen.c_str() + at + mark.size());
            }
        }
        out_ = out[0];
#endif
    }
    ~StudioServer() {
        if (pid_ > 0) {
            // Asked first; a server still holding long polls after two seconds is made to go.
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                usleep(10000);
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    static bool Built() {
#ifdef KB_SERVER_PROGRAM
        return true;
#else
        return false;
#endif
    }
    bool running() const {
        return port_ > 0;
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port_);
    }

    // An admin call with the token; the answer's status and body.
    httplib::Result Admin(const std::string& method, const std::string& path,
                          const nlohmann::json& body = nullptr) {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10, 0);
        const httplib::Headers h{{"Authorization", std::string("Bearer ") + kToken}};
        if (method == "GET") {
            return c.Get(path, h);
        }
        return c.Post(path, h, body.dump(), "application/json");
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

} // namespace kb::test
