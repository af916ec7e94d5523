/*
 * Gives HTTP clients two peers: one answers through the handlers a test puts on server(), the
 * other takes connections and says nothing. Each runs its loop on its own thread and sets its port
 * before that thread starts, so Url() is usable once Start() returns true or ok() holds. Shutdown
 * signals the loop, then joins it.
 */
#pragma once
// Real servers on 127.0.0.1 for the tests that talk HTTP: each starts on a free port and stops
// when it goes out of scope.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kb::test {

class LoopbackServer {
  public:
    LoopbackServer() = default;
    ~LoopbackServer() { Stop(); }
    httplib::Server& server() { return server_; }

    // Binds and serves; false when no port could be had.
    bool Start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            return false;
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The loop starts on another thread; a stop() sent before it runs could be missed, leaving
        // join() waiting.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Does nothing before a successful Start or on a second call, so the destructor may follow an
    // explicit Stop.
    void Stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Accepts connections and never answers, like a server that hangs.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose; getsockname below reads the choice back into `a`.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            // port_ stays 0, so ok() is false, and no thread runs.
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // The 50 ms timeout bounds how long the destructor waits for stop_ to be noticed.
                if (poll(&p, 1, 50) > 0) {
                    const int c = accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // Kept open so the client sees silence, not a closed connection.
                        held_.push_back(c);
                    }
                }
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        // The thread has been joined, so held_ needs no lock here.
        for (int c : held_) {
            close(c);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int accepted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(held_.size());
    }
    bool ok() const { return port_ > 0; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace kb::test
