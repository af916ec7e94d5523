/*
 * Turns the command line into an Options record and supplies the help text and language name that
 * go with it. ParseOptions walks the arguments once from left to right, steps past each value it
 * consumes, and then checks the combinations that only the complete record can show. The first
 * refusal ends the parse, and the message is left to the caller to print. The language is stored
 * as typed; ResolveLanguage turns it into a known name in a separate step.
 */
#include "app/Options.h"

#include "engine/Language.h"

#include <cerrno>
#include <cstdlib>

namespace kb {
namespace {
// Succeeds only when the whole string reads as a decimal number that fits; out keeps its old value
// on failure. A leading minus is refused up front because strtoull would wrap it: -1 would come
// back as 18446744073709551615.
bool ParseU64(const std::string& s, std::uint64_t& out) {
    if (s.empty() || s[0] == '-') {
        return false;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would make a good
    // number fail.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    // end stops at the first character that is not part of the number: 12x leaves it on x and is
    // refused.
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}
} // namespace

// Nothing ties this text to ParseOptions: an option added or a rule changed there has to be
// written here too.
std::string UsageText() {
    return "Kelv Blocks - a 10 x 10 block puzzle.\n"
           "\n"
           "Usage:\n"
           "  kelvblocks [--data-dir DIR] [--seed N] [--lang NAME] [--remote-config URL]\n"
           "             [--storage-base URL] [--server URL] [--backend available|unavailable]\n"
           "             [--setting KEY=VALUE]...\n"
           "      play in a window\n"
           "  kelvblocks --headless --script FILE [--data-dir DIR] [--seed N] [--lang NAME]\n"
           "             [--server URL]\n"
           "      run a scripted session without a window; FILE may be - for standard input\n"
           "  kelvblocks --script FILE --stay-open [options of the window]\n"
           "      run a scripted session, then go on in a window from where it ended\n"
           "  kelvblocks simulate --games N [--seed S] [--catalogue FILE] [--jobs N] [--check]\n"
           "      let a bot play N games and print statistics as JSON; --jobs shares the\n"
           "      games among N processes with the same totals as one; --check checks the\n"
           "      board, the tray and the saved game after every drop (a soak)\n"
           "  kelvblocks events [--data-dir DIR]\n"
           "      print the analytics kept in the data folder, one JSON object a line\n"
           "  kelvblocks push [--data-dir DIR] --from SENDER TEXT\n"
           "      send a push message to the game on the data folder: a running game logs\n"
           "      it within a second, else the next start does (SENDER 1 to 128 bytes\n"
           "      of UTF-8 without control or format characters, TEXT at most 4096 bytes)\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR    keep the saved game in DIR instead of the user's data folder\n"
           "  --seed N          seed the game's random generator (same seed, same session)\n"
           "  --lang NAME       language of the texts: English, Japanese, Chinese,\n"
           "                    ChineseSimplified, ChineseTraditional, Indonesian, Korean,\n"
           "                    Portuguese, Russian, Spanish, Thai, Turkish, Ukrainian,\n"
           "                    Vietnamese, or a locale such as ja or pt_BR (default: the\n"
           "                    system's language in a window, English headless)\n"
           "  --remote-config URL  fetch the remote configuration from URL (http, https or\n"
           "                    file) instead of the build's address\n"
           "  --storage-base URL  the cloud storage's base address (http, https or file)\n"
           "                    instead of the build's\n"
           "  --server URL      the studio's server (http or https): the remote configuration\n"
           "                    from URL/remote-config.json, the storage at URL/storage/,\n"
           "                    analytics posted to URL/collect and push messages from\n"
           "                    URL/push; --remote-config and --storage-base still win\n"
           "  --setting KEY=VALUE  use VALUE for the build setting KEY (content/settings.json)\n"
           "                    in this run; may be given more than once\n"
           "  --backend available|unavailable  unavailable: run without the backend\n"
           "                    services (no remote values, no analytics)\n"
           "  --help            show this text\n";
}

std::string ResolveLanguage(const std::string& lang, std::ostream& err) {
    // Empty returns before the lookup, so leaving out --lang is not reported as an unknown
    // language.
    if (lang.empty()) {
        return {};
    }
    std::string name = LanguageFromName(lang);
    if (name.empty()) {
        err << "kelvblocks: unknown language '" << lang << "' for --lang; known:";
        const char* sep = " ";
        for (const std::string& n : GameLanguages()) {
            err << sep << n;
            sep = ", ";
        }
        err << " (or a locale such as ja); going on in English\n";
        name = "English";
    }
    return name;
}

// error must come in empty: the number options keep a message already in it, so an old text would
// hide theirs.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i onto it, so the loop's own
        // step passes it. In --seed --headless the seed's value is --headless, which then fails as
        // a number.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "missing value after " + a;
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--stay-open") {
            o.stayOpen = true;
        } else if (a == "simulate" && i == 1) {
            // The command words count only as the first argument, so the later branches that
            // depend on simulate or push find the flag already set.
            o.simulate = true;
        } else if (a == "--script") {
            if (!value(o.script)) {
                return std::nullopt;
            }
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) {
                return std::nullopt;
            }
        } else if (a == "--lang") {
            if (!value(o.lang)) {
                return std::nullopt;
            }
        } else if (a == "--remote-config") {
            if (!value(o.remoteConfig)) {
                return std::nullopt;
            }
        } else if (a == "--storage-base") {
            if (!value(o.storageBase)) {
                return std::nullopt;
            }
        } else if (a == "--server") {
            if (!value(v)) {
                return std::nullopt;
            }
            while (!v.empty() && v.back() == '/') {
                v.pop_back();
            }
            const bool web = v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0;
            // The index just after the scheme, 7 for http and 8 for https. Without :// the sum
            // means nothing, but web is false then and is tested first.
            const auto host = v.find("://") + 3;
            if (!web || v.size() <= host || v.find_first_of("?#", host) != std::string::npos) {
                error = "--server takes an http or https address without a query, got '" +
                        std::string(argv[i]) + "'";
                return std::nullopt;
            }
            o.server = v;
        } else if (a == "--setting") {
            if (!value(v)) {
                return std::nullopt;
            }
            // The first equals sign splits, so the value may hold more of them: A=b=c gives A and
            // b=c. A= sets an empty value, while =b has no key and is refused. Repeated keys are
            // all kept, in the order given.
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--setting takes KEY=VALUE, got '" + v + "'";
                return std::nullopt;
            }
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--backend") {
            if (!value(v)) {
                return std::nullopt;
            }
            if (v != "available" && v != "unavailable") {
                error = "--backend takes available or unavailable, got '" + v + "'";
                return std::nullopt;
            }
            o.backendAvailable = v == "available";
        } else if (a == "events" && i == 1) {
            o.events = true;
        } else if (a == "push" && i == 1) {
            o.push = true;
        } else if (a == "--from" && o.push) {
            if (!value(o.from)) {
                return std::nullopt;
            }
        } else if (o.push && !o.pushTextGiven && (a.empty() || a[0] != '-')) {
            // The message is the first argument that no branch above took and that does not start
            // with a dash. An empty one counts too, which is why pushTextGiven is kept apart from
            // pushText. A second text ends as an unknown argument.
            o.pushText = a;
            o.pushTextGiven = true;
        } else if (a == "--check" && o.simulate) {
            o.check = true;
        } else if (a == "--catalogue") {
            if (!value(o.catalogue)) {
                return std::nullopt;
            }
        } else if (a == "--seed") {
            std::uint64_t s = 0;
            if (!value(v) || !ParseU64(v, s)) {
                // If value() failed, error already says that the value is missing; only a value
                // that was there gets the number message.
                error =
                    error.empty() ? "--seed needs a non-negative integer, got '" + v + "'" : error;
                return std::nullopt;
            }
            o.seed = s;
        } else if (a == "--games") {
            std::uint64_t g = 0;
            // The tests run in this order so that g is judged only after a successful parse. The
            // upper bound also keeps the cast to int in range.
            if (!value(v) || !ParseU64(v, g) || g == 0 || g > 100000000) {
                error = error.empty() ? "--games needs a positive integer, got '" + v + "'" : error;
                return std::nullopt;
            }
            o.games = static_cast<int>(g);
            o.gamesGiven = true;
        } else if (a == "--jobs") {
            std::uint64_t n = 0;
            if (!value(v) || !ParseU64(v, n) || n == 0 || n > 256) {
                error = error.empty()
                            ? "--jobs needs a number of processes from 1 to 256, got '" + v + "'"
                            : error;
                return std::nullopt;
            }
            o.jobs = static_cast<int>(n);
        } else {
            error = "unknown argument '" + a + "' (see --help)";
            return std::nullopt;
        }
    }
    // These checks wait for the end of the loop because options may come in any order: --headless
    // may stand before its --script. With --help they are skipped, so an incomplete command can
    // still ask for help.
    if (o.push && !o.help && (o.from.empty() || !o.pushTextGiven)) {
        error = "push needs --from SENDER and the message's TEXT";
        return std::nullopt;
    }
    if (o.stayOpen && !o.help && (o.headless || o.script.empty() || o.script == "-")) {
        error = "--stay-open needs --script FILE (a file, not -) and no --headless";
        return std::nullopt;
    }
    if (o.headless && o.script.empty() && !o.help) {
        error = "--headless needs --script FILE";
        return std::nullopt;
    }
    return o;
}

} // namespace kb
