// Push messages as a scripted session and the `kelvblocks push` command see them.
#include "engine/Log.h"
#include "harness/SessionFixture.h"
#include "local/LocalMessaging.h"
#include "services/KelvMessage.h"
#include "support/Sessions.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace kb::test {
namespace {

using nlohmann::json;

// Gives each test two ways into one data folder, dir_: the scripted session inside this process,
// driven through Run, and the real program started by Program. What the program pushes has to turn
// up in the session's log.
class PushSession : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Log is read through static calls and so is shared by the whole test process; lines an
        // earlier test left would otherwise be searched by the token test as well.
        Log::Clear();
    }
    ScriptSession& Current() override {
        // Built on the first call, not in SetUp, so a test can push into dir_ while no session has
        // opened it yet. Later calls give the same session.
        if (!session_) {
            Options o = HeadlessOptions(dir_, 3);
            session_ = std::make_unique<ScriptSession>(o, out_, err_);
        }
        return *session_;
    }
    struct Ran {
        int status = -1;
        std::string err;
    };
    // `kelvblocks push ARGS`, its exit status and what it said on standard error.
    Ran Program(const std::string& args) {
        const std::string errFile = dir_ + "/push-stderr.txt";
        // The arguments go into the shell command as they stand, so callers must quote words with
        // spaces themselves, as in --from 'Kelv Games'.
        const std::string cmd =
            std::string(KB_PROGRAM) + " push " + args + " >/dev/null 2>" + errFile;
        const int status = std::system(cmd.c_str());
        Ran r;
        // std::system gives a wait status, not the exit code. A program ended by a signal has no
        // exit code and comes out as -1, which matches none of the expected values.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream e(errFile);
        std::stringstream ss;
        ss << e.rdbuf();
        r.err = ss.str();
        return r;
    }
    static int Count(const json& log, const std::string& line) {
        int n = 0;
        for (const auto& l : log) {
            n += l.get<std::string>() == line;
        }
        return n;
    }
};

TEST_F(PushSession, MessageToARunningSessionIsOneLineNamingItsSenderAndNothingElse) {
    // The first state takes what the start reported (sounds, log lines, events).
    auto s = Run("frames 130\ndrag 0 4 4\nstate\nstate\npush message Alice\nstate\n");
    // No frame runs between the last two states, so time and frame number stand still and s[1] is
    // a fair baseline for s[2].
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2]["log"], json::parse(R"(["Received a new message from: Alice"])"));
    json before = s[1], after = s[2];
    for (json* j : {&before, &after}) {
        j->erase("log");
    }
    EXPECT_EQ(before, after) << "the message changed the game";

    // Through the program, while the session holds the data folder: taken within a second
    // (a look every quarter second; five allowed on a busy machine).
    const Ran r = Program("--data-dir " + dir_ + " --from 'Kelv Games' 'A new level is out'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int lines = 0;
    // A state hands over the log lines gathered since the state before, so the line is not seen
    // again in a later round. The loop stops at the first round that has it, which is why lines is
    // set and not summed.
    while (lines == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines =
            Count(Run("frames 1\nstate\n")[0]["log"], "Received a new message from: Kelv Games");
    }
    EXPECT_EQ(lines, 1);
    s = Run("frames 60\nstate\n");
    EXPECT_EQ(Count(s[0]["log"], "Received a new message from: Kelv Games"), 0) << "twice";
    EXPECT_TRUE(err_.str().empty()) << err_.str();
}

