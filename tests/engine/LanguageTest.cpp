/*
 * Checks the two ways a language name is picked, which differ on failure. A locale, split into
 * language and country, gives a name in each row, with English standing in for what the game does
 * not offer. A command-line argument may be a game name or a locale string, and gives an empty
 * string when it is neither, so a caller can tell a bad argument from a real choice.
 */
#include "engine/Language.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Chinese is the language whose country matters: TW, HK and MO give the traditional script, while
// CN, SG and no country give the simplified one. A Hant tag outweighs the region after it, so
// Hant-SG is traditional.
TEST(PlatformLanguage, LocalesMapToTheGamesNames) {
    struct Case {
        const char* language;
        const char* country;
        const char* name;
    };
    for (const Case c : {Case{"ja", "JP", "Japanese"},
                         Case{"zh", "CN", "ChineseSimplified"},
                         Case{"zh", "", "ChineseSimplified"},
                         Case{"zh", "TW", "ChineseTraditional"},
                         Case{"zh", "HK", "ChineseTraditional"},
                         Case{"zh", "MO", "ChineseTraditional"},
                         Case{"zh", "Hant-SG", "ChineseTraditional"},
                         Case{"zh", "SG", "ChineseSimplified"},
                         Case{"id", "", "Indonesian"},
                         Case{"in", "ID", "Indonesian"},
                         Case{"ko", "KR", "Korean"},
                         Case{"pt", "BR", "Portuguese"},
                         Case{"ru", "", "Russian"},
                         Case{"es", "MX", "Spanish"},
                         Case{"th", "TH", "Thai"},
                         Case{"tr", "", "Turkish"},
                         Case{"uk", "UA", "Ukrainian"},
                         Case{"vi", "VN", "Vietnamese"},
                         Case{"en", "GB", "English"},
                         Case{"EN", "us", "English"},
                         Case{"fr", "FR", "English"},
                         Case{"C", "", "English"},
                         Case{"", "", "English"}}) {
        EXPECT_EQ(LanguageFromLocale(c.language, c.country), c.name)
            << c.language << "_" << c.country;
    }
}

TEST(PlatformLanguage, NamesAndLocalesOnTheCommandLine) {
    for (const std::string& n : GameLanguages()) {
        EXPECT_EQ(LanguageFromName(n), n);
    }
    EXPECT_EQ(GameLanguages().size(), 14u) << "eleven languages, Chinese in three, and English";
    struct Case {
        const char* arg;
        const char* name;
    };
    // An unsupported locale does not fall back to English here: fr gives an empty string. A prefix
    // is not enough either, so j does not reach ja.
    for (const Case c :
         {Case{"japanese", "Japanese"}, Case{"THAI", "Thai"}, Case{"ja", "Japanese"},
          Case{"zh_TW", "ChineseTraditional"}, Case{"zh-Hant-TW", "ChineseTraditional"},
          Case{"pt_BR.UTF-8", "Portuguese"}, Case{"en_US", "English"}, Case{"fr", ""},
          Case{"Klingon", ""}, Case{"", ""}, Case{"j", ""}, Case{"../ja", ""}}) {
        EXPECT_EQ(LanguageFromName(c.arg), c.name) << c.arg;
    }
}

} // namespace
} // namespace kb
