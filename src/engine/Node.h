#pragma once
#include "engine/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kb {

class Node;
class World;
class Behaviour;
class SpriteRenderer;
class BoxCollider;
class ParticleEmitter;

// Something attached to a node: a drawer, a collider, a behaviour.
class Component {
  public:
    virtual ~Component() = default;
    Node* node() const { return node_; }

  private:
    friend class Node;
    friend class World;
    // The world's lists a component is on, known from its type when it is added, so neither
    // adding nor removing it needs a run-time type check.
    enum Role : std::uint8_t {
        kBehaviour = 1,
        kUpdates = 2, // a behaviour whose class has its own Update
        kRenderer = 4,
        kCollider = 8,
        kEmitter = 16,
    };
    Node* node_ = nullptr;
    std::uint8_t roles_ = 0;
};

// A scene object: a named node in a tree, with an active flag and a local transform.
// Rotation is kept as Euler degrees. The game is 2D: the z angle turns the plane, and a turn about
// X or Y is drawn as seen from the front, the plane's y or x axis shortened by the angle's cosine
// (mirrored past a quarter turn); sizes follow that only while the z angles above are 0.
class Node {
  public:
    Node(World& world, std::string name);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const std::string& name() const { return name_; }
    World& world() const { return world_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    Node* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    Node* AddChild(std::string name);
    // Moves this node under another parent. With worldPositionStays false the local values are
    // kept as they are, so the node takes the new parent's frame.
    void SetParent(Node* newParent, bool worldPositionStays = true);
    Node* FindChild(const std::string& name) const;

    Vec3 localPosition;
    Vec3 localEulerAngles;
    Vec3 localScale = Vec3::One();

    Vec3 position() const;
    void SetPosition(const Vec3& world);
    Vec3 lossyScale() const;
    float worldAngle() const;
    Vec3 TransformPoint(const Vec3& local) const;

    template <class T, class... A> T* AddComponent(A&&... args);
    template <class T> T* GetComponent() const {
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    static constexpr std::size_t kFewParts = 4;
    void OnHierarchyDeactivated();
    void OnHierarchyActivated();
    void RegisterComponent(Component* c);

    World& world_;
    std::string name_;
    bool active_ = true;
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T, class... A> T* Node::AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto owned = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = owned.get();
    raw->node_ = this;
    std::uint8_t roles = 0;
    if constexpr (std::is_base_of_v<Behaviour, T>) {
        roles |= Component::kBehaviour;
        // Lookup finds Update in the class that declares it; found in Behaviour itself, it is the
        // empty one and the frame need not call it.
        if constexpr (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>) {
            roles |= Component::kUpdates;
        }
    }
    if constexpr (std::is_base_of_v<SpriteRenderer, T>) {
        roles |= Component::kRenderer;
    }
    if constexpr (std::is_base_of_v<BoxCollider, T>) {
        roles |= Component::kCollider;
    }
    if constexpr (std::is_base_of_v<ParticleEmitter, T>) {
        roles |= Component::kEmitter;
    }
    raw->roles_ = roles;
    if (components_.empty()) {
        // Most nodes carry a few components: one allocation for them, not one per doubling.
        components_.reserve(kFewParts);
    }
    components_.push_back(std::move(owned));
    RegisterComponent(raw);
    return raw;
}

} // namespace kb
