/*
 * Lays a 5 × 5 shape frame on every anchor square once, then answers fit and clearing questions
 * with operations on whole board masks. Build does the cell-by-cell work; FittingAnchors,
 * CountFits and PlaceAndClear only read its result. A colour counts for something only while its
 * square's bit in filled is set, since clearing leaves the colours as they are.
 */
#include "board/BoardCore.h"

#include <algorithm>

namespace kb {

using namespace boardmask;

AnchorMasks AnchorMasks::Build(const std::vector<bool>& frame, bool transposed) {
    AnchorMasks m;
    auto has = [&](int u, int v) {
        const int n = transposed ? 5 * u + v : u + 5 * v;
        return n < static_cast<int>(frame.size()) && frame[static_cast<std::size_t>(n)];
    };
    for (int Y = 0; Y < kSide; ++Y) {
        for (int X = 0; X < kSide; ++X) {
            const int anchor = Index(X, Y);
            bool whole = true;
            for (int v = 0; v < 5; ++v) {
                for (int u = 0; u < 5; ++u) {
                    if (!has(u, v)) {
                        continue;
                    }
                    // The frame's centre lands on the anchor, so cell (4, 0) on anchor (9, 0) asks
                    // for square (11, -2). Such a cell is left out of the cover, which is
                    // therefore complete only for anchors in onBoard.
                    const int x = X + u - 2, y = Y + v - 2;
                    if (x < 0 || x >= kSide || y < 0 || y >= kSide) {
                        whole = false;
                        continue;
                    }
                    m.cover[static_cast<std::size_t>(anchor)] |= Bit(Index(x, y));
                    m.rows[static_cast<std::size_t>(anchor)] |= static_cast<std::uint16_t>(1u << y);
                    m.columns[static_cast<std::size_t>(anchor)] |=
                        static_cast<std::uint16_t>(1u << x);
                }
            }
            if (whole) {
                m.onBoard |= Bit(anchor);
            }
        }
    }
    std::array<int, 5> columnCells{};
    for (int v = 0; v < 5; ++v) {
        int rowCells = 0;
        for (int u = 0; u < 5; ++u) {
            if (has(u, v)) {
                m.offsets[static_cast<std::size_t>(m.cellCount++)] =
                    static_cast<std::int8_t>(u - 2 + kSide * (v - 2));
                ++rowCells;
                m.widestColumn =
                    std::max(m.widestColumn, ++columnCells[static_cast<std::size_t>(u)]);
            }
        }
        m.widestRow = std::max(m.widestRow, rowCells);
    }
    return m;
}

Mask100 FullLines::squares() const {
    Mask100 m = 0;
    for (unsigned r = rows; r; r &= r - 1) {
        m |= Row(std::countr_zero(r));
    }
    for (unsigned c = columns; c; c &= c - 1) {
        m |= Column(std::countr_zero(c));
    }
    return m;
}

Mask100 BoardCore::FittingAnchors(const AnchorMasks& shape) const {
    const Mask100 empty = ~filled & kAll;
    Mask100 anchors = shape.onBoard;
    for (int k = 0; k < shape.cellCount && anchors; ++k) {
        const int d = shape.offsets[static_cast<std::size_t>(k)];
        // Bit a of the shifted mask tells whether square a + d is empty: with d = 10, square 53
        // answers for anchor 43. The start from onBoard matters, because a shift alone would carry
        // a cell past the end of its row into the next.
        anchors &= d >= 0 ? empty >> d : empty << -d;
    }
    return anchors;
}

int BoardCore::CountFits(const AnchorMasks& shape, int limit, int* lastAnchor) const {
    int n = 0;
    for (Mask100 anchors = FittingAnchors(shape); anchors && n < limit; anchors &= anchors - 1) {
        ++n;
        // Left untouched when nothing fits, so the caller must look at the count first.
        if (lastAnchor) {
            *lastAnchor = Lowest(anchors);
        }
    }
    return n;
}

FullLines BoardCore::PlaceAndClear(const AnchorMasks& shape, int anchor, std::int32_t color) {
    const auto a = static_cast<std::size_t>(anchor);
    const Mask100 cover = shape.cover[a];
    // The fit is not tested here; the caller must have done so. Filling comes before the line
    // test, which reads filled.
    filled |= cover;
    ForEach(cover, [&](int i) { colors[static_cast<std::size_t>(i)] = color; });
    const FullLines full = FullLinesThrough(shape.rows[a], shape.columns[a]);
    Clear(full);
    return full;
}

} // namespace kb
