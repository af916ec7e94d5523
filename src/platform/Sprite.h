#pragma once
#include <map>
#include <memory>
#include <string>

namespace kb {

struct Picture;

// A sprite is an image by name; its size in local units at scale 1. Backends load the pixels
// from content by name, so game code compares sprites by identity only. A sprite made at run
// time (a downloaded picture) carries its pixels instead, and backends draw those.
struct Sprite {
    std::string name;
    float width = 1;
    float height = 1;
    std::shared_ptr<const Picture> picture;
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
    const std::map<std::string, std::unique_ptr<Sprite>>& all() const { return sprites_; }

  private:
    std::map<std::string, std::unique_ptr<Sprite>> sprites_;
};

} // namespace kb
