/*
 * Loads font faces and per-language chains of them from fonts.json, and draws UTF-8 text as white
 * surfaces for the caller to own. Render decodes the text, cuts it at newlines, wraps it by
 * measuring with LineWidth, draws each piece with RenderLine and stacks the results. Measuring and
 * drawing both split a line into runs by which face in the chain has the glyph, and both get their
 * fonts from Open, which caches them per face and pixel size. Load has to succeed first; with no
 * faces, Render returns null.
 */
#include "backends/sdl/FontLibrary.h"

#include "engine/Log.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace kb {
namespace {

// Content names a file inside the fonts folder; anything that could reach elsewhere is refused.
bool IsPlainFileName(const std::string& name) {
    // Refusing a leading dot rules out "..", and the character set below has no slash, so the name
    // can't leave the folder.
    if (name.empty() || name[0] == '.' || name.size() > 128) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// Looks at the half-open range [begin, end) for a code point in the Thai block, U+0E00 to U+0E7F;
// one is enough.
bool HasThai(const std::u32string& s, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (s[i] >= 0x0E00 && s[i] <= 0x0E7F) {
            return true;
        }
    }
    return false;
}

SurfacePtr NewWhiteTransparent(int w, int h) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32,
                                                SDL_PIXELFORMAT_ARGB8888));
    if (s) {
        // White under the clear pixels: blending white glyph edges over it keeps them white
        // instead of darkening them towards the black of an all-zero surface.
        SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 0));
    }
    return s;
}

constexpr std::size_t kMaxSizesPerFace = 16;
constexpr int kProbeSize = 16; // glyph coverage does not depend on the size

// Clearing the map after closing leaves no dead pointers behind, so a second call on the same
// faces does nothing.
template <class Faces> void CloseAll(Faces& faces) {
    for (auto& f : faces) {
        for (auto& s : f.sizes) {
            TTF_CloseFont(s.second);
        }
        f.sizes.clear();
    }
}

} // namespace

FontLibrary::FontLibrary() = default;

FontLibrary::~FontLibrary() {
    // Fonts must be closed while SDL_ttf is still running, so this comes before TTF_Quit.
    CloseAll(faces_);
    if (ttf_) {
        TTF_Quit();
    }
}

// Builds the new faces and chains in locals and swaps them in only at the end, so a failed load
// leaves the earlier fonts in use. Each failure after a face was opened closes the local ones
// first.
bool FontLibrary::Load(const std::string& fontsDir, std::string& error) {
    if (!ttf_) {
        if (TTF_Init() != 0) {
            error = std::string("cannot start the font renderer: ") + TTF_GetError();
            return false;
        }
        ttf_ = true;
    }
    std::ifstream in(fontsDir + "/fonts.json");
    if (!in) {
        error = "cannot read " + fontsDir + "/fonts.json";
        return false;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("faces") || !j["faces"].is_object()) {
        error = fontsDir + "/fonts.json is not a font list";
        return false;
    }
    std::vector<Face> faces;
    std::map<std::string, int> index;
    for (const auto& [key, value] : j["faces"].items()) {
        if (!value.is_object() || !value.contains("file") || !value["file"].is_string() ||
            !IsPlainFileName(value["file"].get<std::string>())) {
            error = "font face '" + key + "' has no usable file name";
            CloseAll(faces);
            return false;
        }
        Face f;
        f.name = key;
        f.path = fontsDir + "/" + value["file"].get<std::string>();
        // Opening the face now proves the file is usable at load time; the font is kept as the
        // cache entry that SplitLine asks for.
        TTF_Font* probe = TTF_OpenFont(f.path.c_str(), kProbeSize);
        if (!probe) {
            error = "cannot open font " + f.path + ": " + TTF_GetError();
            CloseAll(faces);
            return false;
        }
        f.sizes[kProbeSize] = probe;
        index[key] = static_cast<int>(faces.size());
        faces.push_back(std::move(f));
    }
    if (faces.empty()) {
        error = fontsDir + "/fonts.json names no face";
        return false;
    }
    std::map<std::string, std::vector<int>> chains;
    if (j.contains("chains") && j["chains"].is_object()) {
        for (const auto& [language, list] : j["chains"].items()) {
            std::vector<int> chain;
            for (const auto& name : list) {
                // Chains store positions in the face list, not names, so a name missing from the
                // index fails the whole load.
                auto it = name.is_string() ? index.find(name.get<std::string>()) : index.end();
                if (it == index.end()) {
                    error = "font chain '" + language + "' names an unknown face";
                    CloseAll(faces);
                    return false;
                }
                chain.push_back(it->second);
            }
            // An empty chain is left out, so its language uses the default one and Render can rely
            // on chain.front().
            if (!chain.empty()) {
                chains[language] = std::move(chain);
            }
        }
    }
    CloseAll(faces_);
    faces_ = std::move(faces);
    chains_ = std::move(chains);
    defaultChain_.clear();
    if (auto it = chains_.find("default"); it != chains_.end()) {
        defaultChain_ = it->second;
    } else {
        // With no "default" chain all faces are used, in the order the JSON object was walked,
        // which is by sorted key and not by place in the file.
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            defaultChain_.push_back(static_cast<int>(i));
        }
    }
    return true;
}

