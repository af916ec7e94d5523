#pragma once
// The rules of the 10 × 10 board as plain values: which squares are filled or locked, the colour
// on each, and every shape reading turned into one mask per anchor square. Fit tests, the search
// for any fit, full lines and clearing are a few word operations each, and none needs a world.

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace kb {

// 100 squares, square (x, y) at bit x + 10·y.
__extension__ typedef unsigned __int128 Mask100;

namespace boardmask {

constexpr int kSide = 10;
constexpr int kSquares = kSide * kSide;

constexpr int Index(int x, int y) {
    return x + kSide * y;
}
constexpr Mask100 Bit(int index) {
    return Mask100{1} << index;
}
constexpr Mask100 kAll = (Mask100{1} << kSquares) - 1;
constexpr Mask100 Row(int y) {
    return Mask100{0x3FF} << (kSide * y);
}
inline constexpr std::array<Mask100, kSide> kColumns = [] {
    std::array<Mask100, kSide> columns{};
    for (int x = 0; x < kSide; ++x) {
        for (int y = 0; y < kSide; ++y) {
            columns[static_cast<std::size_t>(x)] |= Bit(Index(x, y));
        }
    }
    return columns;
}();
constexpr Mask100 Column(int x) {
    return kColumns[static_cast<std::size_t>(x)];
}
inline int Count(Mask100 m) {
    return std::popcount(static_cast<std::uint64_t>(m)) +
           std::popcount(static_cast<std::uint64_t>(m >> 64));
}
// The lowest set square; m must not be 0.
inline int Lowest(Mask100 m) {
    const auto lo = static_cast<std::uint64_t>(m);
    return lo ? std::countr_zero(lo) : 64 + std::countr_zero(static_cast<std::uint64_t>(m >> 64));
}
// Calls visit(index) for every set square, lowest first.
template <class F> void ForEach(Mask100 m, F&& visit) {
    // A word at a time: the 128-bit arithmetic per square costs more than the visit itself.
    for (auto lo = static_cast<std::uint64_t>(m); lo; lo &= lo - 1) {
        visit(std::countr_zero(lo));
    }
    for (auto hi = static_cast<std::uint64_t>(m >> 64); hi; hi &= hi - 1) {
        visit(64 + std::countr_zero(hi));
    }
}

} // namespace boardmask

// One reading of a shape (plain or transposed) laid on every anchor square: the frame's centre
// cell (2, 2) on the anchor, frame cell (u, v) on square (X + u − 2, Y + v − 2).
struct AnchorMasks {
    std::array<Mask100, boardmask::kSquares> cover{};
    // The rows and columns each placement touches, one bit per line.
    std::array<std::uint16_t, boardmask::kSquares> rows{};
    std::array<std::uint16_t, boardmask::kSquares> columns{};
    // Anchors where the whole shape lies on the board.
    Mask100 onBoard = 0;
    // Each cell's square as a distance from the anchor's square (u − 2 + 10·(v − 2)): on an
    // anchor in onBoard, cell k covers square anchor + offsets[k]. With these the fits of every
    // anchor at once are the empty squares shifted by each offset, intersected.
    std::array<std::int8_t, 25> offsets{};
    int cellCount = 0;
    // The most cells the shape has in one row and in one column: it completes no line with
    // more empty squares than that.
    int widestRow = 0;
    int widestColumn = 0;

    // From 25 frame entries, entry n being frame cell (n mod 5, n div 5), read transposed when
    // asked (entry 5·x + y for cell (x, y)).
    static AnchorMasks Build(const std::vector<bool>& frame, bool transposed);
};

struct ShapeMasks {
    AnchorMasks plain;
    AnchorMasks transposed;
    // The frame cells each reading shows, bit 5·x + y for frame cell (x, y): what a piece
    // lays out, without reading the shape cell by cell.
    std::array<std::uint32_t, 2> frameCells{};
    const AnchorMasks& reading(bool isReverse) const { return isReverse ? transposed : plain; }
    std::uint32_t frame(bool isReverse) const { return frameCells[isReverse ? 1 : 0]; }
};

// Completed lines, one bit per row and per column.
struct FullLines {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    int count() const { return std::popcount(rows) + std::popcount(columns); }
    Mask100 squares() const;
};

namespace boardmask {
// The rows and columns among those given that are full on this board.
inline FullLines FullLinesThrough(Mask100 filled, std::uint16_t rows, std::uint16_t columns) {
    FullLines full;
    for (unsigned r = rows; r; r &= r - 1) {
        const int y = std::countr_zero(r);
        if ((filled & Row(y)) == Row(y)) {
            full.rows |= static_cast<std::uint16_t>(1u << y);
        }
    }
    for (unsigned c = columns; c; c &= c - 1) {
        const int x = std::countr_zero(c);
        if ((filled & Column(x)) == Column(x)) {
            full.columns |= static_cast<std::uint16_t>(1u << x);
        }
    }
    return full;
}
// The board after the shape is placed on the anchor and the lines it completes are emptied.
inline Mask100 PlaceAndClear(Mask100 filled, const AnchorMasks& shape, int anchor,
                             FullLines* cleared = nullptr) {
    const auto a = static_cast<std::size_t>(anchor);
    filled |= shape.cover[a];
    const FullLines full = FullLinesThrough(filled, shape.rows[a], shape.columns[a]);
    if (cleared) {
        *cleared = full;
    }
    return full.count() ? filled & ~full.squares() : filled;
}
} // namespace boardmask

class BoardCore {
  public:
    Mask100 filled = 0;
    Mask100 locked = 0;
    std::array<std::int32_t, boardmask::kSquares> colors{};

    // The shape fits with its centre on the anchor: on the board and over empty squares only
    // (and, when asked, unlocked ones).
    bool Fits(const AnchorMasks& shape, int anchor, bool honourLocks = false) const {
        const Mask100 blocked = honourLocks ? (filled | locked) : filled;
        return ((shape.onBoard >> anchor) & 1) != 0 && (shape.cover[anchor] & blocked) == 0;
    }
    bool FitsAnywhere(const AnchorMasks& shape) const { return FittingAnchors(shape) != 0; }
    // Every anchor where the shape fits, ignoring locks.
    Mask100 FittingAnchors(const AnchorMasks& shape) const;
    // How many anchors fit, counting no further than limit; lastAnchor gets the last one found
    // in square order (x first, then y).
    int CountFits(const AnchorMasks& shape, int limit, int* lastAnchor = nullptr) const;

    // The rows and columns through the given squares that are full.
    FullLines FullLinesThrough(std::uint16_t rows, std::uint16_t columns) const {
        return boardmask::FullLinesThrough(filled, rows, columns);
    }
    // Fills the shape's squares in one colour and empties the lines it completes.
    FullLines PlaceAndClear(const AnchorMasks& shape, int anchor, std::int32_t color);
    void Clear(const FullLines& lines) { filled &= ~lines.squares(); }

    void SetFilled(int index, bool on) {
        filled = on ? (filled | boardmask::Bit(index)) : (filled & ~boardmask::Bit(index));
    }
    void SetLocked(int index, bool on) {
        locked = on ? (locked | boardmask::Bit(index)) : (locked & ~boardmask::Bit(index));
    }
    bool IsFilled(int index) const { return ((filled >> index) & 1) != 0; }
    bool IsLocked(int index) const { return ((locked >> index) & 1) != 0; }
};

} // namespace kb
