// Scripted sessions run through the real program, as a bot or a bug report would run them.
#include "game/DataLoader.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kb {
namespace {

// Runs the program as a child process on script files and reads back its state lines. Each test
// has a temporary folder of its own, dir_, which holds the script, the captured standard error and
// the data folders, so tests share nothing there while runs within a test can follow on one
// another.
class AppScript : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kbscript");
        // A fatal failure here makes gtest skip the test body, so nothing runs with an empty dir_.
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
    }
    void TearDown() override { temp_.reset(); }

    struct Result {
        std::vector<nlohmann::json> states;
        std::string err;
        int status = -1;
    };

    // Runs the program on a script; the data folder persists between runs of one test.
    Result RunScript(const std::string& script, std::uint64_t seed = 5,
                     const std::string& data = "data", const std::string& extra = "") {
        const std::string file = dir_ + "/script.txt";
        // The unnamed stream is destroyed at the end of this statement, which closes the file, so
        // the text is written out before the program opens it.
        std::ofstream(file) << script;
        const std::string errFile = dir_ + "/stderr.txt";
        // The data argument names a folder inside dir_: the same name continues the earlier run's
        // store, another name starts from nothing. The extra text reaches the shell unquoted and
        // may hold several words.
        const std::string cmd = std::string(KB_PROGRAM) + " --headless --script " + file +
                                " --data-dir " + dir_ + "/" + data + " --seed " +
                                std::to_string(seed) + " " + extra + " 2>" + errFile;
        Result r;
        const auto [out, status] = test::ShellOutput(cmd);
        r.status = status;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // With exceptions off a bad line gives a discarded value. It is reported and still
            // added, so the number of states stays the number of lines printed.
            auto j = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(j.is_discarded()) << "not a JSON line: " << line;
            r.states.push_back(j);
        }
        std::ifstream e(errFile);
        std::stringstream ss;
        ss << e.rdbuf();
        r.err = ss.str();
        return r;
    }

    std::optional<test::TempDir> temp_;
    std::string dir_;
};

// A saved game with row 0 full but for (0, 0) and a single cell in slot 0.
std::string NearlyFullRow() {
    DataSaveModule d;
    d.score = 50;
    d.bestScore = 80;
    // Starts at 1, which leaves cell 0 as the hole. A state prints this row as .222222222, the
    // first number of each entry being the digit shown.
    for (int x = 1; x < 10; ++x) {
        d.gridInfos[static_cast<std::size_t>(x)] = {2, 1, 0};
    }
    d.blockInfo[0] = {3, 10, 1, 0, 0}; // One
    d.blockInfo[1] = {4, 15, 1, 0, 1}; // RowTwo
    d.blockInfo[2] = {5, 18, 1, 0, 2}; // RowFive
    // The JSON is put after "kv set data string" on one script line, so it must not contain a line
    // break.
    return d.ToJson();
}

