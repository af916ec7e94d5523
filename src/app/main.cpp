#include "app/Options.h"
#include "app/ScriptSession.h"
#include "app/Simulate.h"
#include "app/WindowApp.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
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
    if (options->simulate) {
        return kb::RunSimulate(*options, std::cout, std::cerr);
    }
    if (options->headless) {
        kb::ScriptSession session(*options, std::cout, std::cerr);
        if (options->script == "-") {
            return session.Run(std::cin, true);
        }
        std::ifstream in(options->script);
        if (!in) {
            std::cerr << "kelvblocks: cannot read script " << options->script << "\n";
            return 1;
        }
        return session.Run(in, false);
    }
    return kb::RunWindow(*options, std::cerr);
}
