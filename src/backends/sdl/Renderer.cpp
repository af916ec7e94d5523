#include "backends/sdl/Renderer.h"
#include "backends/sdl/AssetName.h"

#include "engine/Canvas.h"
#include "engine/CanvasLayout.h"
#include "engine/Log.h"
#include "engine/ParticleEmitter.h"
#include "engine/Picture.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"

#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace kb {
namespace {

Uint8 Channel(float v) {
    return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f));
}

SDL_RendererFlip Flip(const Vec3& scale) {
    int f = SDL_FLIP_NONE;
    if (scale.x < 0) {
        f |= SDL_FLIP_HORIZONTAL;
    }
    if (scale.y < 0) {
        f |= SDL_FLIP_VERTICAL;
    }
    return static_cast<SDL_RendererFlip>(f);
}

// True when a rectangle turned any way about its centre cannot touch the target.
bool Offscreen(const SDL_FRect& r, int w, int h) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const float radius = 0.5f * std::sqrt(r.w * r.w + r.h * r.h);
    return cx + radius < 0 || cy + radius < 0 || cx - radius > static_cast<float>(w) ||
           cy - radius > static_cast<float>(h);
}

struct Queued {
    int order;
    std::uint64_t creation;
    const SpriteRenderer* renderer;
    const ParticleEmitter* emitter; // drawn after the sprites of its order
};

} // namespace

Renderer::Renderer(SDL_Renderer* target, std::string contentDir)
    : target_(target), contentDir_(std::move(contentDir)) {
    // Only PNG is read; an init that fails shows up as missing sprites, each named in the log.
    IMG_Init(IMG_INIT_PNG);
}

Renderer::~Renderer() = default;

SDL_Texture* Renderer::SpriteTexture(const Sprite& sprite) {
    if (sprite.picture) {
        return PictureTexture(sprite.picture);
    }
    const std::string& name = sprite.name;
    auto it = sprites_.find(name);
    if (it != sprites_.end()) {
        return it->second.get();
    }
    TexturePtr tex;
    SDL_Surface* picture = nullptr;
    std::optional<PictureLook> look; // found with the picture, off this thread
    if (decoder_) {
        picture = decoder_->Take(name, look);
    } else if (IsPlainAssetName(name)) {
        picture = IMG_Load((contentDir_ + "/sprites/" + name + ".png").c_str());
    }
    if (picture) {
        tex.reset(SDL_CreateTextureFromSurface(target_, picture));
        if (tex && keepScaled) {
            looks_[tex.get()] = look ? *look : LookOfPicture(picture);
        }
        SDL_FreeSurface(picture);
    }
    if (tex) {
        SDL_SetTextureBlendMode(tex.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex.get(), SDL_ScaleModeLinear);
    } else {
        Log::Write("sprite not found: " + name);
    }
    SDL_Texture* raw = tex.get();
    sprites_.emplace(name, std::move(tex)); // a missing one is remembered and logged once
    return raw;
}

PictureLook LookOfPicture(SDL_Surface* picture) {
    PictureLook look;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) {
        return look;
    }
    const auto* row = static_cast<const Uint8*>(argb->pixels);
    const Uint32 first = *reinterpret_cast<const Uint32*>(row);
    bool opaque = true, solid = true;
    for (int y = 0; y < argb->h && (opaque || solid); ++y, row += argb->pitch) {
        const auto* p = reinterpret_cast<const Uint32*>(row);
        for (int x = 0; x < argb->w; ++x) {
            opaque = opaque && (p[x] >> 24) == 0xff;
            solid = solid && p[x] == first;
        }
    }
    look.opaque = opaque;
    look.solid = solid;
    look.colour = {static_cast<Uint8>(first >> 16), static_cast<Uint8>(first >> 8),
                   static_cast<Uint8>(first), static_cast<Uint8>(first >> 24)};
    SDL_FreeSurface(argb);
    return look;
}

