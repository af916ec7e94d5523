#include "pieces/MaskGame.h"

#include <algorithm>

namespace kb {

MaskGame::MaskGame(const BlockData& catalogue) : catalogue_(&catalogue) {
    for (std::size_t i = 0; i < tray_.size(); ++i) {
        tray_[i].slot = static_cast<int>(i);
    }
    for (const Level& level : catalogue.levels) {
        Band band;
        for (const auto& r : level.blockRates) {
            band.draws += r.percent;
        }
        if (band.draws <= kMostDraws) {
            // A band without weights still draws once, and takes the shape of draw 0.
            for (int a = 0; a < std::max(band.draws, 1); ++a) {
                band.byDraw.push_back(
                    &catalogue.GetBlockInfoByType(BlockData::TypeForDraw(level, a)));
            }
        }
        bands_.push_back(std::move(band));
    }
}

void MaskGame::Deal(Piece& p) {
    // The shape first, then the colour: the tray's order of draws.
    const Band* band = bands_.empty() ? nullptr : &bands_[catalogue_->LevelIndex(score_)];
    if (band && !band->byDraw.empty()) {
        const int a = band->draws > 0 ? random_.Range(0, band->draws) : (random_.Next(), 0);
        p.info = band->byDraw[static_cast<std::size_t>(a)];
    } else {
        p.info = &catalogue_->GetRandomBlock(score_, random_);
    }
    p.color = random_.Range(0, 8);
    p.reverse = false;
    p.dead = false;
}

void MaskGame::NewGame(std::uint64_t seed) {
    random_ = RandomStream(seed);
    board_.filled = 0;
    board_.locked = 0;
    score_ = 0;
    lines_ = 0;
    hint_ = false;
    over_ = false;
    // A new game's pieces are not tested until the first drop; on an empty board all fit.
    for (Piece& p : tray_) {
        Deal(p);
        p.fits = board_.FittingAnchors(p.reading());
    }
}

bool MaskGame::Drop(int piece, int anchor) {
    if (over_ || piece < 0 || piece >= static_cast<int>(tray_.size()) || anchor < 0 ||
        anchor >= boardmask::kSquares) {
        return false;
    }
    Piece& used = tray_[static_cast<std::size_t>(piece)];
    const AnchorMasks& shape = used.reading();
    if (!board_.Fits(shape, anchor, true)) {
        return false;
    }
    const int cells = boardmask::Count(shape.cover[static_cast<std::size_t>(anchor)]);
    const FullLines cleared = board_.PlaceAndClear(shape, anchor, used.color);
    lines_ = cleared.count();
    score_ = SaturatingAdd(score_, cells);
    if (lines_ > 0) {
        score_ = SaturatingAdd(score_, GlobalValuables::matchPoint * lines_ * (lines_ + 1) / 2);
    }
    hint_ = false;
    // The used piece's slot closes up and the new piece comes in at the end.
    for (Piece& p : tray_) {
        if (p.slot > used.slot) {
            --p.slot;
        }
    }
    used.slot = 2;
    Deal(used);
    int usable = 0;
    const Piece* last = nullptr;
    for (Piece& p : tray_) {
        p.fits = board_.FittingAnchors(p.reading());
        p.dead = p.fits == 0;
        if (!p.dead) {
            ++usable;
            last = &p;
        }
    }
    hint_ = usable == 1 && boardmask::Count(last->fits) == 1;
    over_ = usable == 0;
    return true;
}

} // namespace kb
