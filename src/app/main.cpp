/*
 * Program entry: parses the command line, settles the language, then hands the options to a single
 * mode and returns that mode's status. The modes are tested in a fixed order, so events wins over
 * push, push over simulate, and simulate over a script session; the browser or window app runs
 * when none of them was asked for. Here, status 2 reports bad options or a data folder that is a
 * file, and 1 a script that can't be opened.
 */
#include "app/Events.h"
#include "app/Options.h"
#include "app/Push.h"
#include "app/WindowApp.h"
#include "app/harness/ScriptSession.h"
#include "app/harness/Simulate.h"
#include "engine/StartTimeline.h"

#ifdef __EMSCRIPTEN__
#include "app/BrowserApp.h"
#endif

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    kb::StartTimeline::Mark("main");
    std::string error;
    auto options = kb::ParseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "kelvblocks: " << error << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << kb::UsageText();
        return 0;
    }
    options->lang = kb::ResolveLanguage(options->lang, std::cerr);
    if (options->events) {
        return kb::RunEvents(*options, std::cout, std::cerr);
    }
    if (options->push) {
        return kb::RunPush(*options, std::cout, std::cerr);
    }
    if (options->simulate) {
        if (!options->gamesGiven) {
            std::cerr << "simulate: no --games given; playing " << options->games << " games\n";
        }
        return kb::RunSimulate(*options, std::cout, std::cerr);
    }
    if (!options->dataDir.empty()) {
        // Said before anything starts: a folder that is a file is no fault of any script line.
        std::error_code ec;
        // With an error code passed in, status doesn't throw; a path that doesn't exist yet passes
        // the test below.
        const auto status = std::filesystem::status(options->dataDir, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
            std::cerr << "kelvblocks: --data-dir " << options->dataDir
                      << " is a file, not a folder\n";
            return 2;
        }
    }
    if (options->headless || options->stayOpen) {
        kb::ScriptSession session(*options, std::cout, std::cerr);
        if (options->script == "-") {
            return session.Run(std::cin, true);
        }
        std::ifstream in(options->script);
        if (!in) {
            std::cerr << "kelvblocks: cannot read script " << options->script << "\n";
            return 1;
        }
        const int status = session.Run(in, false);
        // A failed script ends the run with its own status instead of holding it open.
        return options->stayOpen && status == 0 ? session.StayOpen() : status;
    }
#ifdef __EMSCRIPTEN__
    return kb::RunBrowser(*options, std::cerr);
#else
    return kb::RunWindow(*options, std::cerr);
#endif
}
