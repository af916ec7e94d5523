/*
 * Numbers sprite renderers in the order they are constructed, and tests points against a
 * collider's upright box, built from its transformed centre and its scaled size.
 */
#include "engine/SpriteRenderer.h"

#include <atomic>
#include <cmath>

namespace kb {

namespace {
std::atomic<std::uint64_t> g_nextRenderer{0};
}

SpriteRenderer::SpriteRenderer() : creation_(g_nextRenderer.fetch_add(1)) {}

BoxCollider::Bounds BoxCollider::WorldBounds() const {
    const Vec3 scale = node()->lossyScale();
    const Vec3 c = node()->TransformPoint(center);
    // A mirrored node has a negative scale; without fabs, min and max would swap.
    const float hw = std::fabs(size.x * scale.x) / 2;
    const float hh = std::fabs(size.y * scale.y) / 2;
    return {c.x - hw, c.y - hh, c.x + hw, c.y + hh};
}

bool BoxCollider::Contains(const Vec3& p) const {
    const Bounds b = WorldBounds();
    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
}

} // namespace kb
