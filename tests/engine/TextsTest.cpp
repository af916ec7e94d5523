/*
 * Checks how a language name picks an entry in the text files and what is shown when a text is
 * missing. The first two tests read the game's real files, so they also fail when a translation is
 * incomplete. The last writes a small file of its own to follow the fallback from the language's
 * entry to the default entry and then to the key itself.
 */
#include "engine/Texts.h"
#include "engine/Language.h"
#include "engine/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace kb {
namespace {

// The adjacent literals are joined at compile time, so the build must define KB_SOURCE_DIR as a
// quoted string.
const std::string kTexts = KB_SOURCE_DIR "/content/texts/";

TEST(PlatformTexts, EveryGameLanguageHasEveryInterfaceText) {
    std::ifstream in(kTexts + "ui_texts.json");
    const auto doc = nlohmann::json::parse(in);
    const auto& english = doc["languages"]["English"]["texts"];
    // Without English texts the inner loop would compare nothing and pass.
    ASSERT_FALSE(english.empty());
    std::set<std::string> titles;
    for (const std::string& lang : GameLanguages()) {
        const auto entry = TextTable::Load(kTexts + "ui_texts.json", lang).entry();
        // The raw entry is read here because Get would hide a gap by falling back to the default.
        // The document is const, so the name from entry() must exist in it.
        const auto& own = doc["languages"][entry]["texts"];
        for (const auto& [key, text] : english.items()) {
            EXPECT_TRUE(own.contains(key)) << lang << " lacks " << key;
            EXPECT_FALSE(own.value(key, std::string()).empty()) << lang << " " << key;
        }
        // Equal titles collapse in the set, so two languages that wrongly share words make it
        // smaller than expected.
        titles.insert(TextTable::Load(kTexts + "ui_texts.json", lang).Get("gameOver"));
    }
    // Chinese and ChineseSimplified share one entry; every other language has its own words.
    EXPECT_EQ(titles.size(), GameLanguages().size() - 1);
}

TEST(PlatformTexts, ALanguageIsServedByItsEntryOrTheDefault) {
    struct Case {
        const char* file;
        const char* language;
        const char* key;
        const char* text;
        int fontSize; // 0: none given
    };
    for (const Case c : {
             Case{"ui_texts.json", "Japanese", "gameOver", "ゲームオーバー", 0},
             Case{"ui_texts.json", "ChineseSimplified", "skip", "跳过", 0},
             Case{"ui_texts.json", "ChineseTraditional", "gameOver", "遊戲結束", 0},
             Case{"ui_texts.json", "French", "termsOfUse", "Terms of Use", 0},
             Case{"ui_texts.json", "", "gameOver", "Game Over", 0},
             Case{"rate_texts.json", "ChineseTraditional", "Description", "你喜欢这个游戏吗？", 19},
             Case{"rate_texts.json", "Japanese", "explain", "星をクリックして評価してください！",
                  15},
             Case{"rate_texts.json", "French", "Description", "Do you like this game?", 19},
         }) {
        const TextTable t = TextTable::Load(kTexts + c.file, c.language);
        EXPECT_EQ(t.Get(c.key), c.text) << c.file << " " << c.language;
        // A missing size is turned into 0 to match the table, so an entry that really gave 0 would
        // look the same.
        EXPECT_EQ(t.fontSize().value_or(0), c.fontSize) << c.file << " " << c.language;
    }
}

TEST(PlatformTexts, GapsFallBackToTheDefaultThenToTheKey) {
    Log::SetEcho(false);
    Log::TakeNew();
    const auto path = (std::filesystem::temp_directory_path() / "kb-texts-test.json").string();
    std::ofstream(path) << R"({"default": "English", "languages": {
        "English": {"systemLanguages": ["English"], "texts": {"a": "A", "b": "B"}},
        "Thai": {"systemLanguages": ["Thai"], "fontSize": 21, "texts": {"a": "ก"}}}})";
    // The Thai entry has only "a", so "b" comes from English, and "c", which neither has, comes
    // back as its key. None of these fallbacks may log a message.
    const TextTable thai = TextTable::Load(path, "Thai");
    EXPECT_EQ(thai.Get("a"), "ก");
    EXPECT_EQ(thai.Get("b"), "B");
    EXPECT_EQ(thai.Get("c"), "c");
    EXPECT_EQ(thai.fontSize(), 21);
    EXPECT_TRUE(Log::TakeNew().empty());

    std::filesystem::remove(path);
    const TextTable none = TextTable::Load(path, "Thai");
    EXPECT_EQ(none.Get("gameOver"), "gameOver") << "a missing file shows keys, not nothing";
    EXPECT_EQ(Log::TakeNew(), std::vector<std::string>{"interface texts missing from " + path});
}

} // namespace
} // namespace kb
