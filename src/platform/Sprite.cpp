/*
 * Maps names to heap-held sprites, so a pointer handed out stays good while the table lives, even
 * when its name is added again.
 */
#include "platform/Sprite.h"

namespace kb {

const Sprite* SpriteTable::Add(const std::string& name, float width, float height) {
    auto& slot = sprites_[name];
    if (!slot) {
        slot = std::make_unique<Sprite>();
    }
    slot->name = name;
    slot->width = width;
    slot->height = height;
    return slot.get();
}

const Sprite* SpriteTable::AddPicture(const std::string& name,
                                      std::shared_ptr<const Picture> picture, float width,
                                      float height) {
    Add(name, width, height);
    // Add returns a const pointer, so the slot it ensured is looked up again to set the picture.
    Sprite* s = sprites_[name].get();
    s->picture = std::move(picture);
    return s;
}

const Sprite* SpriteTable::Get(const std::string& name) const {
    auto it = sprites_.find(name);
    return it == sprites_.end() ? nullptr : it->second.get();
}

} // namespace kb
