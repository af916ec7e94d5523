#pragma once
// A game played on the rules' masks alone: the board core, the tray of three as plain values,
// the score, and the refill drawn from a stream of its own. It is what the gameplay scene's drop
// does to the rules (place, clear, score, refill, test the tray), without the scene: no squares
// or pieces on screen, no routines, no save. A bot plays its millions of drops on it; the soak
// plays every drop through the scene beside it and compares the two.

#include "board/BoardCore.h"
#include "engine/Random.h"
#include "pieces/BlockData.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kb {

class MaskGame {
  public:
    struct Piece {
        const BlockInfo* info = nullptr;
        int color = 0;
        // The slot it shows in (0, 1 or 2), which the refill moves as the tray's queue does.
        int slot = 0;
        // Fits nowhere; tested after every drop, as the tray marks it.
        bool dead = false;
        // The tray deals every piece in its plain reading.
        bool reverse = false;
        // Every anchor where it fits on the board as it stands.
        Mask100 fits = 0;
        const AnchorMasks& reading() const { return info->masks->reading(reverse); }
    };

    // Every shape of the catalogue must carry its masks (BlockData::FromJson makes them). The
    // tray starts in slots 0, 1 and 2, as the scene's does.
    explicit MaskGame(const BlockData& catalogue);

    // A fresh game from its own seed, as the popup's play starts one: empty board, score 0,
    // three new pieces; the pieces keep the slots they had.
    void NewGame(std::uint64_t seed);
    // Lays tray piece `piece` (its place in the tray, not its slot) with its centre on the
    // anchor square: places it, clears the lines it completes, scores the cells and the line
    // bonus, refills the tray from the catalogue and tests every piece. False, with nothing
    // changed, when it does not fit there or the game is over.
    bool Drop(int piece, int anchor);

    const BoardCore& board() const { return board_; }
    const std::array<Piece, 3>& tray() const { return tray_; }
    int score() const { return score_; }
    // The lines the last drop cleared.
    int lines() const { return lines_; }
    // Exactly one piece fits, in exactly one place: the board would mark it.
    bool hint() const { return hint_; }
    // No piece fits anywhere.
    bool over() const { return over_; }

  private:
    void Deal(Piece& p);
    const BlockData* catalogue_;
    // Each band's shapes by draw, the catalogue's own answer for every draw, looked up instead
    // of searched (a band whose weights add up to more than kMostDraws is searched as the
    // catalogue does).
    static constexpr int kMostDraws = 4096;
    struct Band {
        int draws = 0; // the weights' sum
        std::vector<const BlockInfo*> byDraw;
    };
    std::vector<Band> bands_;
    RandomStream random_{0};
    BoardCore board_;
    std::array<Piece, 3> tray_{};
    int score_ = 0;
    int lines_ = 0;
    bool hint_ = false;
    bool over_ = false;
};

} // namespace kb
