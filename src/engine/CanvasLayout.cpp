/*
 * Flattens the node trees into three arrays tied together by index: a layer covers a half-open
 * range of widgets, and a widget a half-open range of parts. An outer walk finds the canvases, and
 * an inner walk lays out the shown nodes under each. The entries point at live nodes and
 * components, so a build is valid only while those exist.
 */
#include "engine/CanvasLayout.h"

#include "engine/Canvas.h"

namespace kb {

void CanvasLayout::Build(const std::vector<std::unique_ptr<Node>>& roots) {
    layers.clear();
    widgets.clear();
    parts.clear();
    // Depth first, in tree order; a canvas's subtree is its own, and inactive subtrees are out.
    std::vector<const Node*> stack;
    // The stack gives back the last entry first, so pushing in reverse visits roots and children
    // in tree order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        stack.push_back(it->get());
    }
    std::vector<std::pair<const Node*, std::int32_t>> under;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!n->activeSelf()) {
            continue;
        }
        const Canvas* canvas = n->GetComponent<Canvas>();
        if (!canvas) {
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) {
                stack.push_back(it->get());
            }
            continue;
        }
        Layer layer{n, canvas, n->GetComponent<CanvasScaler>(),
                    static_cast<std::uint32_t>(widgets.size()), 0};
        under.clear();
        // A canvas nested in this one becomes an ordinary widget here and gets no layer of its
        // own.
        under.emplace_back(n, -1);
        while (!under.empty()) {
            const auto [node, parent] = under.back();
            under.pop_back();
            if (!node->activeSelf()) {
                continue;
            }
            // Children keep this index, not a pointer, because widgets may reallocate as it grows.
            const auto index = static_cast<std::int32_t>(widgets.size());
            Widget w{node, parent, node->GetComponent<CanvasGroup>(),
                     static_cast<std::uint32_t>(parts.size()), 0};
            for (const auto& comp : node->components()) {
                if (const auto* img = dynamic_cast<const CanvasImage*>(comp.get())) {
                    parts.push_back({img, nullptr});
                } else if (const auto* text = dynamic_cast<const Text*>(comp.get())) {
                    parts.push_back({nullptr, text});
                }
            }
            w.endPart = static_cast<std::uint32_t>(parts.size());
            widgets.push_back(w);
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) {
                under.emplace_back(it->get(), index);
            }
        }
        layer.endWidget = static_cast<std::uint32_t>(widgets.size());
        layers.push_back(layer);
    }
}

} // namespace kb
