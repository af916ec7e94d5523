#pragma once
// The real studio server as a child process on 127.0.0.1, and a real PostgreSQL made for the
// test in a temporary folder. Both are stopped when they go out of scope.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kb::test {

// Runs a program to its end (no shell); its exit status, or -1.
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
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StudioProcess {
  public:
    StudioProcess() = default;
    ~StudioProcess() { Stop(); }
    StudioProcess(const StudioProcess&) = delete;
    StudioProcess& operator=(const StudioProcess&) = delete;

    // Starts the server with `args` and waits (at most 20 s) for its listening line.
    bool Start(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> all{KB_SERVER_PROGRAM};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        output_.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool listening = false;
        while (!listening && std::chrono::steady_clock::now() < deadline) {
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
            const auto at = output_.find("listening on http://127.0.0.1:");
            if (at != std::string::npos && output_.find('\n', at) != std::string::npos) {
                port_ = std::atoi(output_.c_str() + at + 30);
                listening = true;
            }
        }
        close(out[0]);
        if (!listening) {
            Stop();
        }
        return listening;
    }

    void Stop(int sig = SIGTERM) {
        if (pid_ > 0) {
            kill(pid_, sig);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    void Kill() { Stop(SIGKILL); }

    int port() const { return port_; }
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string output_;
};

// A PostgreSQL cluster of its own: initdb in a temporary folder, listening on a unix socket in
// that folder only.
class TestPostgres {
  public:
    static std::string BinDir() {
        for (const char* v : {"17", "16", "15", "14", "13"}) {
            const std::string dir = std::string("/usr/lib/postgresql/") + v + "/bin";
            if (std::filesystem::exists(dir + "/initdb") &&
                std::filesystem::exists(dir + "/pg_ctl")) {
                return dir;
            }
        }
        return {};
    }

    bool Start(std::string& why) {
        bin_ = BinDir();
        if (bin_.empty()) {
            why = "no PostgreSQL binaries";
            return false;
        }
        char tmpl[] = "/tmp/kbpg-XXXXXX";
        if (!mkdtemp(tmpl)) {
            why = "no temporary folder";
            return false;
        }
        root_ = tmpl;
        // PostgreSQL refuses to run as root: then it runs as the postgres account.
        if (getuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                why = "running as root and there is no postgres account";
                return false;
            }
            user_ = pw->pw_uid;
            if (chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                why = "cannot hand the folder to postgres";
                return false;
            }
        }
        // The socket lives here and the server trusts whoever reaches it: this user's alone.
        chmod(root_.c_str(), 0700);
        const std::string data = root_ + "/data";
        if (RunProgram({bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "kb", "--no-sync", "-E",
                        "UTF8"},
                       user_) != 0) {
            why = "initdb failed";
            return false;
        }
        const std::string opts = "-c listen_addresses='' -k " + root_ + " -p 5432 -c fsync=on";
        if (RunProgram({bin_ + "/pg_ctl", "-D", data, "-o", opts, "-l", root_ + "/log", "-w", "-t",
                        "60", "start"},
                       user_) != 0) {
            why = "pg_ctl start failed";
            return false;
        }
        started_ = true;
        return true;
    }

    ~TestPostgres() {
        if (started_) {
            RunProgram({bin_ + "/pg_ctl", "-D", root_ + "/data", "-m", "immediate", "-w", "stop"},
                       user_);
        }
        if (!root_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }

    // A fresh database for one test, so tests do not see each other's rows.
    std::string NewDatabase(const std::string& name) {
        RunProgram({bin_ + "/createdb", "-h", root_, "-p", "5432", "-U", "kb", name}, user_);
        return "postgresql:///" + name + "?host=" + root_ + "&port=5432&user=kb";
    }

  private:
    std::string bin_, root_;
    std::optional<uid_t> user_;
    bool started_ = false;
};

} // namespace kb::test