TEST_F(PushSession, TokenRefreshLogsWithoutTheTokensText) {
    auto s = Run("frames 10\nstate\npush token\nstate\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(Count(s[0]["log"], KelvMessage::kTokenLine), 1) << "handed over at the start";
    EXPECT_EQ(s[1]["log"], json::parse(R"(["Received a registration token"])"));
    std::string token;
    std::getline(std::ifstream(PushTokenPath(dir_)), token);
    // The length check also keeps the searches below meaningful: an empty token would be found at
    // position 0 of any text.
    ASSERT_EQ(token.size(), 64u);
    for (const json& state : s) {
        EXPECT_EQ(state.dump().find(token), std::string::npos);
    }
    for (const auto& l : Log::Lines()) {
        EXPECT_EQ(l.find(token), std::string::npos) << l;
    }
    EXPECT_EQ(err_.str().find(token), std::string::npos);

    // One token for the install: a relaunch hands over the same one.
    s = Run("relaunch\nframes 10\nstate\n");
    EXPECT_EQ(Count(s[0]["log"], KelvMessage::kTokenLine), 1);
    std::string kept;
    std::getline(std::ifstream(PushTokenPath(dir_)), kept);
    EXPECT_EQ(kept, token);
}

TEST_F(PushSession, PushToAFolderWhereNoGameRunsIsPickedUpAtTheNextStart) {
    // Run has not been called yet, so there is no session to take the message and it must wait in
    // the folder.
    const Ran r = Program("--data-dir " + dir_ + " --from Bob 'See you'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/store.sqlite3")) << "the push touched the store";
    auto s = Run("frames 10\nstate\nrelaunch\nframes 10\nstate\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(Count(s[0]["log"], "Received a new message from: Bob"), 1);
    EXPECT_EQ(Count(s[1]["log"], "Received a new message from: Bob"), 0) << "handed over again";
}

TEST_F(PushSession, ProgramSaysWhatIsWrongWithItsArguments) {
    struct Case {
        std::string args;
        int status;
        // Text that standard error must contain; an empty one means that nothing at all may be
        // printed.
        const char* says;
    };
    const std::string big(kPushTextMaxBytes + 1, 'x');
    // The doubled backslashes leave the escapes for bash to turn into bytes: ab\xc2\x85 arrives as
    // a, b, C2, 85, where C2 85 is U+0085. In ab\xff the bad byte is at index 2, and ED A0 80
    // encodes a surrogate, which UTF-8 does not allow, so it is refused at byte 0. The two
    // accepted names outside ASCII hold a real two-byte and a real three-byte character.
    for (const Case& c : {
             Case{"--data-dir " + dir_ + " 'no sender'", 2, "needs --from"},
             Case{"--data-dir " + dir_ + " --from Bob", 2, "needs --from SENDER and the message"},
             Case{"--data-dir " + dir_ + "/none --from Bob hi", 2, "no data folder"},
             Case{"--data-dir " + dir_ + " --from $'a\\nb' hi", 2, "control characters"},
             Case{"--data-dir " + dir_ + " --from $'\\xe2\\x80\\xae\\xc2\\x85evil' hi", 2,
                  "may not hold U+202E"},
             Case{"--data-dir " + dir_ + " --from $'ab\\xc2\\x85' hi", 2, "U+0085"},
             Case{"--data-dir " + dir_ + " --from $'a\\xe2\\x80\\x8bb' hi", 2,
                  "may not hold U+200B (control characters, format characters"},
             Case{"--data-dir " + dir_ + " --from $'a\\xe2\\x80\\xa8' hi", 2, "U+2028 (control"},
             Case{"--data-dir " + dir_ + " --from $'ab\\xff' hi", 2,
                  "the sender is not valid UTF-8 at byte 2"},
             Case{"--data-dir " + dir_ + " --from $'\\xed\\xa0\\x80' hi", 2,
                  "not valid UTF-8 at byte 0"},
             Case{"--data-dir " + dir_ + " --from Zo\xc3\xab hi", 0, ""},
             Case{"--data-dir " + dir_ + " --from \xea\xb9\x80 hi", 0, ""},
             Case{"--data-dir " + dir_ + " --from Bob " + big, 2, "at most 4096 bytes"},
             Case{"--data-dir " + dir_ + " --from Bob hi extra", 2, "unknown argument 'extra'"},
             Case{"--data-dir " + dir_ + " --from Bob hi", 0, ""},
         }) {
        // Through bash, so $'…' gives the sender its line break.
        const std::string errFile = dir_ + "/e.txt";
        // The outer double quotes bring the single quotes and $'…' unchanged through the shell
        // that std::system starts, which need not know $'…' itself.
        const std::string cmd = "bash -c \"" + std::string(KB_PROGRAM) + " push " + c.args +
                                "\" >/dev/null 2>" + errFile;
        const int status = std::system(cmd.c_str());
        std::stringstream err;
        err << std::ifstream(errFile).rdbuf();
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.args;
        if (*c.says) {
            EXPECT_NE(err.str().find(c.says), std::string::npos) << c.args << ": " << err.str();
        } else {
            EXPECT_EQ(err.str(), "");
        }
    }
}

} // namespace
} // namespace kb::test
