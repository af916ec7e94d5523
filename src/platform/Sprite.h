#pragma once
#include <map>
#include <memory>
#include <string>

namespace kb {

// A sprite is an image by name; its size in local units at scale 1. Backends load the pixels
// from content by name, so game code compares sprites by identity only.
struct Sprite {
    std::string name;
    float width = 1;
    float height = 1;
};

class SpriteTable {
  public:
    const Sprite* Add(const std::string& name, float width = 1, float height = 1);
    // The sprite of that name, or none.
    const Sprite* Get(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<Sprite>>& all() const { return sprites_; }

  private:
    std::map<std::string, std::unique_ptr<Sprite>> sprites_;
};

} // namespace kb
