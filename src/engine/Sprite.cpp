/*
 * Keeps sprites by name and works out how a bordered picture is cut and stretched into a
 * rectangle. The table owns each sprite through a pointer of its own, so the addresses handed out
 * stay good while the table grows, and adding a name again changes the sprite in place. LaySlices
 * splits width and height separately with LayAxis, then pairs the three spans of each into up to
 * nine pieces.
 */
#include "engine/Sprite.h"

#include <algorithm>

namespace kb {

const Sprite* SpriteTable::Add(const std::string& name, float width, float height) {
    auto& slot = sprites_[name];
    if (!slot) {
        slot = std::make_unique<Sprite>();
    }
    // Picture and borders are left as they were, so adding a known name again changes just its
    // size.
    slot->name = name;
    slot->width = width;
    slot->height = height;
    return slot.get();
}

const Sprite* SpriteTable::AddPicture(const std::string& name,
                                      std::shared_ptr<const Picture> picture, float width,
                                      float height) {
    Add(name, width, height);
    Sprite* s = sprites_[name].get();
    s->picture = std::move(picture);
    return s;
}

const Sprite* SpriteTable::SetBorders(const std::string& name, const SliceBorders& borders,
                                      float pixelsPerUnit) {
    auto& slot = sprites_[name];
    if (!slot) {
        slot = std::make_unique<Sprite>();
        slot->name = name;
    }
    slot->borders = borders;
    slot->pixelsPerUnit = pixelsPerUnit;
    return slot.get();
}

const Sprite* SpriteTable::Get(const std::string& name) const {
    auto it = sprites_.find(name);
    return it == sprites_.end() ? nullptr : it->second.get();
}

namespace {

// One axis: the three spans of the picture (pixels) and of the target (target pixels).
struct Axis {
    int src[3];
    float dst[3];
};

Axis LayAxis(int size, int lo, int hi, float length, float scale) {
    lo = std::clamp(lo, 0, size);
    // The near border is cut first and the far one gets what is left: size 10 with borders 8 and 5
    // gives spans 8, 0 and 2.
    hi = std::clamp(hi, 0, size - lo);
    Axis a{};
    a.src[0] = lo;
    a.src[1] = size - lo - hi;
    a.src[2] = hi;
    float dlo = static_cast<float>(lo) * scale, dhi = static_cast<float>(hi) * scale;
    if (dlo + dhi > length || (a.src[1] == 0 && dlo + dhi > 0)) {
        // Too small for both corners at their size, or no middle to stretch between them:
        // they share what there is.
        const float k = dlo + dhi > 0 ? length / (dlo + dhi) : 0;
        // Borders of 20 and 10 pixels at scale 2 want 60; in a length of 30, k is 0.5 and they get
        // 20 and 10.
        dlo *= k;
        dhi = length - dlo;
    }
    a.dst[0] = dlo;
    a.dst[1] = length - dlo - dhi;
    a.dst[2] = dhi;
    return a;
}

} // namespace

int LaySlices(const SliceBorders& borders, int pictureW, int pictureH, float x, float y, float w,
              float h, float scale, std::array<SlicePiece, 9>& out) {
    if (pictureW <= 0 || pictureH <= 0 || w <= 0 || h <= 0) {
        return 0;
    }
    const Axis ax = LayAxis(pictureW, borders.left, borders.right, w, scale);
    const Axis ay = LayAxis(pictureH, borders.top, borders.bottom, h, scale);
    int n = 0;
    int sy = 0;
    float dy = y;
    for (int j = 0; j < 3; ++j) {
        int sx = 0;
        float dx = x;
        for (int i = 0; i < 3; ++i) {
            if (ax.src[i] > 0 && ay.src[j] > 0 && ax.dst[i] > 0 && ay.dst[j] > 0) {
                out[static_cast<std::size_t>(n++)] = {sx, sy, ax.src[i], ay.src[j],
                                                      dx, dy, ax.dst[i], ay.dst[j]};
            }
            // The offsets move on even past a piece left out, so the next one keeps its place.
            sx += ax.src[i];
            dx += ax.dst[i];
        }
        sy += ay.src[j];
        dy += ay.dst[j];
    }
    return n;
}

} // namespace kb
