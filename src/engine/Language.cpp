#include "engine/Language.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kb {
namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

const std::vector<std::string>& GameLanguages() {
    static const std::vector<std::string> names = {
        "English",    "Japanese", "Chinese",    "ChineseSimplified", "ChineseTraditional",
        "Indonesian", "Korean",   "Portuguese", "Russian",           "Spanish",
        "Thai",       "Turkish",  "Ukrainian",  "Vietnamese"};
    return names;
}

std::string LanguageFromLocale(const std::string& language, const std::string& country) {
    static const std::map<std::string, std::string> byCode = {
        {"en", "English"}, {"ja", "Japanese"},   {"id", "Indonesian"}, {"in", "Indonesian"},
        {"ko", "Korean"},  {"pt", "Portuguese"}, {"ru", "Russian"},    {"es", "Spanish"},
        {"th", "Thai"},    {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"vi", "Vietnamese"}};
    const std::string lang = Lower(language);
    if (lang == "zh") {
        // Taiwan, Hong Kong and Macau write the traditional characters.
        // The country may come with a script ("Hant-TW"): any one of the parts decides.
        const std::string c = Lower(country) + "-";
        for (std::size_t at = 0, end; (end = c.find_first_of("_-", at)) != std::string::npos;
             at = end + 1) {
            const std::string part = c.substr(at, end - at);
            if (part == "tw" || part == "hk" || part == "mo" || part == "hant") {
                return "ChineseTraditional";
            }
        }
        return "ChineseSimplified";
    }
    auto it = byCode.find(lang);
    return it == byCode.end() ? "English" : it->second;
}

std::string LanguageFromName(const std::string& name) {
    const std::string low = Lower(name);
    for (const std::string& n : GameLanguages()) {
        if (Lower(n) == low) {
            return n;
        }
    }
    // A locale: two or three letters, then optionally _ or - and a region or script.
    const std::size_t sep = low.find_first_of("_-");
    const std::string code = low.substr(0, sep);
    if (code.size() < 2 || code.size() > 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        return {};
    }
    const std::string region = sep == std::string::npos ? "" : low.substr(sep + 1);
    const std::string mapped = LanguageFromLocale(code, region);
    // English is the fallback for unknown codes, so only "en" itself names it.
    return mapped == "English" && code != "en" ? std::string() : mapped;
}

} // namespace kb