const std::vector<int>& FontLibrary::Chain(const std::string& language) const {
    auto it = chains_.find(language);
    return it == chains_.end() ? defaultChain_ : it->second;
}

std::vector<std::string> FontLibrary::ChainNames(const std::string& language) const {
    std::vector<std::string> names;
    for (int f : Chain(language)) {
        names.push_back(faces_[static_cast<std::size_t>(f)].name);
    }
    return names;
}

// The returned font belongs to the cache and may be closed by a later Open on the same face, so
// use it at once and don't keep it. Null means the file could not be opened at that size.
_TTF_Font* FontLibrary::Open(int face, int pixelSize) {
    Face& f = faces_[static_cast<std::size_t>(face)];
    auto it = f.sizes.find(pixelSize);
    if (it != f.sizes.end()) {
        return it->second;
    }
    // The whole cache of this face goes at once: with 16 sizes held, asking for a 17th closes them
    // all, the probe size included, and that is reopened when next needed.
    if (f.sizes.size() >= kMaxSizesPerFace) {
        // A text whose size animates would otherwise open a face per frame.
        for (auto& s : f.sizes) {
            TTF_CloseFont(s.second);
        }
        f.sizes.clear();
    }
    TTF_Font* font = TTF_OpenFont(f.path.c_str(), pixelSize);
    if (!font) {
        return nullptr;
    }
    f.sizes[pixelSize] = font;
    return font;
}

std::vector<TextRun> FontLibrary::Runs(const std::u32string& line, const std::string& language) {
    return SplitLine(line, Chain(language));
}

std::vector<TextRun> FontLibrary::SplitLine(const std::u32string& line,
                                            const std::vector<int>& chain) {
    // The face number in a run is a position in the chain, not in faces_; callers map it through
    // chain again before Open.
    return SplitRuns(line, static_cast<int>(chain.size()), [&](int f, char32_t c) {
        TTF_Font* font = Open(chain[static_cast<std::size_t>(f)], kProbeSize);
        return font && TTF_GlyphIsProvided32(font, c) != 0;
    });
}

// Draws one line without breaks, run by run, then joins the pieces on a shared baseline. Runs that
// can't be drawn are skipped, and null means nothing was drawn.
SurfacePtr FontLibrary::RenderLine(const std::u32string& line, const std::vector<int>& chain,
                                   int size) {
    struct Piece {
        SurfacePtr surface;
        int ascent;
    };
    std::vector<Piece> pieces;
    int ascent = 0, descent = 0, width = 0;
    for (const TextRun& run : SplitLine(line, chain)) {
        TTF_Font* font = Open(chain[static_cast<std::size_t>(run.face)], size);
        if (!font) {
            continue;
        }
        // Thai marks are placed by the shaper only when it knows the script.
        TTF_SetFontScriptName(font, HasThai(line, run.begin, run.end) ? "Thai" : "Zzzz");
        const std::string utf8 = EncodeUtf8(line, run.begin, run.end);
        SurfacePtr s(TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255}));
        if (!s) {
            continue;
        }
        const int a = TTF_FontAscent(font);
        ascent = std::max(ascent, a);
        // Height below the baseline is taken from the surface itself, so the joined height holds
        // the deepest piece.
        descent = std::max(descent, s->h - a);
        width += s->w;
        pieces.push_back({std::move(s), a});
    }
    if (pieces.empty()) {
        return nullptr;
    }
    if (pieces.size() == 1) {
        return std::move(pieces[0].surface);
    }
    SurfacePtr out = NewWhiteTransparent(width, ascent + descent);
    if (!out) {
        return nullptr;
    }
    int x = 0;
    for (Piece& p : pieces) {
        SDL_SetSurfaceBlendMode(p.surface.get(), SDL_BLENDMODE_BLEND);
        // Lines up the baselines: with ascents 20 and 14, the pieces start at y 0 and 6.
        SDL_Rect dst{x, ascent - p.ascent, p.surface->w, p.surface->h};
        SDL_BlitSurface(p.surface.get(), nullptr, out.get(), &dst);
        x += p.surface->w;
    }
    return out;
}

