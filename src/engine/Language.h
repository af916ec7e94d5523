#pragma once
#include <string>
#include <vector>

namespace kb {

// The language names the game's texts and font chains are keyed by. English is the fallback
// for every language the game has no texts for.
const std::vector<std::string>& GameLanguages();

// A system locale ("ja", "zh" + "TW", "pt" + "BR", …) under the game's names; a language the
// game does not name maps to English.
std::string LanguageFromLocale(const std::string& language, const std::string& country);

// What a --lang value names: a game language (any letter case) or a locale such as "ja" or
// "zh_TW"; empty when it names neither.
std::string LanguageFromName(const std::string& name);

} // namespace kb
