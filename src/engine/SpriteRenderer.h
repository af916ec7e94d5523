#pragma once
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/Sprite.h"

#include <cstdint>

namespace kb {

// Draws a sprite at its node's world transform. Sprites are drawn by sorting order, then by
// creation order.
class SpriteRenderer : public Component {
  public:
    SpriteRenderer();
    const Sprite* sprite = nullptr;
    Color color{1, 1, 1, 1};
    int sortingOrder = 0;
    bool enabled = true;
    // Drawn over the whole screen, whatever its shape, cut to keep the sprite's proportions
    // (a backdrop, a shade): the picture's 9:16 frame is for the play area, not for these.
    bool coversScreen = false;
    std::uint64_t creationIndex() const { return creation_; }

  private:
    std::uint64_t creation_;
};

// A box hit area in the node's local space, scaled with the node.
class BoxCollider : public Component {
  public:
    Vec3 center;
    Vec3 size = Vec3::One();
    bool enabled = true;

    struct Bounds {
        float minX, minY, maxX, maxY;
    };
    Bounds WorldBounds() const;
    // Edges count as inside: a point on a shared edge is inside both boxes.
    bool Contains(const Vec3& worldPoint) const;
};

} // namespace kb
