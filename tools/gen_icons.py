#!/usr/bin/python3
"""Draws the page's app icons into web/icons/: the game's own tiles (gen_sprites' look) on its
background, as 192 and 512 px icons with rounded corners, and a full-bleed 512 px one whose
tiles stay inside the middle 80 % a launcher's mask may keep.

Usage: gen_icons.py [OUTPUT_DIR]     (default: web/icons next to this tools/ folder)
"""

import os
import sys

import numpy as np

from gen_sprites import CELL_COLOURS, CELL_MARKS, P, ROOT, draw_tile, grad_t
from kbgfx import Canvas, cov, hex_rgb, sd_round_rect

# An L of three tiles and one more beside it: a piece dropped into place.
TILES = [(0, 0, 5), (0, 1, 5), (1, 1, 5), (1, 0, 2)]


def icon(size, maskable):
    cv = Canvas(size, size)
    X, Y = cv.grid()
    c = size / 2
    # A launcher's mask cuts the full-bleed icon itself; the plain one rounds its own corners.
    shape = np.ones_like(X) if maskable else cov(sd_round_rect(X, Y, c, c, c, c, 0.18 * size))
    cv.fill(shape, grad_t(Y / size, P("background_top"), P("background_bottom")))
    # Two tiles across fill 0.56 of the side, 0.48 in the maskable icon (inside its safe circle).
    span = (0.48 if maskable else 0.56) * size
    tile = span / 2
    x0 = c - span / 2
    y0 = c - span / 2
    for col, row, colour in TILES:
        t = Canvas(int(round(tile)), int(round(tile)))
        tx, ty = t.grid()
        draw_tile(t, tx, ty, hex_rgb(CELL_COLOURS[colour]), CELL_MARKS[colour], size=t.w)
        cv.paste(t, int(round(x0 + col * tile)), int(round(y0 + row * tile)))
    return cv


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "web", "icons")
    os.makedirs(out, exist_ok=True)
    icon(192, False).save(os.path.join(out, "icon-192.png"))
    icon(512, False).save(os.path.join(out, "icon-512.png"))
    icon(512, True).save(os.path.join(out, "icon-maskable-512.png"))
    print("icons written to", out)


if __name__ == "__main__":
    main()
