#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kb {

struct Options {
    bool headless = false;
    std::string script; // "-" for standard input
    // After the script's last line the game goes on in a window from where the session left it
    // (for measuring and looking at a given screen from outside).
    bool stayOpen = false;
    std::string dataDir; // empty: the user's data folder
    std::optional<std::uint64_t> seed;
    std::string lang;
    // The remote configuration's address instead of the build's; empty: the build's.
    std::string remoteConfig;
    // The cloud storage's base address instead of the build's; empty: the build's.
    std::string storageBase;
    // The studio's server (http or https, no trailing slash): the remote configuration, the
    // storage, the collector and the push messages all at once, unless one is named on its own.
    std::string server;
    // Build settings given on the command line, over those of content/settings.json.
    std::vector<std::pair<std::string, std::string>> settings;
    // Off: the backend services answer "unavailable".
    bool backendAvailable = true;
    bool help = false;
    // events: print the kept analytics
    bool events = false;
    // push: leave a message for the game on the data folder
    bool push = false;
    std::string from;
    std::string pushText;
    bool pushTextGiven = false;
    // simulate
    bool simulate = false;
    int games = 100;
    bool gamesGiven = false;
    int jobs = 1; // processes sharing the games
    std::string catalogue;
    bool check = false; // check the board, tray and save after every drop
};

// Parses the command line. On a bad argument returns none and sets error to a message.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);
std::string UsageText();

// The game's name for a --lang value (see engine/Language.h); empty stays empty (the device
// decides). An unknown value is reported on err with the names the game knows, and English is
// used.
std::string ResolveLanguage(const std::string& lang, std::ostream& err);

} // namespace kb
