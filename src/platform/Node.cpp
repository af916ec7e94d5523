#include "platform/Node.h"

#include "platform/World.h"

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

// One node's local transform: scale, then rotate, then move.
Vec3 Apply(const Node& n, const Vec3& p) {
    const Vec3 s = {p.x * n.localScale.x, p.y * n.localScale.y, p.z * n.localScale.z};
    return Rotate(s, n.localEulerAngles.z) + n.localPosition;
}

// The point of n's local frame that n's chain carries to `world`, undoing each ancestor's own
// transform from the root down (a stretched ancestor above a rotated one is not undone by the
// summed angle and scale). An axis some level collapses has no inverse: there the result keeps
// the coordinate `current` has at that level.
Vec3 InverseTransformPoint(const Node& n, const Vec3& world, const Vec3& current) {
    const Vec3 above =
        n.parent() ? InverseTransformPoint(*n.parent(), world, Apply(n, current)) : world;
    const Vec3 d = Rotate(above - n.localPosition, -n.localEulerAngles.z);
    const Vec3& s = n.localScale;
    return {s.x != 0 ? d.x / s.x : current.x, s.y != 0 ? d.y / s.y : current.y,
            s.z != 0 ? d.z / s.z : current.z};
}
} // namespace

Node::Node(World& world, std::string name) : world_(world), name_(std::move(name)) {}

Node::~Node() {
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
    if (was && !active) {
        // A deactivated object's routines end and do not come back when it is shown again.
        world_.StopRoutinesUnder(this);
    }
}

Node* Node::AddChild(std::string name) {
    auto child = std::make_unique<Node>(world_, std::move(name));
    child->parent_ = this;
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
    Vec3 s = localScale;
    for (const Node* p = parent_; p; p = p->parent_) {
        s = {s.x * p->localScale.x, s.y * p->localScale.y, s.z * p->localScale.z};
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
        p = Rotate(p, n->localEulerAngles.z) + n->localPosition;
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
