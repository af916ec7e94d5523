#include "engine/Node.h"

#include "engine/World.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

Vec3 Rotate(const Vec3& v, float degrees) {
    if (degrees == 0) {
        return v;
    }
    const float r = degrees * kDegToRad;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

float CosDegrees(float degrees) {
    return degrees == 0 ? 1 : std::cos(degrees * kDegToRad);
}

// A turn about X or Y as seen from the front: the plane's y or x axis shortened by the cosine
// (and mirrored past a quarter turn).
Vec3 Squash(const Node& n) {
    return {CosDegrees(n.localEulerAngles.y), CosDegrees(n.localEulerAngles.x), 1};
}

// One node's local transform: scale, then rotate (about Z, then the squash of X and Y), then move.
Vec3 Apply(const Node& n, const Vec3& p) {
    const Vec3 s = {p.x * n.localScale.x, p.y * n.localScale.y, p.z * n.localScale.z};
    const Vec3 r = Rotate(s, n.localEulerAngles.z);
    const Vec3 q = Squash(n);
    return Vec3{r.x * q.x, r.y * q.y, r.z} + n.localPosition;
}

// The point of n's local frame that n's chain carries to `world`, undoing each ancestor's own
// transform from the root down (a stretched ancestor above a rotated one is not undone by the
// summed angle and scale). An axis some level collapses has no inverse: there the result keeps
// the coordinate `current` has at that level.
Vec3 InverseTransformPoint(const Node& n, const Vec3& world, const Vec3& current) {
    const Vec3 above =
        n.parent() ? InverseTransformPoint(*n.parent(), world, Apply(n, current)) : world;
    Vec3 u = above - n.localPosition;
    const Vec3 q = Squash(n);
    const Vec3 atLevel =
        Rotate({current.x * n.localScale.x, current.y * n.localScale.y, 0}, n.localEulerAngles.z);
    u = {q.x != 0 ? u.x / q.x : atLevel.x, q.y != 0 ? u.y / q.y : atLevel.y, u.z};
    const Vec3 d = Rotate(u, -n.localEulerAngles.z);
    const Vec3& s = n.localScale;
    return {s.x != 0 ? d.x / s.x : current.x, s.y != 0 ? d.y / s.y : current.y,
            s.z != 0 ? d.z / s.z : current.z};
}
} // namespace

Node::Node(World& world, std::string name) : world_(world), name_(std::move(name)) {}

Node::~Node() {
    world_.Reshaped();
    children_.clear();
    for (auto& c : components_) {
        world_.Forget(c.get());
    }
    components_.clear();
}

bool Node::activeInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_) {
        if (!n->active_) {
            return false;
        }
    }
    return true;
}

void Node::SetActive(bool active) {
    if (active == active_) {
        return;
    }
    const bool was = activeInHierarchy();
    active_ = active;
    world_.Reshaped();
    if (active) {
        world_.Activated();
    }
    if (was && !active) {
        // A deactivated object's routines end and do not come back when it is shown again.
        world_.StopRoutinesUnder(this);
    }
}

Node* Node::AddChild(std::string name) {
    auto child = std::make_unique<Node>(world_, std::move(name));
    child->parent_ = this;
    world_.Reshaped();
    if (children_.empty()) {
        children_.reserve(kFewParts);
    }
    children_.push_back(std::move(child));
    return children_.back().get();
}

Node* Node::FindChild(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name() == name) {
            return c.get();
        }
    }
    return nullptr;
}

void Node::SetParent(Node* newParent, bool worldPositionStays) {
    if (newParent == parent_ || newParent == this) {
        return;
    }
    const Vec3 worldPos = position();
    const bool wasActive = activeInHierarchy();
    std::unique_ptr<Node> self;
    auto& siblings = parent_ ? parent_->children_ : world_.roots_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == this) {
            self = std::move(*it);
            siblings.erase(it);
            break;
        }
    }
    parent_ = newParent;
    world_.Activated();
    world_.Reshaped();
    auto& dest = newParent ? newParent->children_ : world_.roots_;
    dest.push_back(std::move(self));
    if (worldPositionStays) {
        SetPosition(worldPos);
    }
    if (wasActive && !activeInHierarchy()) {
        world_.StopRoutinesUnder(this);
    }
}

Vec3 Node::lossyScale() const {
    const Vec3 q = Squash(*this);
    Vec3 s = {localScale.x * q.x, localScale.y * q.y, localScale.z};
    for (const Node* p = parent_; p; p = p->parent_) {
        const Vec3 pq = Squash(*p);
        s = {s.x * p->localScale.x * pq.x, s.y * p->localScale.y * pq.y, s.z * p->localScale.z};
    }
    return s;
}

float Node::worldAngle() const {
    float a = localEulerAngles.z;
    for (const Node* p = parent_; p; p = p->parent_) {
        a += p->localEulerAngles.z;
    }
    return a;
}

Vec3 Node::TransformPoint(const Vec3& local) const {
    Vec3 p = local;
    for (const Node* n = this; n; n = n->parent_) {
        p = {p.x * n->localScale.x, p.y * n->localScale.y, p.z * n->localScale.z};
        p = Rotate(p, n->localEulerAngles.z);
        const Vec3 q = Squash(*n);
        p = Vec3{p.x * q.x, p.y * q.y, p.z} + n->localPosition;
    }
    return p;
}

Vec3 Node::position() const {
    return parent_ ? parent_->TransformPoint(localPosition) : localPosition;
}

void Node::SetPosition(const Vec3& world) {
    localPosition = parent_ ? InverseTransformPoint(*parent_, world, localPosition) : world;
}

void Node::RegisterComponent(Component* c) {
    world_.Register(c);
}

} // namespace kb