TEST_F(AppScript, DropThatClearsARow) {
    // The store is filled before the wait for Gameplay, so the scene starts from the saved game
    // and not from a new one.
    auto r = RunScript("kv set tutorial int 1\nkv set data string " + NearlyFullRow() +
                       "\nuntil scene Gameplay\nwait 0.5\ndrag 0 0 0\nstate\nwait 1\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.states.size(), 2u);
    const auto& during = r.states[0];
    // 50 from the saved game and 11 for the drop that completes row 0.
    EXPECT_EQ(during["score"], 61);
    EXPECT_EQ(during["sounds"], nlohmann::json::parse(R"(["startgame","explode","explode"])"));
    const auto& after = r.states[1];
    // Rows are listed from the top, so row 0 is the last of the ten.
    EXPECT_EQ(after["board"][9], "..........");
    EXPECT_EQ(after["tray"][0]["id"], 2); // the used piece came back as the new one in slot 2
    // The pieces left over move up and are numbered again: RowTwo was saved in slot 1 and now has
    // slot 0 and id 0.
    EXPECT_EQ(after["tray"][1]["type"], "RowTwo");
    EXPECT_EQ(after["tray"][1]["id"], 0);
    EXPECT_EQ(after["gameState"], "PLAY");
    EXPECT_EQ(after["best"], 80);
}

TEST_F(AppScript, RefusedDropFliesBack) {
    // Slot 2 holds the RowFive piece, and (1, 0) is already filled, so the drop must be refused.
    auto r = RunScript("kv set tutorial int 1\nkv set data string " + NearlyFullRow() +
                       "\nuntil scene Gameplay\nwait 0.5\ndrag 2 1 0\nwait 0.3\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.states.size(), 1u);
    const auto& s = r.states[0];
    EXPECT_EQ(s["score"], 50);
    EXPECT_EQ(s["board"][9], ".222222222");
    EXPECT_EQ(s["sounds"].back(), "invalid");
    EXPECT_EQ(s["tray"][2]["id"], 2);
    EXPECT_EQ(s["dragging"], false);
}

TEST_F(AppScript, SeededReplayGivesTheIdenticalState) {
    // The device's clock is in the state (and in what the services store): it is set, so the
    // runs do not differ by when they ran.
    const std::string script =
        "clock set 2026-03-04T10:00:00\nkv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\n"
        "drag 0 2 2\nwait 0.5\ndrag 1 7 7\nwait 0.5\n"
        "drag 2 4 5\nwait 0.5\nstate\n";
    // Each run has its own data folder; on a shared one the second run would continue the first
    // one's game and not replay it.
    auto a = RunScript(script, 1234, "a");
    auto b = RunScript(script, 1234, "b");
    ASSERT_EQ(a.states.size(), 1u);
    ASSERT_EQ(b.states.size(), 1u);
    EXPECT_EQ(a.states[0].dump(), b.states[0].dump());
    auto c = RunScript(script, 4321, "c");
    ASSERT_EQ(c.states.size(), 1u);
    EXPECT_NE(a.states[0]["tray"].dump(), c.states[0]["tray"].dump())
        << "another seed deals other pieces";
}

TEST_F(AppScript, RelaunchRestoresBoardTrayAndScore) {
    // Three states: after the pause, at the first frame after the relaunch, and in the restored
    // Gameplay scene. The script itself writes no saved game, so the third state must come from
    // what the first launch stored.
    auto r =
        RunScript("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\ndrag 0 3 3\nwait 0.5\n"
                  "drag 1 6 2\nwait 0.5\napp pause\nstate\nrelaunch\nframes 1\nstate\n"
                  "until scene Gameplay\nframes 1\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.states.size(), 3u);
    const auto& before = r.states[0];
    // A relaunch starts the process over: its first frame is the loading screen's.
    EXPECT_EQ(r.states[1]["frame"], 1);
    EXPECT_EQ(r.states[1]["scene"], "Loading");
    const auto& after = r.states[2];
    // Without a score above 0 the comparisons below could pass on two empty games.
    EXPECT_GT(before["score"].get<int>(), 0);
    EXPECT_EQ(after["score"], before["score"]);
    EXPECT_EQ(after["board"], before["board"]);
    for (int i = 0; i < 3; ++i) {
        for (const char* k : {"id", "type", "color", "available", "dead"}) {
            EXPECT_EQ(after["tray"][i][k], before["tray"][i][k]) << "piece " << i << " " << k;
        }
    }
}

TEST_F(AppScript, MalformedLinesAreReportedAndSkipped) {
    // Script lines are counted from 1, comments and blank lines included: the six bad ones are 2
    // to 7, the comment is 8 and the state is 11.
    auto r = RunScript(
        "kv set tutorial int 1\nframes x\nfly away\ntouch down 1\ndrag 3 0 0\nkv set k int nope\n"
        "press nothing\n# a comment\n\nframes 2\nstate\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0]["frame"], 2);
    for (int line : {2, 3, 4, 5, 6, 7}) {
        EXPECT_NE(r.err.find("error: LINE " + std::to_string(line) + ": "), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(r.err.find("LINE 8"), std::string::npos);
    EXPECT_EQ(r.err.find("LINE 11"), std::string::npos);
}

TEST_F(AppScript, StateLineHoldsTheDocumentedKeys) {
    auto r = RunScript("kv set tutorial int 1\nkv set note string two words {\"a\": 1}\nframes 3\n"
                       "state\nuntil scene Gameplay\nframes 1\nstate\n");
    ASSERT_EQ(r.states.size(), 2u);
    // The same keys must be there in the loading scene and in the game, so a reader of the states
    // need not look at the scene first.
    for (const auto& s : r.states) {
        for (const char* k :
             {"frame",  "time",       "scene",     "language", "gameState", "score",
              "best",   "shownScore", "shownBest", "board",    "locked",    "highlighted",
              "tray",   "dragging",   "isHint",    "tutorial", "popups",    "menuOut",
              "muted",  "sounds",     "log",       "kv",       "loading",   "services",
              "remote", "events",     "clock"}) {
            EXPECT_TRUE(s.contains(k)) << k;
        }
    }
    const auto& loading = r.states[0];
    EXPECT_EQ(loading["scene"], "Loading");
    // Three frames of a sixtieth of a second each are 0.05 s.
    EXPECT_NEAR(loading["time"].get<double>(), 3.0 / 60, 1e-6);
    EXPECT_EQ(loading["kv"]["note"], "two words {\"a\": 1}");
    const auto& s = r.states[1];
    EXPECT_EQ(s["scene"], "Gameplay");
    EXPECT_EQ(s["kv"]["mute"], "False");
    EXPECT_EQ(s["locked"][0], "0000000000");
    EXPECT_EQ(s["board"].size(), 10u);
}

TEST_F(AppScript, LangPicksTheGameLanguageOrSaysWhichItKnows) {
    struct Case {
        const char* arg;
        const char* language;
        bool unknown;
    };
    // A name may be in lower case, and a code may be written with _ or -, as zh_TW and pt-BR show;
    // fr is not known and falls back to English like Klingon. All cases use one data folder, so
    // English after Portuguese also shows that the choice does not outlast the run.
    for (const Case c :
         {Case{"", "English", false}, Case{"--lang Japanese", "Japanese", false},
          Case{"--lang russian", "Russian", false},
          Case{"--lang zh_TW", "ChineseTraditional", false},
          Case{"--lang pt-BR", "Portuguese", false}, Case{"--lang Klingon", "English", true},
          Case{"--lang fr", "English", true}}) {
        auto r = RunScript("frames 1\nstate\n", 5, "data", c.arg);
        EXPECT_EQ(r.status, 0) << c.arg;
        ASSERT_EQ(r.states.size(), 1u) << c.arg;
        EXPECT_EQ(r.states[0]["language"], c.language) << c.arg;
        const bool said = r.err.find("unknown language") != std::string::npos;
        EXPECT_EQ(said, c.unknown) << c.arg << ": " << r.err;
        if (c.unknown) {
            for (const char* known : {"English", "Japanese", "ChineseTraditional", "Vietnamese"}) {
                EXPECT_NE(r.err.find(known), std::string::npos) << r.err;
            }
            EXPECT_NE(r.err.find("going on in English"), std::string::npos) << r.err;
        }
    }
}

TEST_F(AppScript, BackThatQuitsEndsTheSession) {
    // The back key on the game-over panel quits the game; the lines after it are not run.
    auto r = RunScript("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\npress pause\n"
                       "wait 0.3\npress home\n"
                       "wait 1\nstate\nback\nstate\ndrag 0 4 4\nkv set after int 1\n");
    // Quitting by the back key is a normal end, so the exit status is 0 although script lines are
    // left.
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.states.size(), 1u) << "a state line came from a game that had quit";
    EXPECT_TRUE(r.states[0]["popups"]["gameover"].get<bool>());
    EXPECT_TRUE(r.err.find("error") == std::string::npos) << r.err;
    // Nothing ran on the store after the quit either.
    auto again = RunScript("until scene Gameplay\nframes 1\nstate\n");
    ASSERT_EQ(again.states.size(), 1u);
    EXPECT_FALSE(again.states[0]["kv"].contains("after"));

    // Back with no panel shown only slides the menu: the session goes on.
    auto menu = RunScript("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\nback\nwait 0.3\n"
                          "state\n",
                          5, "menu");
    ASSERT_EQ(menu.states.size(), 1u);
    EXPECT_TRUE(menu.states[0]["menuOut"].get<bool>());
}

TEST_F(AppScript, StandardInputIsAnsweredLineByLine) {
    const std::string data = dir_ + "/live";
    // A script named - is read from standard input, so the session stays open and takes lines as
    // they are sent.
    test::PipedChild child(
        {KB_PROGRAM, "--headless", "--script", "-", "--data-dir", data, "--seed", "3"});
    ASSERT_TRUE(child.started());
    // No line gives a null value and a line that is not JSON a discarded one; neither is an
    // object, so the assert after each call catches both.
    auto readState = [&]() {
        const auto line = child.ReadLine();
        return line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
    };
    // The answer must come while the input is still open: the bot decides its next move on it.
    ASSERT_TRUE(child.Send("kv set tutorial int 1\nframes 2\nstate\n"));
    const auto first = readState();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["frame"], 2);
    ASSERT_TRUE(child.Send("frames 3\nstate\n"));
    const auto second = readState();
    ASSERT_TRUE(second.is_object());
    EXPECT_EQ(second["frame"], 5);
    ASSERT_TRUE(child.Send("quit\n"));
    EXPECT_EQ(child.Wait(), 0);
}

// What the program says when it cannot start: the cause, first, and in its own words.
TEST_F(AppScript, StartFailuresSayWhatIsWrong) {
    const std::string file = dir_ + "/afile";
    std::ofstream(file) << "not a folder";
    std::ofstream(dir_ + "/script.txt") << "state\n";
    const std::string kb = KB_PROGRAM;
    // The display variables are taken out of the inherited environment, so the result does not
    // depend on whether the machine running the tests has a screen.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "
                                  "-u SDL_VIDEODRIVER ";
    // The display libraries keep what they allocate until exit; a sanitizer build's leak report
    // would only hide the line under test.
    const std::string noLeaks = "ASAN_OPTIONS=detect_leaks=0 ";
    struct Case {
        std::string command;
        std::string firstLine; // how the output begins
        int status;
    };
    // Status 1 is a start that failed, 2 an argument that cannot be used. The simulate case first
    // prints how many games it falls back to and then fails on the missing catalogue, so its first
    // line is that notice.
    const std::vector<Case> cases = {
        {noDisplay + noLeaks + kb + " --data-dir " + dir_ + "/d",
         "kelvblocks: cannot open a window: no display found (DISPLAY is not set)", 1},
        {"env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER DISPLAY=:97 " + noLeaks +
             kb + " --data-dir " + dir_ + "/d",
         "kelvblocks: cannot open a window: the display server DISPLAY=:97 could not be reached",
         1},
        {kb + " --headless --script " + dir_ + "/script.txt --data-dir " + file,
         "kelvblocks: --data-dir " + file + " is a file, not a folder", 2},
        {kb + " simulate --seed 1 --catalogue " + dir_ + "/missing.json",
         "simulate: no --games given; playing 100 games", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto [out, status] = test::ShellOutput(c.command + " 2>&1");
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine) << out;
        // The variable was unset above, and a complaint about it would send the user after the
        // wrong cause.
        EXPECT_EQ(out.find("XDG_RUNTIME_DIR"), std::string::npos) << out;
        EXPECT_EQ(out.find("LINE"), std::string::npos) << out;
    }
}

TEST_F(AppScript, DamagedStoreIsSetAsideAndTheGamePlaysOn) {
    // Must match the default folder name in RunScript, or the damage would be done where the
    // program does not look.
    const std::string data = dir_ + "/data";
    const std::string store = data + "/store.sqlite3";
    struct Damage {
        const char* name;
        void (*apply)(const std::string& store);
    };
    const Damage damages[] = {
        {"random bytes",
         [](const std::string& f) {
             std::ofstream(f, std::ios::binary) << std::string(5000, '\x9c');
         }},
        {"a folder in its place",
         [](const std::string& f) { std::filesystem::create_directory(f); }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        // Clears what the case before left, including the good store its run made.
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        d.apply(store);
        auto r = RunScript(
            "kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\ndrag 0 4 4\nwait 0.5\napp "
            "pause\nstate\n");
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.states.size(), 1u);
        EXPECT_GT(r.states[0]["score"].get<int>(), 0);
        // Counts each "kept as" in the output: exactly one is expected, so the damaged store is
        // reported once and not again at later accesses.
        std::size_t said = 0;
        for (std::size_t at = r.err.find("kept as"); at != std::string::npos;
             at = r.err.find("kept as", at + 1)) {
            ++said;
        }
        EXPECT_EQ(said, 1u) << r.err;
        // The next launch finds the new store as it was left.
        auto again = RunScript("until scene Gameplay\nframes 1\nstate\n");
        EXPECT_EQ(again.status, 0);
        ASSERT_EQ(again.states.size(), 1u);
        EXPECT_EQ(again.states[0]["score"], r.states[0]["score"]);
        EXPECT_EQ(again.err.find("kept as"), std::string::npos) << again.err;
    }
}

TEST_F(AppScript, SecondProgramOnTheDataFolderIsRefused) {
    const std::string data = dir_ + "/data";
    test::PipedChild first({KB_PROGRAM, "--headless", "--script", "-", "--data-dir", data});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.Send("kv set tutorial int 1\nframes 1\nstate\n"));
    // A state line proves that the first program is up and holds the folder. Starting the second
    // without waiting for it would leave open which of them came first.
    ASSERT_TRUE(first.ReadLine()) << "the first program is running";

    // A scripted session and a window on the same folder both say why and stop; neither needs
    // a display to do so.
    auto second = RunScript("state\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.states.empty());
    EXPECT_NE(second.err.find("already running on the data folder " + data), std::string::npos)
        << second.err;
    const std::string windowErr = dir_ + "/window.txt";
    // SDL's offscreen driver needs no display, so this run without --headless is stopped by the
    // folder in use and not by a missing screen.
    const int window = std::system((std::string("SDL_VIDEODRIVER=offscreen ") + KB_PROGRAM +
                                    " --data-dir " + data + " 2>" + windowErr + " >/dev/null")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(window), 1);
    std::ifstream w(windowErr);
    const std::string windowText((std::istreambuf_iterator<char>(w)), {});
    EXPECT_NE(windowText.find("already running on the data folder"), std::string::npos)
        << windowText;

    ASSERT_TRUE(first.Send("quit\n"));
    // Waits for the process to be gone, since the folder is taken for as long as it runs.
    first.Wait();
    auto third = RunScript("state\n");
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.states.size(), 1u);
}

TEST_F(AppScript, NumbersThatDoNotFitAreErrorLinesNotMoves) {
    auto r = RunScript("kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\ndrag 0 4294967300 "
                       "4294967300\nwait 0.5\n"
                       "wait 1e-45\nstate\n");
    EXPECT_NE(r.err.find("error: LINE 4: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("LINE 6"), std::string::npos) << r.err;
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0]["score"], 0) << "no piece was dropped";
}

TEST_F(AppScript, UnreadableScriptFails) {
    const std::string cmd = std::string(KB_PROGRAM) + " --headless --script " + dir_ +
                            "/missing.txt --data-dir " + dir_ + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST_F(AppScript, EventsPrintsWhatTheSessionsKept) {
    // The clock is set so that the stored time can be predicted, and the session has ended before
    // the events command opens the folder.
    auto r = RunScript(
        "ads fill primary banner off\nclock set 2026-02-02T10:00:00\nkv set tutorial int 1\n"
        "until scene Gameplay\n"
        "wait 1.2\npress pause\nwait 0.3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [out, status] = test::ShellOutput(std::string(KB_PROGRAM) + " events --data-dir " +
                                                 dir_ + "/data 2>/dev/null");
    EXPECT_EQ(status, 0);
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        rows.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(rows.size(), 3u) << out;
    EXPECT_EQ(rows[0]["kind"], "user_property");
    EXPECT_EQ(rows[0]["params"], nlohmann::json::parse(R"([["value","Google"]])"));
    EXPECT_EQ(rows[1]["kind"], "user_id");
    EXPECT_EQ(rows[1]["params"], nlohmann::json::parse(R"([["value","uber_user_510"]])"));
    EXPECT_EQ(rows[2]["kind"], "event");
    EXPECT_EQ(rows[2]["name"], "Pause");
    EXPECT_EQ(rows[2]["sent"], false); // no collector is set
    // The first 16 characters go down to the minute; the seconds may have moved on while the
    // script ran.
    EXPECT_EQ(rows[2]["time"].get<std::string>().substr(0, 16), "2026-02-02T10:00");

    // A folder with nothing kept prints nothing; a bad --backend is refused.
    EXPECT_EQ(test::ShellOutput(std::string(KB_PROGRAM) + " events --data-dir " + dir_ + "/none"),
              (std::pair<std::string, int>{"", 0}));
    const auto bad = test::ShellOutput(std::string(KB_PROGRAM) + " --backend maybe 2>&1");
    EXPECT_EQ(bad.second, 2);
    EXPECT_NE(bad.first.find("--backend takes available or unavailable"), std::string::npos)
        << bad.first;
}

// A saved game one drop from its end: a checkerboard with single holes only, a single cell and
// two 3 × 3 pieces in the tray. Dropping the single cell on (0, 0) clears nothing, and with seed
// 5 the new piece fits no hole.
std::string OneDropFromTheEnd(int replayNumber) {
    DataSaveModule d;
    d.score = 57;
    d.bestScore = 120;
    d.replayNumber = replayNumber;
    for (int i = 0; i < 100; ++i) {
        // Row plus column odd means filled. Cell 0 gives 0 + 0, a hole; cell 1 gives 0 + 1 and
        // cell 10 gives 1 + 0, both filled. The side neighbours of a hole differ from it by one,
        // so every hole is a single cell.
        const bool filled = (i / 10 + i % 10) % 2 == 1;
        d.gridInfos[static_cast<std::size_t>(i)] = {1 + i % 7, filled ? 1 : 0, 0};
    }
    d.blockInfo[0] = {1, 10, 1, 0, 0}; // One
    d.blockInfo[1] = {1, 8, 1, 0, 1};  // NineSquare
    d.blockInfo[2] = {1, 8, 1, 0, 2};
    return d.ToJson();
}

TEST_F(AppScript, SettingsOnTheCommandLineGoOverTheBuildsOwn) {
    auto r = RunScript("kv set tutorial int 1\nuntil scene Gameplay\nwait 2.2\npress ad-banner\n"
                       "state\n",
                       5, "data", "--setting adClickUrl=https://other.example/ad=1");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0]["opened"], nlohmann::json::array({"https://other.example/ad=1"}))
        << "the value is everything after the first '='";

    // The first has no key and the second no '=', the two ways in which KEY=VALUE can be
    // incomplete here.
    for (const std::string bad : {"=x", "noValue"}) {
        auto b = RunScript("state\n", 5, "data", "--setting " + bad);
        EXPECT_EQ(b.status, 2);
        EXPECT_NE(b.err.find("--setting takes KEY=VALUE, got '" + bad + "'"), std::string::npos)
            << b.err;
    }
}

TEST_F(AppScript, RatingPopupThroughTheScriptedButtons) {
    // RunScript's default seed of 5 is part of this set-up: with it the new piece fits nowhere and
    // the drop ends the game. The 5 given here is the replay count, enough to bring up the rating
    // without a remote setting.
    const std::string end = "kv set tutorial int 1\nkv set data string " + OneDropFromTheEnd(5) +
                            "\nuntil scene Gameplay\nwait 0.5\ndrag 0 0 0\n";
    // The first close comes directly after the state, while the panel is still opening, and is
    // ignored; after the wait the stars respond.
    auto r = RunScript(end + "until popups.rate true 10\nstate\npress close\nwait 1\npress star3\n"
                             "state\npress star5\nstate\npress ok\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.find("error") == std::string::npos) << r.err;
    ASSERT_EQ(r.states.size(), 4u);
    const auto& opened = r.states[0]["rate"];
    EXPECT_EQ(opened, nlohmann::json::parse(R"({"open": true, "canOpen": false,
        "description": "Do you like this game?", "explain": "Click stars to rate!",
        "explainShown": true, "fontSize": 19, "stars": [false, false, false, false, false],
        "ok": false})"));
    EXPECT_EQ(r.states[0]["popups"]["gameover"], false);
    const auto& three = r.states[1]["rate"];
    EXPECT_EQ(three["open"], true) << "close in the opening second was ignored";
    EXPECT_EQ(three["stars"], nlohmann::json::parse("[true, true, true, false, false]"));
    EXPECT_EQ(three["explainShown"], false);
    EXPECT_EQ(three["ok"], true);
    EXPECT_EQ(r.states[2]["rate"]["stars"],
              nlohmann::json::parse("[true, true, true, true, true]"));
    const auto& after = r.states[3];
    EXPECT_EQ(after["rate"]["open"], false);
    EXPECT_EQ(after["popups"]["gameover"], true);
    // Pressing ok with five stars opens the store page, which a scripted session writes to the
    // log.
    EXPECT_EQ(after["log"],
              nlohmann::json::parse(R"(["open address: https://kelvgames.example/blocks/store"])"));
    // The saved game is a JSON string inside the store's values, so it is parsed a second time to
    // read isRated.
    auto saved = DataSaveModule::FromJson(after["kv"]["data"].get<std::string>());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isRated);

    // The threshold is the remote "replay_number": 3 brings the popup on the third replay.
    const std::string remote = dir_ + "/remote.json";
    std::ofstream(remote) << R"({"replay_number": 3})";
    for (const auto& [count, rating] : {std::pair{3, true}, std::pair{2, false}}) {
        // A folder for each count, so that neither run starts from what another left in its store.
        const std::string data = "remote" + std::to_string(count);
        auto t = RunScript("kv set tutorial int 1\nkv set data string " + OneDropFromTheEnd(count) +
                               "\nuntil scene Gameplay\nwait 0.5\ndrag 0 0 0\nwait 6\nstate\n",
                           5, data, "--remote-config file://" + remote);
        ASSERT_EQ(t.states.size(), 1u) << t.err;
        EXPECT_EQ(t.states[0]["remote"]["replay_number"], "3");
        // A count of 3 reaches the threshold of 3 and shows the rating; 2 does not and goes
        // straight to game over.
        EXPECT_EQ(t.states[0]["popups"]["rate"], rating) << count;
        EXPECT_EQ(t.states[0]["popups"]["gameover"], !rating) << count;
    }
}

// The bot's games on one reused scene, split over processes that take shares as they finish,
// add up to what one process playing each game on a fresh scene would: the run with a share of
// one game per take starts every process's first game on a fresh scene.
TEST(Simulate, TotalsAreTheSameWhateverTheProcessesAndEveryDropIsChecked) {
    // Gives the printed totals without the two speeds, which differ from run to run. ASSERT macros
    // return void and cannot be used in a lambda that returns a value, hence the is_object check
    // before the erase.
    auto run = [](const std::string& args) {
        const std::string cmd = std::string(KB_PROGRAM) + " simulate " + args + " 2>/dev/null";
        const auto [out, status] = test::ShellOutput(cmd);
        EXPECT_EQ(status, 0) << cmd;
        auto j = nlohmann::json::parse(out, nullptr, false);
        EXPECT_TRUE(j.is_object()) << cmd << ": " << out;
        if (j.is_object()) {
            j.erase("gamesPerSecond");
            j.erase("dropsPerSecond");
        }
        return j;
    };
    const auto one = run("--games 12 --seed 3 --check");
    ASSERT_TRUE(one.is_object());
    EXPECT_EQ(one["games"], 12);
    const double drops = one["dropsPerGame"].get<double>() * 12;
    // dropsPerGame is an average, so multiplying it back need not be exact; 0.05 for each of 12
    // games allows a difference of 0.6 in all.
    EXPECT_NEAR(one["dropsChecked"].get<double>(), drops, 12 * 0.05);
    EXPECT_GT(drops, 12 * 50.0); // the bot plays whole games, not a move or two
    for (const char* jobs : {"2", "5"}) {
        // Compared as a whole with the run that was given no --jobs. 12 games do not divide evenly
        // by 5, so uneven shares are covered too.
        EXPECT_EQ(run(std::string("--games 12 --seed 3 --check --jobs ") + jobs), one) << jobs;
    }
    // Another seed must change the totals, or the equalities above would prove little.
    EXPECT_NE(run("--games 12 --seed 4 --check"), one);
}

// Without --check the games are played in threads, each on a mask game with a generator of its
// own: what they print is what one thread prints, apart from the speeds.
TEST(Simulate, OutputIsTheSameWhateverTheThreads) {
    auto run = [](const std::string& jobs) {
        const std::string cmd = std::string(KB_PROGRAM) + " simulate --games 40 --seed 6 --jobs " +
                                jobs + " 2>/dev/null";
        const auto [out, status] = test::ShellOutput(cmd);
        EXPECT_EQ(status, 0) << cmd;
        auto j = nlohmann::json::parse(out, nullptr, false);
        EXPECT_TRUE(j.is_object()) << cmd << ": " << out;
        if (j.is_object()) {
            EXPECT_GT(j["dropsPerSecond"].get<double>(), 0) << cmd;
            j.erase("gamesPerSecond");
            j.erase("dropsPerSecond");
        }
        return j;
    };
    const auto one = run("1");
    ASSERT_TRUE(one.is_object());
    EXPECT_EQ(one["games"], 40);
    // Without --check no checked drops are reported, and the key is left out rather than given as
    // 0.
    EXPECT_FALSE(one.contains("dropsChecked"));
    // 40 games do not divide evenly by 3, and 40 jobs come to one game for each.
    for (const char* jobs : {"3", "8", "40"}) {
        EXPECT_EQ(run(jobs), one) << jobs;
    }
}

} // namespace
} // namespace kb
