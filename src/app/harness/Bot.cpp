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
// Filled squares beside empty ones and at the board's edge, across and up.
int Transitions(Mask100 b) {
    return Count((b ^ RightFilled(b)) & kAll) + Count((b ^ AboveFilled(b)) & kAll);
}

// The openness in tenths, with the board's transitions already counted.
int OpennessTenths(Mask100 b, int transitions) {
    const Mask100 empty = ~b & kAll;
    const Mask100 left = ((b << 1) & ~kLeftColumn & kAll) | kLeftColumn;
    const Mask100 below = ((b << kSide) & kAll) | kBottomRow;
    const int holes = Count(empty & left & RightFilled(b) & below & AboveFilled(b));
    const Mask100 threeAcross = empty & (empty >> 1) & (empty >> 2);
    const int squares3 = Count(threeAcross & (threeAcross >> kSide) & (threeAcross >> (2 * kSide)) &
                               kThreeByThreeCorners);
    return (squares3 > 0 ? 300 : 0) + 5 * std::min(squares3, 20) - 80 * holes - 10 * transitions -
           3 * Count(b);
}

// The lines of a board with at most five empty squares, the most one piece fills in a line:
// only these can be completed by the next placement.
std::uint16_t NearlyFull(Mask100 filled, Mask100 (*line)(int)) {
    std::uint16_t near = 0;
    for (int i = 0; i < kSide; ++i) {
        if (Count(line(i) & ~filled) <= 5) {
            near |= static_cast<std::uint16_t>(1u << i);
        }
    }
    return near;
}

} // namespace

int OpennessTenths(Mask100 filled) {
    return OpennessTenths(filled, Transitions(filled));
}

BotMove ChooseMove(Mask100 before, const BotTray& tray) {
    const std::uint16_t nearRows = NearlyFull(before, Row);
    const std::uint16_t nearColumns = NearlyFull(before, Column);
    const int filledBefore = Count(before);
    int best = INT32_MIN;
    int bestRank = 0;
    BotMove move;
    for (std::size_t piece = 0; piece < tray.readings.size(); ++piece) {
        const AnchorMasks* shape = tray.readings[piece];
        if (!shape || !tray.fits[piece]) {
            continue;
        }
        // Two pieces of one shape in the same reading offer the same placements; ties go to
        // the first, so the second need not be looked at.
        if (std::find(tray.readings.begin(), tray.readings.begin() + static_cast<long>(piece),
                      shape) != tray.readings.begin() + static_cast<long>(piece)) {
            continue;
        }
        const int rankBase = 100 * static_cast<int>(piece);
        const Mask100 anchors = tray.fits[piece];
        const int filledAfterPlacing = filledBefore + shape->cellCount;
        // Lowest square first, one 64-bit half at a time; the rank restores the tie order.
        for (int half = 0; half < 2; ++half) {
            for (auto bits = static_cast<std::uint64_t>(anchors >> (64 * half)); bits;
                 bits &= bits - 1) {
                const int anchor = 64 * half + std::countr_zero(bits);
                const auto a = static_cast<std::size_t>(anchor);
                Mask100 after = before | shape->cover[a];
                int lines = 0;
                int filledAfter = filledAfterPlacing;
                if (const unsigned rows = shape->rows[a] & nearRows,
                    columns = shape->columns[a] & nearColumns;
                    rows | columns) {
                    const FullLines full = FullLinesThrough(after, static_cast<std::uint16_t>(rows),
                                                            static_cast<std::uint16_t>(columns));
                    lines = full.count();
                    if (lines) {
                        after &= ~full.squares();
                        filledAfter = Count(after);
                    }
                }
                // No board is more open than one without holes with the most room a 3 × 3
                // piece counts for: most placements lose on their edges and squares alone.
                const int transitions = Transitions(after);
                const int bound = 1000 * lines + 400 - 10 * transitions - 3 * filledAfter;
                if (bound < best) {
                    continue;
                }
                const int value = 1000 * lines + OpennessTenths(after, transitions);
                if (value < best) {
                    continue;
                }
                const int rank = rankBase + 10 * (anchor % kSide) + anchor / kSide;
                if (value > best || rank < bestRank) {
                    best = value;
                    bestRank = rank;
                    move = {static_cast<int>(piece), anchor};
                }
            }
        }
    }
    return move;
}

} // namespace kb
