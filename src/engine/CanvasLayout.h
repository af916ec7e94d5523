#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace kb {

class Node;
class Canvas;
class CanvasScaler;
class CanvasGroup;
class CanvasImage;
class Text;

// The canvases' widgets as a drawer walks them: each canvas with its scaler, then every shown
// node under it depth first in tree order with its group and its images and texts in the order
// of its components. It holds the shape of the tree only (which nodes are shown and what they
// carry); every value a widget draws with is read from the widget when it is drawn. The world
// keeps one and makes it again after the tree's shape changes (World::canvasLayout).
struct CanvasLayout {
    struct Layer {
        const Node* node;
        const Canvas* canvas;
        const CanvasScaler* scaler; // none: by the height
        std::uint32_t firstWidget, endWidget;
    };
    struct Widget {
        const Node* node;
        std::int32_t parent; // the widget of the node's parent; -1 for the canvas's own node
        const CanvasGroup* group;
        std::uint32_t firstPart, endPart;
    };
    // One of the two.
    struct Part {
        const CanvasImage* image;
        const Text* text;
    };
    // Canvases in tree order: a drawer sorts them by their sorting order, ties kept so.
    std::vector<Layer> layers;
    std::vector<Widget> widgets;
    std::vector<Part> parts;

    void Build(const std::vector<std::unique_ptr<Node>>& roots);
};

} // namespace kb
