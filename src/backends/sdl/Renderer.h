#pragma once
#include "backends/sdl/FontLibrary.h"
#include "backends/sdl/PictureLook.h"
#include "backends/sdl/SpriteDecoder.h"
#include "engine/Input.h"
#include "engine/Math.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kb {

class World;
class Text;
class ParticleEmitter;
struct Picture;
struct Sprite;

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
    // then the canvases. Does not present. Returns whether it drew: with skipUnchanged set, a
    // frame whose every draw is the same as the last drawn frame's leaves the target alone.
    bool Draw(const World& world);
    // Only for a target that keeps its picture between frames (the window's).
    bool skipUnchanged = false;
    // Copies that do not turn and are scaled, mirrored or tinted are drawn from copies of them
    // kept that way at their drawn size while frames go on drawing them; one-colour sprites are
    // filled and opaque ones copied without blending. For a software target, whose own scaling
    // makes a picture of the whole copy every time it is drawn; GL scales for nothing.
    bool keepScaled = false;
    // With skipUnchanged and keepScaled: a frame that differs from the last drawn one only in a
    // part of the target draws that part alone (every copy that reaches into it, clipped to it),
    // pixel for pixel what drawing the whole frame would give there.
    bool drawInPart = false;
    // Where the last Draw that drew drew, when it drew only a part: the rest of the target is
    // as it was, so only this rectangle needs to be shown.
    bool lastDrawnPart(SDL_Rect& part) const {
        part = lastPart_;
        return lastInPart_;
    }
    // The next Draw draws whatever it finds, as when the window's contents were lost.
    void Invalidate() { lastValid_ = false; }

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
    FontLibrary& fonts() { return *fonts_; }
    // Sprites come from the decoder's pictures instead of being read when first drawn; it must
    // outlive this.
    void TakeSpritesFrom(SpriteDecoder* decoder) { decoder_ = decoder; }
    // Texts are drawn with fonts loaded elsewhere (while the renderer was being made) instead of
    // loading its own at the first text: `ready` waits for the load and says whether it worked,
    // with a message in error. The fonts must outlive this.
    void TakeFontsFrom(FontLibrary* fonts, std::function<bool(std::string&)> ready) {
        fonts_ = fonts;
        fontsReady_ = std::move(ready);
    }

  private:
    SpriteDecoder* decoder_ = nullptr;
    SDL_Texture* SpriteTexture(const Sprite& sprite);
    SDL_Texture* PictureTexture(const std::shared_ptr<const Picture>& picture);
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
        std::uint64_t serial = 0; // changes whenever the texture is made again
    };
    // One texture copy of a frame, with everything that decides its pixels.
    struct Copy {
        SDL_Texture* texture = nullptr;
        std::uint64_t content = 0; // a text texture's serial, so a reused address is not the same
        bool ex = false, whole = true, pivoted = false;
        int sx = 0, sy = 0, sw = 0, sh = 0;
        float dx = 0, dy = 0, dw = 0, dh = 0;
        double angle = 0;
        float px = 0, py = 0;
        int flip = 0;
        Uint8 r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Copy&) const = default;
    };
    void Queue(SDL_Texture* texture, std::uint64_t content, const Color& color, float alpha,
               const SDL_Rect* src, const SDL_FRect& dst);
    void QueueEx(SDL_Texture* texture, std::uint64_t content, const Color& color, float alpha,
                 const SDL_Rect* src, const SDL_FRect& dst, double angle, const SDL_FPoint* pivot,
                 SDL_RendererFlip flip);
    // A sprite with slice borders as its nine pieces in dst, turned about dst's centre; pieces
    // right of clipRight (target pixels) are cut off.
    void QueueSliced(SDL_Texture* texture, const Sprite& sprite, const Color& color, float alpha,
                     const SDL_FRect& dst, float scale, double angle, SDL_RendererFlip flip,
                     float clipRight);
    void Replay(const Copy& c);
    // The target's pixels a copy can touch (a turned copy: anywhere it can turn to).
    static SDL_Rect Reach(const Copy& c);
    // The part of the target where this frame's copies differ from the last drawn frame's; false
    // when it is too much of the target to be worth drawing apart.
    bool ChangedPart(int outW, int outH, SDL_Rect& part) const;
    // Draws the frame's copies inside part only; false when a copy could not be drawn there as
    // the whole frame would draw it (the frame is then drawn whole).
    bool ReplayPart(const SDL_Rect& part, int outW, int outH);
    // Replay for a copy that does not turn, from its kept copy; false when it cannot be.
    bool ReplayScaled(const Copy& c, int outW, int outH);
    void ForgetScaled(const SDL_Texture* texture);
    TextEntry* TextTexture(const Text& text, int pixelSize);

    SDL_Renderer* target_;
    std::string contentDir_;
    FontLibrary ownFonts_;
    FontLibrary* fonts_ = &ownFonts_;
    std::function<bool(std::string&)> fontsReady_;
    bool fontsTried_ = false;
    std::unordered_map<std::string, TexturePtr> sprites_;
    using Look = PictureLook;
    std::unordered_map<const SDL_Texture*, Look> looks_;
    struct PictureEntry {
        std::shared_ptr<const Picture> picture;
        TexturePtr texture;
    };
    std::map<const Picture*, PictureEntry> pictures_;
    std::map<const Text*, TextEntry> texts_;
    std::uint64_t frame_ = 0;
    Camera view_;
    Stats stats_;
    std::uint64_t textSerial_ = 0;
    std::vector<Copy> copies_, lastCopies_;
    // A frame's scratch for the canvases: their drawing order, each widget's alpha.
    std::vector<std::uint32_t> layerOrder_;
    std::vector<float> widgetAlpha_;
    // What decides a kept copy's pixels: the source, its part, the drawn size, the mirroring,
    // the tint, and the part of the drawn rectangle inside the target.
    struct ScaledKey {
        const SDL_Texture* texture = nullptr;
        std::uint64_t content = 0;
        int sx = 0, sy = 0, sw = 0, sh = 0;
        int w = 0, h = 0, flip = 0;
        Uint8 r = 0, g = 0, b = 0, a = 0;
        int cx = 0, cy = 0, cw = 0, ch = 0;
        bool operator==(const ScaledKey&) const = default;
    };
    struct ScaledKeyHash {
        std::size_t operator()(const ScaledKey& k) const;
    };
    struct ScaledEntry {
        TexturePtr texture;
        std::uint64_t used = 0;
    };
    std::unordered_map<ScaledKey, ScaledEntry, ScaledKeyHash> scaled_;
    std::uint64_t replays_ = 0; // frames drawn: a kept copy not used in the last one goes
    bool lastValid_ = false;
    bool lastInPart_ = false;
    SDL_Rect lastPart_{};
    // Kept copies made since the last whole frame stay until the next one; too many of them
    // make the next frame a whole one.
    bool wholeNext_ = false;
    int lastW_ = 0, lastH_ = 0;
    SDL_Color lastClear_{};
};

} // namespace kb
