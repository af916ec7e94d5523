/*
 * Checks how one line of a script becomes a ScriptCommand. ParseScriptLine either returns true and
 * fills the command, or returns false and puts the reason in a string, whose length and cuts are
 * tested as well. The number cases sit on both sides of the limits: values just past one are
 * refused, and values at one come back exactly. A comment line is no error but a command that does
 * nothing.
 */
#include "app/harness/ScriptCommand.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using K = ScriptCommand::Kind;

TEST(ScriptCommand, NumbersThatDoNotFitAreMalformedLines) {
    // Values just past a limit stand beside ones that would wrap: 18446744073709551617 is 2^64 + 1
    // and would become 1 frame in 64 bits. 3.5e38 is above the largest float, about 3.4028e38.
    const char* refused[] = {
        "drag 0 4294967300 4294967300", // would wrap to drag 0 4 4
        "drag 0 -2147483649 0",
        "drag 0 99999999999999999999 0",
        "drag 3 0 0",
        "drag 0 1.5 0",
        "kv set k int 2147483648",
        "kv set k int -2147483649",
        "kv set k int 0x10",
        "frames 10000001",
        "frames -1",
        "frames 18446744073709551617",
        "wait 1e400",
        "wait 100001",
        "wait -0.5",
        "wait nan",
        "wait inf",
        "touch down 1e39 0",
        "touch move 0 -3.5e38",
        "touch up 0",
        "net delay /config 3601",
        "net delay /config -1",
        "net delay /config",
        "net wait /config 1",
    };
    for (const char* line : refused) {
        ScriptCommand c;
        std::string why;
        EXPECT_FALSE(ParseScriptLine(line, c, why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

TEST(ScriptCommand, AHugeMalformedLineIsShownByItsStartAndLength) {
    // Ten million bytes, with two-byte characters wherever the cut may fall.
    std::string tail;
    while (tail.size() < 10'000'000) {
        tail += "\xC3\xAB";
    }
    struct Case {
        std::string line;
        std::size_t shownBytes; // the length the reason gives: of the line, or of its word
    };
    // The first two reasons count the whole line, 5 + 10000000 and 1 + 10000000 bytes; the third
    // counts the number's word and leaves out the command. With an odd prefix the characters start
    // at odd offsets, so a cut at an even one would split a character.
    for (const Case& k : {Case{"drag " + tail, 5 + tail.size()}, Case{"x" + tail, 1 + tail.size()},
                          Case{"frames 1" + tail, 1 + tail.size()}}) {
        ScriptCommand c;
        std::string why;
        ASSERT_FALSE(ParseScriptLine(k.line, c, why));
        EXPECT_LT(why.size(), 600u);
        EXPECT_NE(why.find(test::Numbered("(", k.shownBytes) + " bytes)"), std::string::npos)
            << why;
        // Cut where a character starts: every lead byte shown has its second byte.
        for (std::size_t i = why.find('\xC3'); i != std::string::npos;
             i = why.find('\xC3', i + 1)) {
            ASSERT_LT(i + 1, why.size());
            EXPECT_EQ(why[i + 1], '\xAB') << "a character cut in two at " << i;
        }
    }
    const std::string shortLine = "drag 9 9 9";
    ScriptCommand c;
    std::string why;
    ASSERT_FALSE(ParseScriptLine(shortLine, c, why));
    EXPECT_NE(why.find(shortLine), std::string::npos) << why;
}

TEST(ScriptCommand, NumbersAtTheEdgesOfTheirRangesAreRead) {
    struct Case {
        const char* line;
        K kind;
        int number, x, y;
        // Expected seconds for wait and net delay, expected fx for the other kinds, where 0 means
        // the field was left alone.
        float f;
    };
    // Too small is not treated like too large: 1e-45 is read as the smallest float above zero and
    // 1e-60 rounds to 0, while 1e39 is refused. The touch line also shows that a carriage return
    // at the end is accepted.
    const Case cases[] = {
        {"drag 2 2147483647 -2147483648", K::Drag, 2, 2147483647, -2147483648, 0},
        {"kv set k int -2147483648", K::KvSetInt, -2147483648, 0, 0, 0},
        {"frames 10000000", K::Frames, 10000000, 0, 0, 0},
        {"frames 0", K::Frames, 0, 0, 0, 0},
        {"wait 1e-45", K::Wait, 0, 0, 0, 1e-45f},
        {"wait 1e-60", K::Wait, 0, 0, 0, 0},
        {"wait 100000", K::Wait, 0, 0, 0, 100000},
        {"touch down 3.4e38 1e-50\r", K::TouchDown, 0, 0, 0, 3.4e38f},
        {"net delay /config 3600", K::NetDelay, 0, 0, 0, 3600},
        {"net delay /config 0", K::NetDelay, 0, 0, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.line);
        ScriptCommand c;
        std::string why;
        ASSERT_TRUE(ParseScriptLine(t.line, c, why)) << why;
        EXPECT_EQ(c.kind, t.kind);
        EXPECT_EQ(c.number, t.number);
        EXPECT_EQ(c.x, t.x);
        EXPECT_EQ(c.y, t.y);
        EXPECT_EQ(t.kind == K::Wait || t.kind == K::NetDelay ? c.seconds : c.fx, t.f);
    }
}

TEST(ScriptCommand, TextArgumentsAreTheRestOfTheLine) {
    // One command is reused for all the lines here, so a parse must also replace what the one
    // before left in kind and text.
    ScriptCommand c;
    std::string why;
    ASSERT_TRUE(ParseScriptLine("kv set data string {\"a\": 1}  x", c, why));
    EXPECT_EQ(c.kind, K::KvSetString);
    EXPECT_EQ(c.key, "data");
    EXPECT_EQ(c.text, "{\"a\": 1}  x");
    ASSERT_TRUE(ParseScriptLine("screenshot /tmp/a b.png", c, why));
    EXPECT_EQ(c.text, "/tmp/a b.png");
    ASSERT_TRUE(ParseScriptLine("   # drag 0 0 0", c, why));
    EXPECT_EQ(c.kind, K::Nothing);
    EXPECT_FALSE(ParseScriptLine("press nothing", c, why));
    EXPECT_EQ(why, "no button named 'nothing'");
}

} // namespace
} // namespace kb