SDL_Texture* Renderer::PictureTexture(const std::shared_ptr<const Picture>& picture) {
    auto it = pictures_.find(picture.get());
    if (it != pictures_.end()) {
        return it->second.texture.get();
    }
    // Kept with its texture, so the address cannot be reused by another picture meanwhile.
    PictureEntry& e = pictures_[picture.get()];
    e.picture = picture;
    e.texture.reset(SDL_CreateTexture(target_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                                      picture->width, picture->height));
    if (e.texture) {
        SDL_UpdateTexture(e.texture.get(), nullptr, picture->rgb.data(), picture->width * 3);
        SDL_SetTextureBlendMode(e.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(e.texture.get(), SDL_ScaleModeLinear);
    } else {
        Log::Write(std::string("cannot make a texture of a picture: ") + SDL_GetError());
    }
    return e.texture.get();
}

void Renderer::Queue(SDL_Texture* texture, std::uint64_t content, const Color& color, float alpha,
                     const SDL_Rect* src, const SDL_FRect& dst) {
    Copy c;
    c.texture = texture;
    c.content = content;
    c.r = Channel(color.r);
    c.g = Channel(color.g);
    c.b = Channel(color.b);
    c.a = Channel(color.a * alpha);
    if (src) {
        c.whole = false;
        c.sx = src->x, c.sy = src->y, c.sw = src->w, c.sh = src->h;
    }
    c.dx = dst.x, c.dy = dst.y, c.dw = dst.w, c.dh = dst.h;
    copies_.push_back(c);
}

void Renderer::QueueEx(SDL_Texture* texture, std::uint64_t content, const Color& color, float alpha,
                       const SDL_Rect* src, const SDL_FRect& dst, double angle,
                       const SDL_FPoint* pivot, SDL_RendererFlip flip) {
    Queue(texture, content, color, alpha, src, dst);
    Copy& c = copies_.back();
    c.ex = true;
    c.angle = angle;
    if (pivot) {
        c.pivoted = true;
        c.px = pivot->x, c.py = pivot->y;
    }
    c.flip = static_cast<int>(flip);
}

void Renderer::QueueSliced(SDL_Texture* texture, const Sprite& sprite, const Color& color,
                           float alpha, const SDL_FRect& dst, float scale, double angle,
                           SDL_RendererFlip flip, float clipRight) {
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    std::array<SlicePiece, 9> pieces;
    const int n = LaySlices(sprite.borders, tw, th, dst.x, dst.y, dst.w, dst.h, scale, pieces);
    const float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
    for (int i = 0; i < n; ++i) {
        const SlicePiece& p = pieces[static_cast<std::size_t>(i)];
        SDL_Rect src{p.sx, p.sy, p.sw, p.sh};
        SDL_FRect to{p.dx, p.dy, p.dw, p.dh};
        if (to.x >= clipRight) {
            continue;
        }
        if (to.x + to.w > clipRight) {
            // Cut as a fill cuts: the piece's pixels in proportion, never squeezed.
            const float k = (clipRight - to.x) / to.w;
            src.w = std::max(1, static_cast<int>(std::lround(static_cast<float>(src.w) * k)));
            to.w = clipRight - to.x;
        }
        // A mirrored sprite mirrors its layout too; each piece is mirrored in place.
        if (flip & SDL_FLIP_HORIZONTAL) {
            to.x = 2 * cx - to.x - to.w;
        }
        if (flip & SDL_FLIP_VERTICAL) {
            to.y = 2 * cy - to.y - to.h;
        }
        if (angle == 0) {
            // Neighbours share their rounded edge: no seam of background, no doubled line.
            const float x1 = std::round(to.x + to.w), y1 = std::round(to.y + to.h);
            to.x = std::round(to.x), to.y = std::round(to.y);
            to.w = x1 - to.x, to.h = y1 - to.y;
            if (to.w <= 0 || to.h <= 0) {
                continue;
            }
        }
        const SDL_FPoint pivot{cx - to.x, cy - to.y};
        QueueEx(texture, 0, color, alpha, &src, to, angle, &pivot, flip);
    }
}

std::size_t Renderer::ScaledKeyHash::operator()(const ScaledKey& k) const {
    std::size_t h = std::hash<const void*>()(k.texture) ^ (k.content * 0x9e3779b97f4a7c15ull);
    const int tint = (k.r << 24) | (k.g << 16) | (k.b << 8) | k.a;
    for (int v : {k.sx, k.sy, k.sw, k.sh, k.w, k.h, k.flip, tint, k.cx, k.cy, k.cw, k.ch}) {
        h = h * 31 + static_cast<std::size_t>(v);
    }
    return h;
}

void Renderer::ForgetScaled(const SDL_Texture* texture) {
    std::erase_if(scaled_, [texture](const auto& e) { return e.first.texture == texture; });
}

bool Renderer::ReplayScaled(const Copy& c, int outW, int outH) {
    int tw = 0, th = 0;
    if (SDL_QueryTexture(c.texture, nullptr, nullptr, &tw, &th) != 0) {
        return false;
    }
    const SDL_Rect src = c.whole ? SDL_Rect{0, 0, tw, th} : SDL_Rect{c.sx, c.sy, c.sw, c.sh};
    // Placed as SDL's software renderer places a copy (each of the four truncated), so that the
    // picture is the one it would draw itself.
    const SDL_Rect dst{static_cast<int>(c.dx), static_cast<int>(c.dy), static_cast<int>(c.dw),
                       static_cast<int>(c.dh)};
    const int x0 = dst.x, y0 = dst.y;
    if (dst.w <= 0 || dst.h <= 0 || src.w <= 0 || src.h <= 0) {
        return true; // nothing to draw
    }
    const SDL_Rect out{0, 0, outW, outH};
    SDL_Rect shown;
    if (!SDL_IntersectRect(&dst, &out, &shown)) {
        return true;
    }
    const auto look = looks_.find(c.texture);
    const bool opaque = look != looks_.end() && look->second.opaque && c.a == 255;
    const bool solid = look != looks_.end() && look->second.solid;
    SDL_Color fill{};
    if (solid) {
        // Tinted and faded as a copy would be: the product of the two colours. An opaque one is a
        // plain fill; a see-through one blends faster as a copy than as a blended fill.
        const SDL_Color& k = look->second.colour;
        auto times = [](Uint8 a, Uint8 b) { return static_cast<Uint8>((a * b + 127) / 255); };
        fill = {times(k.r, c.r), times(k.g, c.g), times(k.b, c.b), times(k.a, c.a)};
        if (fill.a == 255) {
            SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(target_, fill.r, fill.g, fill.b, 255);
            SDL_RenderFillRect(target_, &shown);
            return true;
        }
    }
    const bool tinted = c.r != 255 || c.g != 255 || c.b != 255 || c.a != 255;
    if (dst.w == src.w && dst.h == src.h && c.flip == SDL_FLIP_NONE && !tinted) {
        // A plain blit already.
        SDL_SetTextureColorMod(c.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(c.texture, 255);
        SDL_SetTextureBlendMode(c.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderCopy(target_, c.texture, &src, &dst);
        SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
        return true;
    }
    // The tint is in the kept copy too: SDL blends a tinted copy several times slower than a
    // plain one, and most tints stay as they are from frame to frame.
    const ScaledKey key{c.texture, c.content,    src.x,        src.y,   src.w,  src.h,
                        dst.w,     dst.h,        c.flip,       c.r,     c.g,    c.b,
                        c.a,       shown.x - x0, shown.y - y0, shown.w, shown.h};
    ScaledEntry& e = scaled_[key];
    if (!e.texture) {
        e.texture.reset(SDL_CreateTexture(target_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_TARGET, shown.w, shown.h));
        if (!e.texture || SDL_SetRenderTarget(target_, e.texture.get()) != 0) {
            scaled_.erase(key);
            return false;
        }
        // The source's pixels scaled and tinted, not blended into what was there.
        SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(target_, fill.r, fill.g, fill.b, fill.a);
        SDL_RenderClear(target_);
        if (!solid) {
            SDL_SetTextureColorMod(c.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(c.texture, c.a);
            SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_NONE);
            const SDL_Rect at{x0 - shown.x, y0 - shown.y, dst.w, dst.h};
            SDL_RenderCopyEx(target_, c.texture, &src, &at, 0, nullptr,
                             static_cast<SDL_RendererFlip>(c.flip));
            SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
        }
        SDL_SetRenderTarget(target_, nullptr);
    }
    e.used = replays_;
    // Scaled, an opaque picture stays opaque: nothing under it shows through.
    SDL_SetTextureBlendMode(e.texture.get(), opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderCopy(target_, e.texture.get(), nullptr, &shown);
    return true;
}

void Renderer::Replay(const Copy& c) {
    SDL_SetTextureColorMod(c.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(c.texture, c.a);
    const SDL_Rect src{c.sx, c.sy, c.sw, c.sh};
    const SDL_FRect dst{c.dx, c.dy, c.dw, c.dh};
    if (!c.ex) {
        SDL_RenderCopyF(target_, c.texture, c.whole ? nullptr : &src, &dst);
        return;
    }
    const SDL_FPoint pivot{c.px, c.py};
    SDL_RenderCopyExF(target_, c.texture, c.whole ? nullptr : &src, &dst, c.angle,
                      c.pivoted ? &pivot : nullptr, static_cast<SDL_RendererFlip>(c.flip));
}

SDL_Rect Renderer::Reach(const Copy& c) {
    float x0 = c.dx, y0 = c.dy, x1 = c.dx + c.dw, y1 = c.dy + c.dh;
    if (c.ex && c.angle != 0) {
        // Turned about its pivot (the centre without one): within the circle its farthest
        // corner draws.
        const float px = c.dx + (c.pivoted ? c.px : c.dw / 2);
        const float py = c.dy + (c.pivoted ? c.py : c.dh / 2);
        const float rx = std::max(std::fabs(px - x0), std::fabs(x1 - px));
        const float ry = std::max(std::fabs(py - y0), std::fabs(y1 - py));
        const float r = std::sqrt(rx * rx + ry * ry);
        x0 = px - r, y0 = py - r, x1 = px + r, y1 = py + r;
    }
    // Two pixels of margin each side for how SDL rounds a copy's place and filters its edges.
    const int ix0 = static_cast<int>(std::floor(x0)) - 2;
    const int iy0 = static_cast<int>(std::floor(y0)) - 2;
    const int ix1 = static_cast<int>(std::ceil(x1)) + 2;
    const int iy1 = static_cast<int>(std::ceil(y1)) + 2;
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

bool Renderer::ChangedPart(int outW, int outH, SDL_Rect& part) const {
    // A pixel outside every copy that differs (as it was drawn and as it is now) is covered by
    // the same copies in the same order as before, so it is as it was.
    SDL_Rect changed{};
    bool any = false;
    auto add = [&](const Copy& c) {
        const SDL_Rect r = Reach(c);
        if (!any) {
            changed = r;
            any = true;
        } else {
            SDL_UnionRect(&changed, &r, &changed);
        }
    };
    const std::size_t n = copies_.size(), m = lastCopies_.size();
    if (n == m) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!(copies_[i] == lastCopies_[i])) {
                add(copies_[i]);
                add(lastCopies_[i]);
            }
        }
    } else {
        // Copies came or went: what both frames share at the start and at the end stays, the
        // rest between changed.
        std::size_t head = 0;
        while (head < n && head < m && copies_[head] == lastCopies_[head]) {
            ++head;
        }
        std::size_t tail = 0;
        while (tail < n - head && tail < m - head &&
               copies_[n - 1 - tail] == lastCopies_[m - 1 - tail]) {
            ++tail;
        }
        for (std::size_t i = head; i < n - tail; ++i) {
            add(copies_[i]);
        }
        for (std::size_t i = head; i < m - tail; ++i) {
            add(lastCopies_[i]);
        }
    }
    const SDL_Rect out{0, 0, outW, outH};
    if (!any || !SDL_IntersectRect(&changed, &out, &part)) {
        // Only what is off the target changed: a part of one pixel is drawn, as nothing shows.
        part = {0, 0, std::min(outW, 1), std::min(outH, 1)};
        return outW > 0 && outH > 0;
    }
    // Near the whole target, one whole frame costs no more than a part of it.
    return static_cast<long long>(part.w) * part.h * 4 <= static_cast<long long>(outW) * outH * 3;
}

bool Renderer::ReplayPart(const SDL_Rect& part, int outW, int outH) {
    SDL_RenderSetClipRect(target_, &part);
    // The clear, as a fill of the part alone: SDL's clear would take the whole target.
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(target_, clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    SDL_RenderFillRect(target_, &part);
    bool exact = true;
    for (const Copy& c : copies_) {
        const SDL_Rect reach = Reach(c);
        if (!SDL_HasIntersection(&reach, &part)) {
            continue;
        }
        if (!c.ex || c.angle == 0) {
            // SDL's own scaling of a copy cut by the clip does not sample the source where the
            // whole copy would: a kept copy, drawn pixel for pixel, is cut exactly.
            if (!ReplayScaled(c, outW, outH)) {
                exact = false;
                break;
            }
        } else {
            // A turned copy is scaled and turned whole apart from the target, then copied pixel
            // for pixel: the clip cuts only that last copy.
            Replay(c);
        }
    }
    SDL_RenderSetClipRect(target_, nullptr);
    return exact;
}

bool Renderer::Draw(const World& world) {
    ++frame_;
    stats_ = {};
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(target_, &outW, &outH);
    view_ = world.camera;
    view_.FitPortrait(static_cast<float>(outW), static_cast<float>(outH));
    // The frame is first written down as copies; it is drawn only when that list differs from
    // the last drawn one (or always, for targets that do not keep their picture).
    copies_.clear();
    // Pictures no sprite holds any more give their textures back; a new texture may take a freed
    // one's address, so the next frame is drawn whatever it compares to.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (it->second.picture.use_count() == 1) {
            ForgetScaled(it->second.texture.get());
            it = pictures_.erase(it);
            lastValid_ = false;
        } else {
            ++it;
        }
    }

    std::vector<Queued> queue;
    queue.reserve(world.renderers().size());
    for (const SpriteRenderer* r : world.renderers()) {
        if (r->enabled && r->sprite && r->color.a > 0 && r->node()->activeInHierarchy()) {
            queue.push_back({r->sortingOrder, r->creationIndex(), r, nullptr});
        }
    }
    for (const ParticleEmitter* e : world.emitters()) {
        if (e->sheet && !e->particles().empty() && e->node()->activeInHierarchy()) {
            queue.push_back({e->sortingOrder, UINT64_MAX, nullptr, e});
        }
    }
    std::sort(queue.begin(), queue.end(), [](const Queued& a, const Queued& b) {
        return a.order != b.order ? a.order < b.order : a.creation < b.creation;
    });

    const float ppu = view_.pixelsPerUnit();
    for (const Queued& q : queue) {
        if (q.emitter) {
            DrawParticles(*q.emitter, outW, outH);
            continue;
        }
        const SpriteRenderer& r = *q.renderer;
        const Node& node = *r.node();
        if (r.coversScreen) {
            if (SDL_Texture* tex = SpriteTexture(*r.sprite)) {
                int tw = 0, th = 0;
                SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
                // As large as needed to leave no edge uncovered, centred, never squeezed.
                const float k = std::max(static_cast<float>(outW) / static_cast<float>(tw),
                                         static_cast<float>(outH) / static_cast<float>(th));
                const float w = static_cast<float>(tw) * k, h = static_cast<float>(th) * k;
                const SDL_FRect dst{(static_cast<float>(outW) - w) / 2,
                                    (static_cast<float>(outH) - h) / 2, w, h};
                Queue(tex, 0, r.color, 1, nullptr, dst);
                ++stats_.sprites;
            }
            continue;
        }
        const Vec3 scale = node.lossyScale();
        const float w = r.sprite->width * std::fabs(scale.x) * ppu;
        const float h = r.sprite->height * std::fabs(scale.y) * ppu;
        if (w <= 0 || h <= 0) {
            continue;
        }
        const Vec3 c = view_.WorldToScreenPoint(node.position());
        const SDL_FRect dst{c.x - w / 2, c.y - h / 2, w, h};
        if (Offscreen(dst, outW, outH)) {
            continue;
        }
        SDL_Texture* tex = SpriteTexture(*r.sprite);
        if (!tex) {
            continue;
        }
        // World angles turn counter-clockwise with y up; the screen's turn clockwise with y down.
        const double angle = -static_cast<double>(node.worldAngle());
        if (r.sprite->borders.any()) {
            // Corners scale with the node as a whole, by its smaller scale: never stretched.
            const float corner = ppu / std::max(r.sprite->pixelsPerUnit, 1e-6f) *
                                 std::min(std::fabs(scale.x), std::fabs(scale.y));
            QueueSliced(tex, *r.sprite, r.color, 1, dst, corner, angle, Flip(scale), dst.x + dst.w);
        } else {
            QueueEx(tex, 0, r.color, 1, nullptr, dst, angle, nullptr, Flip(scale));
        }
        ++stats_.sprites;
    }

    DrawCanvases(world);

    for (auto it = texts_.begin(); it != texts_.end();) {
        it = it->second.seen == frame_ ? std::next(it) : texts_.erase(it);
    }

    const bool same = skipUnchanged && lastValid_ && outW == lastW_ && outH == lastH_ &&
                      clearColor.r == lastClear_.r && clearColor.g == lastClear_.g &&
                      clearColor.b == lastClear_.b && clearColor.a == lastClear_.a &&
                      copies_ == lastCopies_;
    if (same) {
        return false;
    }
    ++replays_;
    SDL_Rect part{};
    lastInPart_ = drawInPart && skipUnchanged && keepScaled && lastValid_ && !wholeNext_ &&
                  outW == lastW_ && outH == lastH_ && clearColor.r == lastClear_.r &&
                  clearColor.g == lastClear_.g && clearColor.b == lastClear_.b &&
                  clearColor.a == lastClear_.a && ChangedPart(outW, outH, part) &&
                  ReplayPart(part, outW, outH);
    if (lastInPart_) {
        lastPart_ = part;
        // What the rest of the target shows still uses its kept copies.
        wholeNext_ = scaled_.size() > 2 * copies_.size() + 64;
    } else {
        wholeNext_ = false;
        SDL_SetRenderDrawColor(target_, clearColor.r, clearColor.g, clearColor.b, clearColor.a);
        SDL_RenderClear(target_);
        for (const Copy& c : copies_) {
            if (!(keepScaled && (!c.ex || c.angle == 0) && ReplayScaled(c, outW, outH))) {
                Replay(c);
            }
        }
        // Only what this frame drew is kept: what moves or grows makes a new copy every frame
        // anyway.
        std::erase_if(scaled_, [this](const auto& e) { return e.second.used != replays_; });
    }
    std::swap(copies_, lastCopies_);
    lastValid_ = true;
    lastW_ = outW;
    lastH_ = outH;
    lastClear_ = clearColor;
    return true;
}

void Renderer::DrawParticles(const ParticleEmitter& e, int outW, int outH) {
    SDL_Texture* tex = SpriteTexture(*e.sheet);
    if (!tex) {
        return;
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    const int frames = std::max(1, e.sheetFrames);
    const int fw = tw / frames;
    const float ppu = view_.pixelsPerUnit();
    for (const ParticleEmitter::Particle& p : e.particles()) {
        const float side = e.SizeOf(p) * ppu;
        const float alpha = ParticleEmitter::AlphaOf(p);
        if (side <= 0 || alpha <= 0) {
            continue;
        }
        const Vec3 c = view_.WorldToScreenPoint(p.position);
        const SDL_FRect dst{c.x - side / 2, c.y - side / 2, side, side};
        if (Offscreen(dst, outW, outH)) {
            continue;
        }
        const SDL_Rect src{p.frame * fw, 0, fw, th};
        QueueEx(tex, 0, {1, 1, 1, alpha}, 1, &src, dst, -static_cast<double>(p.angle), nullptr,
                SDL_FLIP_NONE);
        ++stats_.particles;
    }
}

Renderer::TextEntry* Renderer::TextTexture(const Text& text, int pixelSize) {
    const int align = text.alignment == TextAlignment::Left    ? -1
                      : text.alignment == TextAlignment::Right ? 1
                                                               : 0;
    const float scale = static_cast<float>(pixelSize) / std::max(text.fontSize, 1.0f);
    const int wrapWidth =
        text.wrap && text.maxWidth > 0 ? static_cast<int>(std::lround(text.maxWidth * scale)) : 0;
    TextEntry& e = texts_[&text];
    e.seen = frame_;
    if (e.rendered && e.text == text.text && e.language == text.language &&
        e.pixelSize == pixelSize && e.align == align && e.wrapWidth == wrapWidth) {
        return e.texture ? &e : nullptr; // a text that cannot be drawn is not tried every frame
    }
    e.rendered = true;
    e.serial = ++textSerial_;
    e.text = text.text;
    e.language = text.language;
    e.pixelSize = pixelSize;
    e.align = align;
    e.wrapWidth = wrapWidth;
    e.texture.reset();
    if (!fontsTried_) {
        fontsTried_ = true;
        std::string error;
        if (!(fontsReady_ ? fontsReady_(error) : fonts_->Load(contentDir_ + "/fonts", error))) {
            Log::Write("texts are not drawn: " + error);
        }
    }
    SurfacePtr s = fonts_->Render(text.text, text.language, pixelSize, align, wrapWidth);
    if (!s) {
        return nullptr;
    }
    e.texture.reset(SDL_CreateTextureFromSurface(target_, s.get()));
    if (!e.texture) {
        return nullptr;
    }
    // A texture made from a surface does not take over the surface's blending.
    SDL_SetTextureBlendMode(e.texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(e.texture.get(), SDL_ScaleModeLinear);
    e.w = s->w;
    e.h = s->h;
    return &e;
}

void Renderer::DrawCanvases(const World& world) {
    // The walk of the tree and the look for each widget's kind are made once per change of the
    // tree's shape; a frame reads the values off the widgets the layout names.
    const CanvasLayout& layout = world.canvasLayout();
    if (layout.layers.empty()) {
        return;
    }
    layerOrder_.resize(layout.layers.size());
    for (std::size_t i = 0; i < layerOrder_.size(); ++i) {
        layerOrder_[i] = static_cast<std::uint32_t>(i);
    }
    std::stable_sort(
        layerOrder_.begin(), layerOrder_.end(), [&layout](std::uint32_t a, std::uint32_t b) {
            return layout.layers[a].canvas->sortingOrder < layout.layers[b].canvas->sortingOrder;
        });

    float k = 1;
    auto toScreen = [&](const Vec3& p) {
        return Vec3{view_.viewport.x + view_.viewport.w / 2 + p.x * k,
                    view_.viewport.y + view_.viewport.h / 2 - p.y * k, 0};
    };

    widgetAlpha_.resize(layout.widgets.size());
    for (const std::uint32_t li : layerOrder_) {
        const CanvasLayout::Layer& layer = layout.layers[li];
        k = layer.scaler ? layer.scaler->ScaleFactor(view_.viewport.w, view_.viewport.h)
                         : view_.viewport.h / Canvas::kReferenceHeight;
        for (std::uint32_t wi = layer.firstWidget; wi < layer.endWidget; ++wi) {
            const CanvasLayout::Widget& widget = layout.widgets[wi];
            // A group multiplies the alpha of everything at and under it; at none, nothing under
            // it is drawn (its widgets' alpha is none too).
            float alpha =
                widget.parent < 0 ? 1.0f : widgetAlpha_[static_cast<std::size_t>(widget.parent)];
            if (widget.group) {
                alpha *= Clamp01(widget.group->alpha);
            }
            widgetAlpha_[wi] = alpha;
            if (alpha <= 0 || widget.firstPart == widget.endPart) {
                continue;
            }
            const Node& node = *widget.node;
            const Vec3 scale = node.lossyScale();
            const Vec3 c = toScreen(node.position());
            const double angle = -static_cast<double>(node.worldAngle());
            for (std::uint32_t pi = widget.firstPart; pi < widget.endPart; ++pi) {
                const CanvasLayout::Part& part = layout.parts[pi];
                if (const CanvasImage* img = part.image) {
                    const float fill = Clamp01(img->fillAmount);
                    if (!img->enabled || !img->sprite || img->color.a * alpha <= 0 || fill <= 0) {
                        continue;
                    }
                    SDL_Texture* tex = SpriteTexture(*img->sprite);
                    if (!tex) {
                        continue;
                    }
                    if (img->coversScreen) {
                        int ow = 0, oh = 0;
                        SDL_GetRendererOutputSize(target_, &ow, &oh);
                        const SDL_FRect all{0, 0, static_cast<float>(ow), static_cast<float>(oh)};
                        Queue(tex, 0, img->color, alpha, nullptr, all);
                        ++stats_.images;
                        continue;
                    }
                    const float w = img->width * std::fabs(scale.x) * k;
                    const float h = img->height * std::fabs(scale.y) * k;
                    if (img->sprite->borders.any()) {
                        const SDL_FRect whole{c.x - w / 2, c.y - h / 2, w, h};
                        QueueSliced(tex, *img->sprite, img->color, alpha, whole,
                                    k * std::min(std::fabs(scale.x), std::fabs(scale.y)), angle,
                                    Flip(scale), whole.x + w * fill);
                        ++stats_.images;
                        continue;
                    }
                    int tw = 0, th = 0;
                    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
                    const SDL_Rect src{0, 0, std::max(1, static_cast<int>(std::lround(tw * fill))),
                                       th};
                    const SDL_FRect dst{c.x - w / 2, c.y - h / 2, w * fill, h};
                    const SDL_FPoint pivot{w / 2, h / 2};
                    QueueEx(tex, 0, img->color, alpha, &src, dst, angle, &pivot, Flip(scale));
                    ++stats_.images;
                } else if (const Text* text = part.text) {
                    const int size = static_cast<int>(std::lround(text->fontSize * k));
                    if (!text->enabled || text->text.empty() || text->color.a * alpha <= 0 ||
                        size < 1) {
                        continue;
                    }
                    TextEntry* e = TextTexture(*text, size);
                    if (!e) {
                        continue;
                    }
                    float fit = 1;
                    if (text->maxWidth > 0 && static_cast<float>(e->w) > text->maxWidth * k) {
                        fit = text->maxWidth * k / static_cast<float>(e->w);
                    }
                    const float w = static_cast<float>(e->w) * fit * std::fabs(scale.x);
                    const float h = static_cast<float>(e->h) * fit * std::fabs(scale.y);
                    const float left = text->alignment == TextAlignment::Left    ? c.x
                                       : text->alignment == TextAlignment::Right ? c.x - w
                                                                                 : c.x - w / 2;
                    const SDL_FRect dst{left, c.y - h / 2, w, h};
                    const SDL_FPoint pivot{c.x - left, h / 2};
                    QueueEx(e->texture.get(), e->serial, text->color, alpha, nullptr, dst, angle,
                            &pivot, Flip(scale));
                    ++stats_.texts;
                }
            }
        }
    }
}

} // namespace kb
