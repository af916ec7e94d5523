#include "app/harness/Bot.h"

#include <algorithm>
#include <bit>

namespace kb {
namespace {

using namespace boardmask;

constexpr Mask100 kLeftColumn = Column(0);
constexpr Mask100 kRightColumn = Column(9);
constexpr Mask100 kBottomRow = Row(0);
constexpr Mask100 kTopRow = Row(9);
// Squares (x, y) with x and y at most 7: the corners of a 3 × 3 block that lies on the board.
inline constexpr Mask100 kThreeByThreeCorners = [] {
    Mask100 m = 0;
    for (int x = 0; x <= 7; ++x) {
        for (int y = 0; y <= 7; ++y) {
            m |= Bit(Index(x, y));
        }
    }
    return m;
}();

// Whether the neighbour on each side is filled, at each square; squares off the board count as
// filled.
Mask100 RightFilled(Mask100 b) {
    return ((b >> 1) & ~kRightColumn) | kRightColumn;
}
Mask100 AboveFilled(Mask100 b) {
    return (b >> kSide) | kTopRow;
}
// Filled squares beside empty ones and at the board's edge, across and up (a board's masks
// hold no square off the board, nor then do these).
int Transitions(Mask100 b) {
    return Count(b ^ RightFilled(b)) + Count(b ^ AboveFilled(b));
}

// Places where a 3 × 3 block lies on empty squares only, by their corners.
int ThreeByThreeRoom(Mask100 empty) {
    const Mask100 threeAcross = empty & (empty >> 1) & (empty >> 2);
    return Count(threeAcross & (threeAcross >> kSide) & (threeAcross >> (2 * kSide)) &
                 kThreeByThreeCorners);
}
// What that room is worth, in tenths.
int RoomTenths(int squares3) {
    return (squares3 > 0 ? 300 : 0) + 5 * std::min(squares3, 20);
}

// The openness in tenths, with the board's transitions already counted.
int OpennessTenths(Mask100 b, int transitions) {
    const Mask100 empty = ~b & kAll;
    const Mask100 left = ((b << 1) & ~kLeftColumn & kAll) | kLeftColumn;
    const Mask100 below = ((b << kSide) & kAll) | kBottomRow;
    const int holes = Count(empty & left & RightFilled(b) & below & AboveFilled(b));
    return RoomTenths(ThreeByThreeRoom(empty)) - 80 * holes - 10 * transitions - 3 * Count(b);
}

// Calls visit(anchor) for every set square, lowest first, the visit inlined: the bot's loops
// over a piece's anchors are most of its time.
template <class F> [[gnu::always_inline]] inline void ForEachAnchor(Mask100 m, F&& visit) {
    for (auto lo = static_cast<std::uint64_t>(m); lo; lo &= lo - 1) {
        visit(std::countr_zero(lo));
    }
    for (auto hi = static_cast<std::uint64_t>(m >> 64); hi; hi &= hi - 1) {
        visit(64 + std::countr_zero(hi));
    }
}

} // namespace

int OpennessTenths(Mask100 filled) {
    return OpennessTenths(filled, Transitions(filled));
}

BotMove ChooseMove(Mask100 before, const BotTray& tray) {
    const Mask100 empty = ~before & kAll;
    // The lines by how many empty squares they have at most (1 to 5, the most a piece has
    // cells in one line), and those empty squares; a full line is never left standing.
    constexpr int kWidest = 5;
    std::array<std::uint16_t, kWidest + 1> rowsUpTo{}, columnsUpTo{};
    std::array<Mask100, kWidest + 1> emptyInRowsUpTo{}, emptyInColumnsUpTo{};
    for (int i = 0; i < kSide; ++i) {
        if (const int e = Count(empty & Row(i)); e <= kWidest) {
            rowsUpTo[static_cast<std::size_t>(e)] |= static_cast<std::uint16_t>(1u << i);
            emptyInRowsUpTo[static_cast<std::size_t>(e)] |= Row(i);
        }
        if (const int e = Count(empty & Column(i)); e <= kWidest) {
            columnsUpTo[static_cast<std::size_t>(e)] |= static_cast<std::uint16_t>(1u << i);
            emptyInColumnsUpTo[static_cast<std::size_t>(e)] |= Column(i);
        }
    }
    for (std::size_t e = 1; e <= kWidest; ++e) {
        rowsUpTo[e] |= rowsUpTo[e - 1];
        columnsUpTo[e] |= columnsUpTo[e - 1];
        emptyInRowsUpTo[e] |= emptyInRowsUpTo[e - 1];
        emptyInColumnsUpTo[e] |= emptyInColumnsUpTo[e - 1];
    }
    const int filledBefore = Count(before);
    const int roomBefore = RoomTenths(ThreeByThreeRoom(empty));
    // The best is the highest value, then the lowest rank; each placement has a rank of its own,
    // so the order they are looked at in does not change the choice.
    int best = INT32_MIN;
    int bestRank = 0;
    BotMove move;
    const auto offer = [&](int value, int piece, int anchor) {
        const int rank = 100 * piece + 10 * (anchor % kSide) + anchor / kSide;
        if (value > best || (value == best && rank < bestRank)) {
            best = value;
            bestRank = rank;
            move = {piece, anchor};
        }
    };
    // Each piece's anchors that clear lines, looked at first: a clear is worth 100 points, more
    // than any board is open, so once one is found most placements that clear none need not be
    // looked at.
    std::array<Mask100, 3> clearing{};
    std::array<bool, 3> played{};
    for (std::size_t piece = 0; piece < tray.readings.size(); ++piece) {
        const AnchorMasks* shape = tray.readings[piece];
        // Two pieces of one shape in the same reading offer the same placements; ties go to
        // the first, so the second need not be looked at.
        played[piece] =
            shape && tray.fits[piece] &&
            std::find(tray.readings.begin(), tray.readings.begin() + static_cast<long>(piece),
                      shape) == tray.readings.begin() + static_cast<long>(piece);
        if (!played[piece]) {
            continue;
        }
        // A line can be completed only by a piece with as many cells in it as the line has
        // empty squares, and only over one of them.
        const auto across = static_cast<std::size_t>(std::min(shape->widestRow, kWidest));
        const auto up = static_cast<std::size_t>(std::min(shape->widestColumn, kWidest));
        const std::uint16_t nearRows = rowsUpTo[across];
        const std::uint16_t nearColumns = columnsUpTo[up];
        const Mask100 nearEmpty = (emptyInRowsUpTo[across] | emptyInColumnsUpTo[up]) & empty;
        Mask100 touching = 0;
        for (int k = 0; k < shape->cellCount; ++k) {
            const int d = shape->offsets[static_cast<std::size_t>(k)];
            touching |= d >= 0 ? nearEmpty >> d : nearEmpty << -d;
        }
        ForEachAnchor(tray.fits[piece] & touching, [&](int anchor) {
            const auto a = static_cast<std::size_t>(anchor);
            Mask100 after = before | shape->cover[a];
            const FullLines full =
                FullLinesThrough(after, static_cast<std::uint16_t>(shape->rows[a] & nearRows),
                                 static_cast<std::uint16_t>(shape->columns[a] & nearColumns));
            if (const int lines = full.count()) {
                clearing[piece] |= Bit(anchor);
                after &= ~full.squares();
                offer(1000 * lines + OpennessTenths(after), static_cast<int>(piece), anchor);
            }
        });
    }
    for (std::size_t piece = 0; piece < tray.readings.size(); ++piece) {
        if (!played[piece]) {
            continue;
        }
        const AnchorMasks& shape = *tray.readings[piece];
        // A placement that clears nothing leaves no more room for a 3 × 3 block than there was,
        // and no board is more open than one without holes, nor than its squares and edges allow.
        const int squaresTerm = roomBefore - 3 * (filledBefore + shape.cellCount);
        if (squaresTerm < best) {
            continue;
        }
        ForEachAnchor(tray.fits[piece] & ~clearing[piece], [&](int anchor) {
            const Mask100 after = before | shape.cover[static_cast<std::size_t>(anchor)];
            const int transitions = Transitions(after);
            if (squaresTerm - 10 * transitions < best) {
                return;
            }
            offer(OpennessTenths(after, transitions), static_cast<int>(piece), anchor);
        });
    }
    return move;
}

} // namespace kb
