// Text for every language the game shows: UTF-8 decoding, the split of a line into runs of one
// face by the fallback chain, and the drawn result with the real fonts.
#include "backends/sdl/TextRuns.h"
#include "backends/sdl/FontLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb {
namespace {

TEST(Utf8, DecodesAndMarksBrokenBytes) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string out;
    } cases[] = {
        {"ascii", "Ok 1!", U"Ok 1!"},
        {"two, three and four bytes", "\xC3\xA9\xE0\xB8\x81\xF0\x9F\x98\x80",
         U"\u00E9\u0E01\U0001F600"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "a\xE0\xB8", U"a\uFFFD\uFFFD"},
        {"stray continuation", "\x80z", U"\uFFFDz"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.name;
    }
    const std::string mixed = "Đánh giá คุณ 感想 \xF0\x9F\x98\x80";
    EXPECT_EQ(EncodeUtf8(DecodeUtf8(mixed)), mixed);
    EXPECT_EQ(EncodeUtf8(U"abc\u0E01def", 2, 4), "c\xE0\xB8\x81");
}

// Face 0 has ASCII letters, digits, space and '?'; face 1 has Thai and the space; face 2 has
// everything ASCII and the CJK ideograph U+611F only.
bool FakeHas(int face, char32_t c) {
    const bool ascii = c < 0x80;
    const bool thai = c >= 0x0E00 && c <= 0x0E7F;
    switch (face) {
    case 0:
        return ascii;
    case 1:
        return thai || c == ' ';
    case 2:
        return ascii || c == 0x611F;
    }
    return false;
}

TEST(SplitRuns, EachCharacterGoesToTheFirstFaceThatHasIt) {
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<int> faces; // order of the chain: chain position -> fake face
        std::vector<TextRun> runs;
    } cases[] = {
        {"one face covers all", U"Score 120", {0, 1}, {{0, 0, 9}}},
        {"Thai words with the spaces between them, then Latin punctuation",
         U"\u0E04\u0E38\u0E13 \u0E0A\u0E2D\u0E1A?",
         {1, 0},
         {{0, 0, 7}, {1, 7, 8}}},
        {"a space between scripts stays with the run it follows when that face has it",
         U"ab \u0E01",
         {0, 1},
         {{0, 0, 3}, {1, 3, 4}}},
        {"a mark is shaped with the letter before it, whichever face that letter came from",
         U"a\u0E48\u0E21\u0E48",
         {0, 1},
         {{0, 0, 2}, {1, 2, 4}}},
        {"a combining accent after a Latin letter is not split off",
         U"a\u0301b",
         {0, 1},
         {{0, 0, 3}}},
        {"the order of the chain decides, not the face numbers", U"Hi", {2, 0}, {{0, 0, 2}}},
        {"a character no face has joins the run it is in", U"ab\u4E00c", {0, 1}, {{0, 0, 4}}},
        {"a leading character no face has takes the first face",
         U"\u4E00\u0E01",
         {0, 1},
         {{0, 0, 1}, {1, 1, 2}}},
        {"runs alternate as often as the text does",
         U"a\u0E01b\u611F",
         {0, 1, 2},
         {{0, 0, 1}, {1, 1, 2}, {0, 2, 3}, {2, 3, 4}}},
        {"empty", U"", {0}, {}},
    };
    for (const Case& c : cases) {
        const auto has = [&](int f, char32_t ch) {
            return FakeHas(c.faces[static_cast<std::size_t>(f)], ch);
        };
        EXPECT_EQ(SplitRuns(c.text, static_cast<int>(c.faces.size()), has), c.runs) << c.name;
    }
}

struct RealFonts : ::testing::Test {
    FontLibrary fonts;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(fonts.Load(KB_SOURCE_DIR "/content/fonts", error)) << error;
    }
    // The face name of each run, in order.
    std::vector<std::string> RunFaces(const std::string& text, const std::string& language) {
        const auto chain = fonts.ChainNames(language);
        std::vector<std::string> faces;
        for (const TextRun& r : fonts.Runs(DecodeUtf8(text), language)) {
            faces.push_back(chain[static_cast<std::size_t>(r.face)]);
        }
        return faces;
    }
};