// Must split, choose fonts and set the script just as RenderLine does, or wrapping would be
// decided on widths that differ from what is drawn.
int FontLibrary::LineWidth(const std::u32string& line, const std::vector<int>& chain, int size) {
    int width = 0;
    for (const TextRun& run : SplitLine(line, chain)) {
        TTF_Font* font = Open(chain[static_cast<std::size_t>(run.face)], size);
        int w = 0, h = 0;
        if (font) {
            TTF_SetFontScriptName(font, HasThai(line, run.begin, run.end) ? "Thai" : "Zzzz");
            if (TTF_SizeUTF8(font, EncodeUtf8(line, run.begin, run.end).c_str(), &w, &h) == 0) {
                width += w;
            }
        }
    }
    return width;
}

SurfacePtr FontLibrary::Render(const std::string& utf8, const std::string& language, int pixelSize,
                               int align, int wrapWidth) {
    if (faces_.empty() || utf8.empty()) {
        return nullptr;
    }
    pixelSize = std::clamp(pixelSize, 1, 512);
    const std::vector<int>& chain = Chain(language);
    const std::u32string all = DecodeUtf8(utf8);
    std::vector<SurfacePtr> lines;
    std::size_t start = 0;
    // The test is <= so that a trailing newline yields a last empty line: "a\n" has size 2, and
    // the second pass starts at 2 with nothing left.
    while (start <= all.size()) {
        std::size_t end = all.find(U'\n', start);
        if (end == std::u32string::npos) {
            end = all.size();
        }
        const std::u32string line = all.substr(start, end - start);
        if (wrapWidth > 0) {
            const auto measure = [&](const std::u32string& l) {
                return static_cast<float>(LineWidth(l, chain, pixelSize));
            };
            for (const std::u32string& piece :
                 WrapLine(line, static_cast<float>(wrapWidth), measure)) {
                // A null result is kept in the list, so a blank line still takes up its row.
                lines.push_back(RenderLine(piece, chain, pixelSize));
            }
        } else {
            lines.push_back(RenderLine(line, chain, pixelSize));
        }
        start = end + 1;
    }
    if (lines.size() == 1) {
        return std::move(lines[0]);
    }
    TTF_Font* first = Open(chain.front(), pixelSize);
    // The chain's first face sets the spacing for all lines, whichever faces drew them.
    const int skip = first ? TTF_FontLineSkip(first) : pixelSize;
    int width = 0;
    for (const auto& l : lines) {
        width = std::max(width, l ? l->w : 0);
    }
    const int lastHeight = lines.back() ? lines.back()->h : skip;
    // The last line counts with its own height: three lines with skip 30 and a last height of 34
    // give 30 * 2 + 34 = 94.
    SurfacePtr out =
        NewWhiteTransparent(width, skip * static_cast<int>(lines.size() - 1) + lastHeight);
    if (!out || width == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i]) {
            continue;
        }
        const int w = lines[i]->w;
        const int x = align < 0 ? 0 : align > 0 ? width - w : (width - w) / 2;
        SDL_SetSurfaceBlendMode(lines[i].get(), SDL_BLENDMODE_BLEND);
        SDL_Rect dst{x, skip * static_cast<int>(i), w, lines[i]->h};
        SDL_BlitSurface(lines[i].get(), nullptr, out.get(), &dst);
    }
    return out;
}

} // namespace kb
