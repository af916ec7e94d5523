#pragma once
#include "backends/sdl/TextRuns.h"

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _TTF_Font; // SDL_ttf's font handle, kept out of this header

namespace kb {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The game's font faces and, per language, the order in which they are tried for each character
// (content/fonts/fonts.json). Renders a text by splitting it into runs of one face, shaping and
// drawing each run and putting them side by side on one baseline.
class FontLibrary {
  public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Reads fontsDir/fonts.json and checks that every face it names can be opened; false (and a
    // message in error) when the list cannot be used. Faces are opened per size when needed.
    bool Load(const std::string& fontsDir, std::string& error);
    bool loaded() const { return !faces_.empty(); }

    // Face names in the order tried for that language; unknown languages get the default chain.
    std::vector<std::string> ChainNames(const std::string& language) const;
    // The runs a line is drawn in, with each run's face given by its index in the chain.
    std::vector<TextRun> Runs(const std::u32string& line, const std::string& language);

    // White text on transparent pixels (ARGB, straight alpha), lines split at '\n' and aligned
    // by `align` (-1 left, 0 centre, 1 right); with `wrapWidth` above 0 a line wider than that
    // is broken (see WrapLine). None for an empty text or when nothing can draw.
    SurfacePtr Render(const std::string& utf8, const std::string& language, int pixelSize,
                      int align = 0, int wrapWidth = 0);

  private:
    struct Face {
        std::string name;
        std::string path;
        std::map<int, _TTF_Font*> sizes;
    };
    _TTF_Font* Open(int face, int pixelSize);
    const std::vector<int>& Chain(const std::string& language) const;
    std::vector<TextRun> SplitLine(const std::u32string& line, const std::vector<int>& chain);
    SurfacePtr RenderLine(const std::u32string& line, const std::vector<int>& chain, int size);
    int LineWidth(const std::u32string& line, const std::vector<int>& chain, int size);

    bool ttf_ = false;
    std::vector<Face> faces_;
    std::map<std::string, std::vector<int>> chains_;
    std::vector<int> defaultChain_;
};

} // namespace kb