TEST_F(RealFonts, LanguagesPickTheirChainsAndTheRightFaces) {
    EXPECT_EQ(fonts.ChainNames("Japanese"), (std::vector<std::string>{"cjk_jp", "latin"}));
    EXPECT_EQ(fonts.ChainNames("ChineseTraditional"),
              (std::vector<std::string>{"cjk_tc", "latin"}));
    EXPECT_EQ(fonts.ChainNames("Klingon"), fonts.ChainNames("default"));
    EXPECT_EQ(fonts.ChainNames(""), (std::vector<std::string>{"latin", "cjk_sc", "thai"}));

    struct Case {
        const char* text;
        const char* language;
        std::vector<std::string> faces;
    } cases[] = {
        // The Thai face lacks '?', so the question mark comes from the Latin face.
        {"คุณชอบเกมนี้หรือไม่?", "Thai", {"thai", "latin"}},
        {"Bạn có thích trò chơi này không?", "Vietnamese", {"latin"}},
        {"Тебе нравится эта игра?", "Russian", {"latin"}},
        {"星をクリックして評価してください！", "Japanese", {"cjk_jp"}},
        {"이 게임이 마음에 드십니까?", "Korean", {"cjk_kr"}},
        // With the default chain, CJK and Thai still find a face that has them.
        {"Score 你喜欢 คุณ", "English", {"latin", "cjk_sc", "thai"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunFaces(c.text, c.language), c.faces) << c.text;
    }
}

// Pixels with any coverage, and whether every one of them is white.
struct Ink {
    int covered = 0;
    bool allWhite = true;
};
Ink Measure(SDL_Surface* s) {
    Ink ink;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(row[x], s->format, &r, &g, &b, &a);
            if (a > 0) {
                ++ink.covered;
                ink.allWhite = ink.allWhite && r >= 250 && g >= 250 && b >= 250;
            }
        }
    }
    SDL_UnlockSurface(s);
    return ink;
}

TEST_F(RealFonts, MixedFaceTextIsOneWhiteImageOnOneBaseline) {
    SurfacePtr thai = fonts.Render("คุณชอบเกมนี้หรือไม่", "Thai", 40);
    SurfacePtr mixed = fonts.Render("คุณชอบเกมนี้หรือไม่?", "Thai", 40);
    ASSERT_TRUE(thai && mixed);
    EXPECT_GT(mixed->w, thai->w) << "the Latin question mark is drawn beside the Thai run";
    EXPECT_GE(mixed->h, thai->h);
    const Ink a = Measure(thai.get()), b = Measure(mixed.get());
    EXPECT_GT(b.covered, a.covered);
    // Glyph edges blended into the joined image keep the text's colour: a tint colours it evenly.
    EXPECT_TRUE(b.allWhite);

    SurfacePtr two = fonts.Render("OK\nClose", "", 40);
    SurfacePtr one = fonts.Render("Close", "", 40);
    ASSERT_TRUE(two && one);
    EXPECT_GT(two->h, one->h * 3 / 2) << "two lines stack";
    EXPECT_EQ(fonts.Render("", "", 40), nullptr);
}

TEST(FontLibrary, RefusesListsThatCannotBeUsed) {
    FontLibrary fonts;
    std::string error;
    EXPECT_FALSE(fonts.Load("/nonexistent-folder", error));
    EXPECT_NE(error.find("fonts.json"), std::string::npos) << error;
    EXPECT_FALSE(fonts.loaded());
    EXPECT_EQ(fonts.Render("text", "", 20), nullptr);
}

// Every character one unit wide, so the widths are easy to follow.
float Count(const std::u32string& s) {
    return static_cast<float>(s.size());
}

TEST(WrapLine, BreaksAtSpacesAndBesideCjkButNotAtPunctuation) {
    struct Case {
        const char* name;
        std::u32string in;
        float width;
        std::vector<std::u32string> out;
    } cases[] = {
        {"fits", U"Do you like", 20, {U"Do you like"}},
        {"at spaces, which go", U"Do you like this game?", 12, {U"Do you like", U"this game?"}},
        {"a word wider than the line stays whole", U"a permainan b", 5, {U"a", U"permainan", U"b"}},
        {"between ideographs", U"你喜欢这个游戏吗？", 4, {U"你喜欢这", U"个游戏", U"吗？"}},
        // The full-width question mark and parenthesis never start a line; "(" never ends one.
        {"closing marks stay with the text before",
         U"ab (感想を聞か？）",
         7,
         {U"ab (感想を", U"聞か？）"}},
        {"an empty line stays one line", U"", 5, {U""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapLine(c.in, c.width, Count), c.out) << c.name;
    }
}

TEST_F(RealFonts, AWrappedTextStaysInsideItsWidthOnSeveralLines) {
    const std::string question = "It would have been better to use “Share your thoughts, will ya?” "
                                 "(感想を聞かせてくれんか？）";
    SurfacePtr one = fonts.Render(question, "Japanese", 48);
    SurfacePtr wrapped = fonts.Render(question, "Japanese", 48, 0, 780);
    ASSERT_TRUE(one && wrapped);
    EXPECT_GT(one->w, 780);
    EXPECT_LE(wrapped->w, 780);
    EXPECT_GT(wrapped->h, one->h * 2) << "three lines";
    // Nothing is lost to the breaks but the spaces.
    EXPECT_GT(Measure(wrapped.get()).covered, Measure(one.get()).covered * 95 / 100);
}

} // namespace
} // namespace kb
