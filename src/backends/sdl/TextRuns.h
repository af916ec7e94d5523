#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kb {

// UTF-8 to code points; a malformed or overlong sequence becomes U+FFFD, one per bad byte, so a
// broken text still shows where it broke instead of being dropped.
std::u32string DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::u32string& text, std::size_t begin = 0,
                       std::size_t end = std::u32string::npos);

// Marks, joiners and variation selectors: they belong to the character before them and must be
// shaped together with it, so they never start a run of their own.
bool IsCombining(char32_t c);

// A stretch of text drawn with one face of a fallback chain: code points [begin, end).
struct TextRun {
    int face;
    std::size_t begin;
    std::size_t end;
    bool operator==(const TextRun&) const = default;
};

// Splits a text into runs by the first face of the chain (faces 0..faceCount-1, in order) that
// has each character. Combining characters stay with the character before them; a space stays
// in the run it interrupts when that run's face has it, so words of one script are shaped as one
// run. A character no face has goes with the run it is in (or the first face), which shows the
// face's missing-glyph box where the text needs a font it lacks.
std::vector<TextRun> SplitRuns(const std::u32string& text, int faceCount,
                               const std::function<bool(int face, char32_t c)>& hasGlyph);

// Breaks a line into lines no wider than maxWidth, as measured by `width`: at spaces (dropped
// at the break) and beside CJK characters, but never before closing punctuation or after
// opening punctuation. A piece with no break that still is too wide stays whole (the renderer
// then draws the text smaller).
std::vector<std::u32string> WrapLine(const std::u32string& line, float maxWidth,
                                     const std::function<float(const std::u32string&)>& width);

} // namespace kb
