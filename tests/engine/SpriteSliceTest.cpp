// A sliced sprite's nine pieces: which pixels go where for a given size, and on screen.
#include "engine/Sprite.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kb {
namespace {

struct Rect {
    float x, y, w, h;
};

// One row of the table test. Borders run left, top, right, bottom: in the uneven case, 10 and 30
// at scale 2 give columns of 20 and 60, while 4 and 6 give rows of 8 and 12.
struct SliceCase {
    const char* what;
    SliceBorders borders;
    int pictureW, pictureH;
    Rect dst;
    // Target units per picture pixel for the borders; the middle column and row take what is left,
    // as in 900 - 112 - 112 = 676.
    float scale;
    // Expected: the target's column and row spans, left to right and top to bottom, and the
    // picture's (each span drawn only where both its column and row have pixels and room).
    std::vector<float> cols, rows;
    std::vector<int> srcCols, srcRows;
};

TEST(SpriteSlices, PiecesTileTheTargetAndCornersKeepTheirShape) {
    // When the scaled borders don't fit, they share the length in proportion: 10 and 30 in a width
    // of 20 become 5 and 15. Borders wider than the picture are cut first, so 50 and 50 in 64
    // pixels become 50 and 14. With no middle pixels left to stretch, those two then fill the
    // whole 320, as 320 * 50 / 64 = 250 and 70.
    const SliceCase cases[] = {
        {"a panel larger than its picture",
         {112, 112, 112, 112},
         240,
         240,
         {10, 20, 900, 1120},
         1,
         {112, 676, 112},
         {112, 896, 112},
         {112, 16, 112},
         {112, 16, 112}},
        {"a smaller screen draws the corners smaller",
         {112, 112, 112, 112},
         240,
         240,
         {0, 0, 450, 560},
         0.5f,
         {56, 338, 56},
         {56, 448, 56},
         {112, 16, 112},
         {112, 16, 112}},
        {"uneven borders",
         {10, 4, 30, 6},
         64,
         32,
         {0, 0, 200, 100},
         2,
         {20, 120, 60},
         {8, 80, 12},
         {10, 24, 30},
         {4, 22, 6}},
        {"narrower than its corners: they share the width, no middle",
         {10, 10, 30, 10},
         64,
         64,
         {0, 0, 20, 100},
         1,
         {5, 0, 15},
         {10, 80, 10},
         {10, 24, 30},
         {10, 44, 10}},
        {"smaller than its corners both ways",
         {8, 8, 8, 8},
         32,
         32,
         {5, 5, 4, 6},
         1,
         {2, 0, 2},
         {3, 0, 3},
         {8, 16, 8},
         {8, 16, 8}},
        {"borders wider than the picture are cut to it, and share the length",
         {50, 0, 50, 0},
         64,
         16,
         {0, 0, 320, 40},
         1,
         {250, 0, 70},
         {0, 40, 0},
         {50, 0, 14},
         {0, 16, 0}},
        {"only side borders: a bar with round ends",
         {20, 0, 20, 0},
         64,
         16,
         {0, 0, 300, 40},
         1,
         {20, 260, 20},
         {0, 40, 0},
         {20, 24, 20},
         {0, 16, 0}},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<SlicePiece, 9> pieces;
        const int n = LaySlices(c.borders, c.pictureW, c.pictureH, c.dst.x, c.dst.y, c.dst.w,
                                c.dst.h, c.scale, pieces);
        // The expected pieces are built row by row from the top, left to right within a row, and
        // compared by index, so LaySlices must return them in this same order.
        std::vector<SlicePiece> want;
        float dy = c.dst.y;
        int sy = 0;
        for (int j = 0; j < 3; ++j) {
            float dx = c.dst.x;
            int sx = 0;
            for (int i = 0; i < 3; ++i) {
                // An empty span yields no piece but still advances the offsets below, by zero on
                // the side that is empty. A middle column with 24 source pixels and no room is
                // skipped, yet the right column must still start at source x 34.
                if (c.cols[i] > 0 && c.rows[j] > 0 && c.srcCols[i] > 0 && c.srcRows[j] > 0) {
                    want.push_back(
                        {sx, sy, c.srcCols[i], c.srcRows[j], dx, dy, c.cols[i], c.rows[j]});
                }
                dx += c.cols[i];
                sx += c.srcCols[i];
            }
            dy += c.rows[j];
            sy += c.srcRows[j];
        }
        // This has to stop the test on a mismatch, because the loop below indexes want with n.
        ASSERT_EQ(n, static_cast<int>(want.size()));
        // The sum also checks the table itself: spans that don't add up to the target's size fail
        // here even when LaySlices agrees with them.
        float area = 0;
        for (int k = 0; k < n; ++k) {
            const SlicePiece& got = pieces[static_cast<std::size_t>(k)];
            const SlicePiece& w = want[static_cast<std::size_t>(k)];
            SCOPED_TRACE(k);
            EXPECT_EQ(got.sx, w.sx);
            EXPECT_EQ(got.sy, w.sy);
            EXPECT_EQ(got.sw, w.sw);
            EXPECT_EQ(got.sh, w.sh);
            EXPECT_FLOAT_EQ(got.dx, w.dx);
            EXPECT_FLOAT_EQ(got.dy, w.dy);
            EXPECT_FLOAT_EQ(got.dw, w.dw);
            EXPECT_FLOAT_EQ(got.dh, w.dh);
            area += got.dw * got.dh;
        }
        // The pieces cover the whole target, each pixel once.
        EXPECT_FLOAT_EQ(area, c.dst.w * c.dst.h);
    }
}

TEST(SpriteSlices, CornersAreNeverStretched) {
    const SliceBorders borders{12, 12, 12, 12};
    // The scaled borders need 2 * 12 * 1.5 = 36 each way. The first three targets have that much
    // room both ways; the last, at 10 by 10, has to squeeze its corners to 5 by 5.
    for (const Rect dst :
         {Rect{0, 0, 900, 1120}, Rect{0, 0, 40, 1000}, Rect{0, 0, 1000, 40}, Rect{0, 0, 10, 10}}) {
        std::array<SlicePiece, 9> pieces;
        const int n = LaySlices(borders, 32, 32, dst.x, dst.y, dst.w, dst.h, 1.5f, pieces);
        int corners = 0;
        for (int k = 0; k < n; ++k) {
            const SlicePiece& p = pieces[static_cast<std::size_t>(k)];
            // With 12 pixel borders on a 32 pixel picture, the source columns and rows start at 0,
            // 12 and 20. An edge or middle piece has a 12 in at least one direction, so it isn't
            // counted as a corner.
            const bool corner = (p.sx == 0 || p.sx == 20) && (p.sy == 0 || p.sy == 20);
            if (corner) {
                ++corners;
                // A smaller target shrinks a corner, each way by its own share: it stays a
                // corner of the picture, never drawn wider than its scale allows.
                EXPECT_LE(p.dw, 12 * 1.5f + 1e-3f);
                EXPECT_LE(p.dh, 12 * 1.5f + 1e-3f);
                // From 36 up neither direction is squeezed, so both must use the same scale. Below
                // that each direction shrinks by itself and the proportions may differ.
                if (dst.w >= 36 && dst.h >= 36) {
                    EXPECT_FLOAT_EQ(p.dw / static_cast<float>(p.sw),
                                    p.dh / static_cast<float>(p.sh));
                }
            }
        }
        EXPECT_EQ(corners, 4) << dst.w << " x " << dst.h;
    }
}

// A zero width, a negative height and a picture without width each give a count of 0, so callers
// that loop up to the count draw nothing.
TEST(SpriteSlices, NothingToDrawIsNoPiece) {
    std::array<SlicePiece, 9> pieces;
    EXPECT_EQ(LaySlices({4, 4, 4, 4}, 16, 16, 0, 0, 0, 50, 1, pieces), 0);
    EXPECT_EQ(LaySlices({4, 4, 4, 4}, 16, 16, 0, 0, 50, -1, 1, pieces), 0);
    EXPECT_EQ(LaySlices({4, 4, 4, 4}, 0, 16, 0, 0, 50, 50, 1, pieces), 0);
}

TEST(SpriteSlices, BordersStayThroughLaterAdds) {
    SpriteTable table;
    table.Add("panel", 2, 3);
    // The pointer is read again after the second Add, so adding a name that exists must update the
    // same sprite in place: the size changes to the new one while borders and pixels per unit
    // stay.
    const Sprite* s = table.SetBorders("panel", {1, 2, 3, 4}, 50);
    table.Add("panel", 5, 6); // another scene names the same sprite
    EXPECT_EQ(s->borders, (SliceBorders{1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(s->pixelsPerUnit, 50);
    EXPECT_FLOAT_EQ(s->width, 5);
    EXPECT_FALSE(table.Get("other"));
    // SetBorders creates a sprite for an unknown name, unlike Get just above, so its result can be
    // used without an earlier Add.
    EXPECT_TRUE(table.SetBorders("other", {1, 0, 0, 0})->borders.any());
}

} // namespace
} // namespace kb
