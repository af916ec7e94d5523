#pragma once
#include <array>
#include <memory>
#include <string>
#include <unordered_map>

namespace kb {

struct Picture;

// Insets from a picture's edges, in its pixels, that cut it into nine pieces: four corners, four
// edges and the middle.
struct SliceBorders {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any() const { return left > 0 || top > 0 || right > 0 || bottom > 0; }
    bool operator==(const SliceBorders&) const = default;
};

// One piece of a sliced picture: the pixels it takes (x, y, w, h; y down) and where they go.
struct SlicePiece {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    float dx = 0, dy = 0, dw = 0, dh = 0;
};

// Lays a picture of pictureW x pictureH pixels cut by `borders` into the rectangle (x, y, w, h),
// y down, a corner's pixel drawn as `scale` target pixels both ways, so corners keep their
// shape however the rectangle is stretched; edges stretch along their length and the middle
// both ways. Where the rectangle is narrower (or lower) than its two corners, both corners
// shrink alike to share it and the middle is left out. Borders wider than the picture are cut
// to it; with no middle left in the picture the two sides share the whole length. Returns how many
// pieces went into `out` (pieces of no area are left out).
int LaySlices(const SliceBorders& borders, int pictureW, int pictureH, float x, float y, float w,
              float h, float scale, std::array<SlicePiece, 9>& out);

// A sprite is an image by name; its size in local units at scale 1. Backends load the pixels
// from content by name, so game code compares sprites by identity only. A sprite made at run
// time (a downloaded picture) carries its pixels instead, and backends draw those.
struct Sprite {
    std::string name;
    float width = 1;
    float height = 1;
    std::shared_ptr<const Picture> picture;
    // With borders the sprite is drawn in nine pieces (see LaySlices): a panel sharp at any
    // size from a small picture. On a canvas a border pixel is a reference pixel; in the world
    // it is 1 / pixelsPerUnit of a local unit.
    SliceBorders borders;
    float pixelsPerUnit = 100;
};

class SpriteTable {
  public:
    const Sprite* Add(const std::string& name, float width = 1, float height = 1);
    // A sprite of pixels made at run time, under a name of its own (replacing its pixels when
    // the name is taken).
    const Sprite* AddPicture(const std::string& name, std::shared_ptr<const Picture> picture,
                             float width, float height);
    // The sprite of that name, or none.
    const Sprite* Get(const std::string& name) const;
    // Gives the sprite of that name slice borders (adding it as Add would when missing); later
    // Adds of the name keep them.
    const Sprite* SetBorders(const std::string& name, const SliceBorders& borders,
                             float pixelsPerUnit = 100);
    const std::unordered_map<std::string, std::unique_ptr<Sprite>>& all() const { return sprites_; }

  private:
    // Looked up by name for every square and cell a scene builds: one hash and one comparison
    // a look-up, not one comparison per level of a tree.
    std::unordered_map<std::string, std::unique_ptr<Sprite>> sprites_;
};

} // namespace kb
