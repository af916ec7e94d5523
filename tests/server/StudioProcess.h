#pragma once
// The real studio server as a child process on 127.0.0.1, and a real PostgreSQL made for the
// test in a temporary folder. Both are stopped when they go out of scope.
#include "support/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kb::test {

// The studio server program with the given arguments.
class StudioProcess : public ChildProcess {
  public:
    bool Start(const std::vector<std::string>& args) {
        std::vector<std::string> all{KB_SERVER_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        return ChildProcess::Start(all);
    }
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
