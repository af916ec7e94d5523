#pragma once
#include "platform/Math.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kb {

class Node;
class World;

// Something attached to a node: a drawer, a collider, a behaviour.
class Component {
  public:
    virtual ~Component() = default;
    Node* node() const { return node_; }

  private:
    friend class Node;
    Node* node_ = nullptr;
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
    components_.push_back(std::move(owned));
    RegisterComponent(raw);
    return raw;
}

} // namespace kb
