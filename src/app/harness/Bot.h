#pragma once
// The bot that plays `simulate`: the placement that clears the most lines and keeps the board
// most open, read from the board's masks alone.

#include "board/BoardCore.h"

#include <array>

namespace kb {

// What the bot sees of the tray: each piece's reading and the anchors where it fits (no
// reading: the piece cannot be played).
struct BotTray {
    std::array<const AnchorMasks*, 3> readings{};
    std::array<Mask100, 3> fits{};
};

struct BotMove {
    int piece = -1; // the piece's place in the tray; -1: none fits
    int anchor = 0;
};

// How open a board is, in tenths: room for a 3 × 3 piece (30, and a half for each place one
// fits, up to 20 places), few enclosed holes (−8 each), smooth edges (−1 for each filled square
// beside an empty one or the edge, across and up), few filled squares (−0.3 each).
int OpennessTenths(Mask100 filled);

// The placement that clears the most lines (100 points each) and then leaves the board most
// open. Ties go to the first piece in the tray, then the lowest column, then the lowest row.
BotMove ChooseMove(Mask100 filled, const BotTray& tray);

} // namespace kb
