/*
 * Prepares text for drawing: converts between UTF-8 and code points, divides it into stretches
 * that one font face can draw, and breaks long lines to a width. The functions keep no state
 * between calls; glyph coverage and text width come from callbacks the caller supplies. Positions
 * in runs and breaks count code points, not bytes, so text goes through DecodeUtf8 first and a
 * run's range can be passed to EncodeUtf8 to get its bytes back. IsCombining serves both splitting
 * and wrapping, which keeps a mark with its base character in each.
 */
#include "backends/sdl/TextRuns.h"

namespace kb {

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this sequence length; anything below it is an overlong
        // form.
        char32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text: at i = 0 with extra = 2, a two-byte
        // text fails, as 0 + 2 < 2 is false.
        bool ok = i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cont = s[i + static_cast<std::size_t>(k)];
            if ((cont & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) |
                // 0x29 = 0xE9.
                c = (c << 6) | (cont & 0x3F);
            }
        }
        // Surrogates and values past U+10FFFF are refused too. Only one byte is skipped, so
        // decoding resumes at the very next one: C0 80 yields two U+FFFD, and a valid character
        // after a broken lead byte is kept.
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& text, std::size_t begin, std::size_t end) {
    std::string out;
    // Also turns the default end, npos, into the text's length; a begin at or past the end gives
    // an empty string.
    if (end > text.size()) {
        end = text.size();
    }
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC takes this branch and becomes E2 82 AC: the top four bits, then two groups of
            // six.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool IsCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) ||                // combining diacritics (Vietnamese)
           c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || // Thai vowels above / below
           (c >= 0x0E47 && c <= 0x0E4E) ||                // Thai tone marks
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x3099 && c <= 0x309A); // kana voicing
}

namespace {
bool IsSpace(char32_t c) {
    // Wider than WrapLine's idea of a space, which trims U+0020 only.
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000;
}
} // namespace

std::vector<TextRun> SplitRuns(const std::u32string& text, int faceCount,
                               const std::function<bool(int face, char32_t c)>& hasGlyph) {
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        int face = -1;
        if (!runs.empty()) {
            const int current = runs.back().face;
            // A mark stays even if the current face lacks it, while a space must have a glyph
            // there. With face 0 covering Latin and space and face 1 kana, "a あ" gives runs {0, 0,
            // 2} and {1, 2, 3}.
            if (IsCombining(c) || (IsSpace(c) && hasGlyph(current, c))) {
                face = current;
            }
        }
        // Skipped when the face is already settled. A mark that opens the text has no run to join
        // and is looked up here like any other character.
        for (int f = 0; face < 0 && f < faceCount; ++f) {
            if (hasGlyph(f, c)) {
                face = f;
            }
        }
        if (face < 0) {
            face = runs.empty() ? 0 : runs.back().face;
        }
        // Runs touch end to end and cover the whole text, and neighbours always differ in face.
        if (!runs.empty() && runs.back().face == face) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({face, i, i + 1});
        }
    }
    return runs;
}

namespace {

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool IsClosing(char32_t c) {
    static const std::u32string closing = U")]}!?,.:;、。，．！？）」』】〕〉》”’ー";
    return closing.find(c) != std::u32string::npos;
}

bool IsOpening(char32_t c) {
    static const std::u32string opening = U"([{（「『【〔〈《“‘";
    return opening.find(c) != std::u32string::npos;
}

// A line may end before line[i] (0 < i < size).
bool BreakBefore(const std::u32string& line, std::size_t i) {
    const char32_t a = line[i - 1], b = line[i];
    // The prohibitions come before the permissions, so 。 after a CJK character stays with it
    // although both sides would allow a break. Refusing a break before a space leaves spaces at
    // the end of the piece, where Trimmed removes them.
    if (b == U' ' || IsCombining(b) || IsClosing(b) || IsOpening(a)) {
        return false;
    }
    return a == U' ' || IsCjk(a) || IsCjk(b);
}

std::u32string Trimmed(const std::u32string& s, std::size_t begin, std::size_t end) {
    while (end > begin && s[end - 1] == U' ') {
        --end;
    }
    return s.substr(begin, end - begin);
}

} // namespace

std::vector<std::u32string> WrapLine(const std::u32string& line, float maxWidth,
                                     const std::function<float(const std::u32string&)>& width) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (start < line.size()) {
        // 0 means no break found yet; real candidates start at start + 1, so the two cannot be
        // confused.
        std::size_t best = 0;
        for (std::size_t i = start + 1; i <= line.size(); ++i) {
            // The end of the line always counts as a break, so best is set on every pass and start
            // moves forward.
            if (i < line.size() && !BreakBefore(line, i)) {
                continue;
            }
            // With one unit per character and maxWidth 5, "aa bb cc" accepts breaks at 3 and 6
            // ("aa bb" measures 5), then stops at 8, giving "aa bb" and "cc". Measuring the
            // trimmed piece keeps a trailing space from pushing a word out.
            if (best != 0 && width(Trimmed(line, start, i)) > maxWidth) {
                break;
            }
            best = i; // the first piece is kept even when too wide
        }
        lines.push_back(Trimmed(line, start, best));
        start = best;
        while (start < line.size() && line[start] == U' ') {
            ++start;
        }
    }
    // An empty input still yields one empty line, so the result is never empty.
    if (lines.empty()) {
        lines.emplace_back();
    }
    return lines;
}

} // namespace kb
