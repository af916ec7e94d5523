#pragma once
// Programs the tests run as child processes (no shell): one run to its end, or one started in
// the background that says on its standard output when it is ready, stopped when it goes.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kb::test {

namespace detail {
// In the child after fork: runs argv, or ends with 127.
[[noreturn]] inline void Exec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}
} // namespace detail

// Runs a program to its end with its output thrown away, as another user if asked; its exit
// status, or -1.
inline int RunProgram(const std::vector<std::string>& argv,
                      const std::optional<uid_t>& asUser = std::nullopt) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (asUser) {
            const passwd* pw = getpwuid(*asUser);
            // The account's own groups, not root's.
            if (!pw || initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 ||
                setuid(*asUser) != 0) {
                _exit(127);
            }
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        detail::Exec(argv);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Everything a shell command prints on standard output, and its exit status (-1 if it could
// not be run or ended by a signal).
inline std::pair<std::string, int> ShellOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        return {out, -1};
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A server program in the background on 127.0.0.1. Start waits for the line that names its
// address ("listening on http://127.0.0.1:<port>"); a test process that dies of a signal takes
// the child along.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv (argv[0] a path) and waits, at most 20 s for a busy machine, for its address.
    bool Start(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            detail::Exec(argv);
        }
        close(out[1]);
        output_.clear();
        port_ = 0;
        const std::string mark = "listening on http://127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                continue;
            }
            char buf[512];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            output_.append(buf, static_cast<std::size_t>(n));
            const auto at = output_.find(mark);
            if (at != std::string::npos && output_.find('\n', at) != std::string::npos) {
                port_ = std::atoi(output_.c_str() + at + mark.size());
            }
        }
        // The servers ignore SIGPIPE: what they print later is dropped, never blocks them.
        close(out[0]);
        if (port_ == 0) {
            Stop();
        }
        return port_ > 0;
    }

    // Sends the signal and waits for the end; with a grace, a child still running after it is
    // killed (a server holding long polls, say).
    void Stop(int sig = SIGTERM, std::optional<std::chrono::milliseconds> grace = std::nullopt) {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, sig);
        int status = 0;
        if (grace) {
            const auto until = std::chrono::steady_clock::now() + *grace;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    kill(pid_, SIGKILL);
                    break;
                }
                usleep(10000);
            }
        }
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    void Kill() { Stop(SIGKILL); }

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // What the child printed up to its address.
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string output_;
};

// A program talked to line by line: the test writes its standard input and reads its standard
// output. Going out of scope closes the input and waits for the end.
class PipedChild {
  public:
    explicit PipedChild(const std::vector<std::string>& argv) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0) {
            return;
        }
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            detail::Exec(argv);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in_ = toChild[1];
        out_ = fdopen(fromChild[0], "r");
    }
    ~PipedChild() { Wait(); }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool started() const { return pid_ > 0 && out_; }
    // Writes the text whole; false if the child took less.
    bool Send(const std::string& text) {
        return in_ >= 0 &&
               write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The next line the child printed, without its end; nothing once its output has ended.
    std::optional<std::string> ReadLine() {
        std::string line;
        for (int c; out_ && (c = std::fgetc(out_)) != EOF;) {
            if (c == '\n') {
                return line;
            }
            line += static_cast<char>(c);
        }
        return line.empty() ? std::nullopt : std::optional<std::string>(line);
    }
    // Closes the child's input and waits for its end: its exit status, or -1.
    int Wait() {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        if (out_) {
            std::fclose(out_);
            out_ = nullptr;
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::FILE* out_ = nullptr;
    int status_ = -1;
};

} // namespace kb::test
