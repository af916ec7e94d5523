#pragma once
#include "platform/Input.h"
#include "platform/Math.h"
#include "platform/sdl/FontLibrary.h"

#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace kb {

class World;
class Text;
class ParticleEmitter;

struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// Draws a world onto any SDL renderer: the window's, or a software one on a surface for
// screenshots. Sprites come from content/sprites/NAME.png, texts are rendered through the font
// chain of content/fonts. The view is fitted to the target's own pixel size, so a high-density
// window or a screenshot of any size shows the same picture as the window the input maps to.
// The textures belong to the SDL renderer: destroy this before it.
class Renderer {
  public:
    Renderer(SDL_Renderer* target, std::string contentDir);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears the target and draws the frame: world sprites by sorting order then creation order,
    // then the canvases. Does not present.
    void Draw(const World& world);

    // Where the letterbox bars are; the scene's own background covers the 9:16 picture.
    SDL_Color clearColor{14, 16, 40, 255};

    struct Stats {
        int sprites = 0;
        int images = 0;
        int texts = 0;
        int particles = 0;
    };
    // What the last Draw put on screen (drawn items with something visible).
    const Stats& lastFrame() const { return stats_; }
    // The camera the last Draw used: the world's, fitted to the target's pixels.
    const Camera& view() const { return view_; }
    FontLibrary& fonts() { return fonts_; }

  private:
    SDL_Texture* SpriteTexture(const std::string& name);
    void DrawCanvases(const World& world);
    void DrawParticles(const ParticleEmitter& emitter, int outW, int outH);
    struct TextEntry {
        std::string text;
        std::string language;
        int pixelSize = 0;
        int align = 0;
        int wrapWidth = 0;
        bool rendered = false;
        TexturePtr texture;
        int w = 0, h = 0;
        std::uint64_t seen = 0;
    };
    TextEntry* TextTexture(const Text& text, int pixelSize);

    SDL_Renderer* target_;
    std::string contentDir_;
    FontLibrary fonts_;
    bool fontsTried_ = false;
    std::unordered_map<std::string, TexturePtr> sprites_;
    std::map<const Text*, TextEntry> texts_;
    std::uint64_t frame_ = 0;
    Camera view_;
    Stats stats_;
};

} // namespace kb
