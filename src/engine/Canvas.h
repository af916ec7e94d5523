#pragma once
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/Sprite.h"

#include <cmath>
#include <string>

namespace kb {

// A screen-space layer drawn above every world sprite. The nodes under a canvas are laid out in
// pixels of a 1080 × 1920 reference screen, origin at its centre, x right, y up (so node
// transforms compose as they do in the world). The backend maps the reference screen onto the
// camera's viewport, centred, scaled as the canvas's `CanvasScaler` says (by the height without
// one); the viewport is 9:16 like the reference screen, so either way the canvas fills it.
class Canvas : public Component {
  public:
    static constexpr float kReferenceWidth = 1080;
    static constexpr float kReferenceHeight = 1920;
    // Canvases draw by this, then in scene-tree order.
    int sortingOrder = 0;
};

// How a canvas's reference screen grows with the picture it is drawn on: by the picture's width
// (match 0), by its height (match 1), or between the two (a blend of the two factors' logarithms,
// so a picture twice as wide and half as tall keeps the canvas's size at 0.5).
class CanvasScaler : public Component {
  public:
    float matchWidthOrHeight = 0;

    // Screen pixels per reference pixel on a picture of w × h screen pixels.
    float ScaleFactor(float w, float h) const {
        const float byWidth = w / Canvas::kReferenceWidth;
        const float byHeight = h / Canvas::kReferenceHeight;
        if (byWidth <= 0 || byHeight <= 0) {
            return byHeight;
        }
        const float m = matchWidthOrHeight < 0   ? 0
                        : matchWidthOrHeight > 1 ? 1
                                                 : matchWidthOrHeight;
        return std::exp2(std::log2(byWidth) * (1 - m) + std::log2(byHeight) * m);
    }
};

// Screen pixels per reference pixel for the canvas on `canvasNode`, drawn on a picture of w × h:
// its scaler's, and by the height for a canvas without one.
inline float CanvasScaleFactor(const Node& canvasNode, float w, float h) {
    if (const auto* scaler = canvasNode.GetComponent<CanvasScaler>()) {
        return scaler->ScaleFactor(w, h);
    }
    return h / Canvas::kReferenceHeight;
}

// Multiplies the alpha of every widget at and under its node (groups nest by multiplying).
class CanvasGroup : public Component {
  public:
    float alpha = 1;
    // Off: colliders at and under its node take no presses.
    bool interactable = true;
};

enum class TextAlignment { Left, Center, Right };

// One line (or several, split at '\n') of text. The node's position is the anchor point: the
// text is centred on it vertically and placed on it horizontally by the alignment.
class Text : public Component {
  public:
    std::string text; // UTF-8
    // Em size in reference pixels; the node's scale scales the drawn text.
    float fontSize = 48;
    Color color{1, 1, 1, 1};
    TextAlignment alignment = TextAlignment::Center;
    // Picks the font fallback chain ("Thai", "Japanese", …); empty or unknown: the default one.
    std::string language;
    // Widest the text may be drawn, in reference pixels (0: no limit): a longer text is drawn
    // smaller as a whole, so a translation never runs out of its panel or button.
    float maxWidth = 0;
    // With maxWidth: a longer line is broken into lines (at spaces and beside CJK characters)
    // instead of being drawn smaller; only a piece that cannot be broken is still shrunk.
    bool wrap = false;
    bool enabled = true;
};

// A sprite as a widget: a rectangle in reference pixels centred on the node, optionally cut from
// the left by a fill amount (a progress bar).
class CanvasImage : public Component {
  public:
    const Sprite* sprite = nullptr;
    Color color{1, 1, 1, 1};
    float width = 100;
    float height = 100;
    // 0..1 of the width shown, counted from the left edge; the sprite is cut, not squeezed.
    float fillAmount = 1;
    bool enabled = true;
    // Drawn over the whole screen whatever its shape (a flash, a shade); size and place unused.
    bool coversScreen = false;
};

// A widget on its own child node, so that it can be moved, hidden or given a collider apart
// from its siblings.
inline CanvasImage* AddCanvasImage(Node* parent, const char* name, Vec3 at, const Sprite* sprite,
                                   float width, float height, Color color = {1, 1, 1, 1}) {
    Node* n = parent->AddChild(name);
    n->localPosition = at;
    auto* img = n->AddComponent<CanvasImage>();
    img->sprite = sprite;
    img->width = width;
    img->height = height;
    img->color = color;
    return img;
}

inline Text* AddCanvasText(Node* parent, const char* name, Vec3 at, const std::string& text,
                           float fontSize, Color color,
                           TextAlignment alignment = TextAlignment::Center) {
    Node* n = parent->AddChild(name);
    n->localPosition = at;
    Text* t = n->AddComponent<Text>();
    t->text = text;
    t->fontSize = fontSize;
    t->color = color;
    t->alignment = alignment;
    return t;
}

} // namespace kb
