#!/usr/bin/python3
"""Draws every sprite of the game into content/sprites/.

All art shares one palette (PALETTE below, also written to palette.json so code can match
clear colours and text tints), one corner radius ratio (tiles and panels round their
corners at about 16 % of their short side) and one light: from above, with soft shadows
falling downwards.

Usage: gen_sprites.py [OUTPUT_DIR]     (default: content/sprites next to this tools/ folder)
"""

import json
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from kbgfx import (Canvas, band, blur, cov, darker, heart_points, hex_rgb, lighter,
                   lightness, mix, rotate, save_png, sd_arc, sd_capsule, sd_circle,
                   sd_ellipse, sd_polygon, sd_polyline, sd_round_rect, shift, star_points)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LATIN_BOLD = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"

# Cell colours ordered by colour id. Colours that colour-blind players confuse by hue
# (red, orange, yellow, green; and blue, purple, pink, cyan) are kept far apart in
# lightness (CIE L*), so each tile stays recognisable in greyscale and under red-green
# deficiencies; each tile also carries its own inner mark (CELL_MARKS).
CELL_COLOURS = [
    "#B8141F",  # 0 red      L* 39
    "#FF8412",  # 1 orange   L* 68
    "#FFE24A",  # 2 yellow   L* 90
    "#118C36",  # 3 green    L* 51
    "#4ADBF2",  # 4 cyan     L* 81
    "#2D5EDB",  # 5 blue     L* 44
    "#5A1FA6",  # 6 purple   L* 29
    "#FF8CC6",  # 7 pink     L* 72
]
HAND_HOTSPOT = (62, 15)
CELL_MARKS = ["dot", "ring", "diamond", "plus", "stripes", "triangle", "sparkle", "heart"]

PALETTE = {
    "background_top": "#2E3470",
    "background_bottom": "#151938",
    "board_panel_top": "#21275A",
    "board_panel_bottom": "#191D44",
    "board_slot": "#12152F",
    "board_slot_lip": "#2C3366",
    "topbar_top": "#2B316B",
    "topbar_bottom": "#1E2350",
    "popup_panel": "#262C5C",
    "popup_rim": "#3E4690",
    "button": "#4C63E6",
    "button_go": "#2FBF5B",
    "button_close": "#EE4561",
    "gold_light": "#FFE36B",
    "gold": "#FFB21E",
    "gold_dark": "#C97A00",
    "outline": "#1B1F45",
    "shadow": "#080A1C",
    "text": "#FFFFFF",
    "text_dim": "#AEB6E8",
    "text_gold": "#FFD23F",
    "subcell": "#5C6380",
    "highlight": "#FFF1B8",
    "highlight_glow": "#FFD34D",
    "loading_fill_left": "#2FD8A0",
    "loading_fill_right": "#3FB7F5",
}


BOARD_SQUARE_PIXELS = 88


def P(name):
    return hex_rgb(PALETTE[name])


def grad_t(t, c0, c1):
    """Per-pixel colour from a 0..1 parameter array."""
    t = np.clip(t, 0, 1)[..., None]
    return np.array(c0)[None, None, :] * (1 - t) + np.array(c1)[None, None, :] * t


# ---------------------------------------------------------------- tiles


def mark_sd(kind, X, Y, cx, cy, s):
    """Signed distance of a tile's inner mark, sized for a 128 px tile times `s`."""
    if kind == "dot":
        return sd_circle(X, Y, cx, cy, 13.5 * s)
    if kind == "ring":
        return np.abs(sd_circle(X, Y, cx, cy, 13.5 * s)) - 4.6 * s
    if kind == "diamond":
        r = 18 * s
        return sd_polygon(X, Y, [(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)]) - 1.5 * s
    if kind == "plus":
        a = sd_capsule(X, Y, cx - 14 * s, cy, cx + 14 * s, cy, 5 * s)
        b = sd_capsule(X, Y, cx, cy - 14 * s, cx, cy + 14 * s, 5 * s)
        return np.minimum(a, b)
    if kind == "stripes":
        a = sd_capsule(X, Y, cx - 15 * s, cy - 7 * s, cx + 15 * s, cy - 7 * s, 4 * s)
        b = sd_capsule(X, Y, cx - 15 * s, cy + 7 * s, cx + 15 * s, cy + 7 * s, 4 * s)
        return np.minimum(a, b)
    if kind == "triangle":
        r = 19 * s
        pts = [(cx + r * math.cos(math.radians(a)), cy + 3 * s + r * math.sin(math.radians(a)))
               for a in (-90, 30, 150)]
        return sd_polygon(X, Y, pts) - 1.5 * s
    if kind == "sparkle":
        return sd_polygon(X, Y, star_points(cx, cy, 21 * s, 7 * s, n=4)) - 1.0 * s
    if kind == "heart":
        return sd_polygon(X, Y, heart_points(cx, cy, 36 * s)) - 0.5 * s
    raise ValueError(kind)


def draw_tile(cv, X, Y, base, mark=None, size=128.0, margin=4.0, gloss=1.0, bevel=1.0):
    """A rounded candy tile in local coordinates X, Y (0..size, y down)."""
    s = size / 128.0
    c = size / 2
    hw = size / 2 - margin
    R = 20 * s
    d_out = sd_round_rect(X, Y, c, c, hw, hw, R)
    inside = cov(d_out)
    # Rim: dark lower lip, light upper lip, then the face sits inset and slightly raised.
    cv.fill(inside, darker(base, 0.30 * bevel))
    d_top = sd_round_rect(X, Y, c, c - 2.5 * s, hw - 1.5 * s, hw - 3.0 * s, R - 1.5 * s)
    cv.fill(cov(d_top) * inside, lighter(base, 0.38 * bevel))
    fy0 = margin + 6 * s
    d_face = sd_round_rect(X, Y, c, c - 1.5 * s, hw - 6.5 * s, hw - 7.5 * s, R - 6 * s)
    t = (Y - fy0) / (size - 2 * fy0)
    cv.fill(cov(d_face), grad_t(t, lighter(base, 0.16 * bevel), darker(base, 0.07 * bevel)))
    if gloss > 0:
        gy = c - hw * 0.52
        d_g = sd_round_rect(X, Y, c, gy, hw - 12 * s, hw * 0.30, 12 * s)
        fade = np.clip(1.0 - (Y - (gy - hw * 0.30)) / (hw * 0.60), 0, 1)
        cv.fill(cov(d_g) * cov(d_face) * fade, (1.0, 1.0, 1.0), 0.30 * gloss)
        # Small specular glint in the upper-left corner of the face.
        d_glint = sd_capsule(X, Y, margin + 12 * s, margin + 20 * s, margin + 12 * s, margin + 13 * s, 3.2 * s)
        cv.fill(cov(d_glint), (1.0, 1.0, 1.0), 0.55 * gloss)
    if mark:
        light_tile = lightness(base) > 55
        mcol = darker(base, 0.34) if light_tile else lighter(base, 0.50)
        ecol = lighter(base, 0.45) if light_tile else darker(base, 0.35)
        mx, my = c, c - 1.5 * s
        # Engraved on light tiles (light edge below), embossed on dark ones (shadow below).
        cv.fill(cov(mark_sd(mark, X, Y, mx, my + 2.0 * s, s)), ecol, 0.85)
        cv.fill(cov(mark_sd(mark, X, Y, mx, my, s)), mcol)


def make_cells(out):
    for i, (hx, mark) in enumerate(zip(CELL_COLOURS, CELL_MARKS)):
        cv = Canvas(128, 128)
        X, Y = cv.grid()
        draw_tile(cv, X, Y, hex_rgb(hx), mark)
        cv.save(os.path.join(out, "cell%d.png" % i))


def make_subcell(out):
    cv = Canvas(128, 128)
    X, Y = cv.grid()
    draw_tile(cv, X, Y, P("subcell"), None, gloss=0.35, bevel=0.6)
    cv.save(os.path.join(out, "subcell.png"))


def make_highlight(out):
    cv = Canvas(128, 128)
    X, Y = cv.grid()
    d = sd_round_rect(X, Y, 64, 64, 58, 58, 19)
    ring = cov(np.abs(d + 4.0) - 3.0)
    glow = blur(ring, 4.5)
    inner = cov(d)
    cv.fill(inner, P("highlight_glow"), 0.16)
    cv.fill(np.clip(glow * 1.6, 0, 1), P("highlight_glow"), 0.75)
    cv.fill(ring, P("highlight"))
    cv.save(os.path.join(out, "highlight.png"))


def make_board(out):
    # 88 pixels a square: the board is drawn about 840 pixels wide on a 1080 x 1920 screen,
    # so a larger sheet only costs memory and load time. The shapes are drawn for a 128-pixel
    # square and scaled.
    n, pitch = 10, BOARD_SQUARE_PIXELS
    k = pitch / 128.0
    size = n * pitch
    cv = Canvas(size, size)
    X, Y = cv.grid()
    d_panel = sd_round_rect(X, Y, size / 2, size / 2, size / 2, size / 2, 40 * k)
    cv.fill(cov(d_panel), grad_t(Y / size, P("board_panel_top"), P("board_panel_bottom")))
    cv.fill(cov(np.abs(d_panel + 2.5 * k) - 1.5 * k), lighter(P("board_panel_top"), 0.10))
    # One slot per square: each square (X, Y) owns pixels [pitch X, pitch (X + 1)) so that a
    # cell sprite drawn at a square's centre sits exactly in its slot.
    lx, ly = np.mod(X, pitch), np.mod(Y, pitch)
    c = pitch / 2
    d_lip = sd_round_rect(lx, ly, c, c + 1.5 * k, 57 * k, 57 * k, 18 * k)
    d_slot = sd_round_rect(lx, ly, c, c, 57 * k, 56 * k, 18 * k)
    cv.fill(cov(d_lip), P("board_slot_lip"))
    cv.fill(cov(d_slot), P("board_slot"))
    # Inner shadow along the upper edge of each slot makes it read as a recess.
    shade = band(ly, 9 * k, 26 * k) * cov(d_slot)
    cv.fill(shade, darker(P("board_slot"), 0.45), 0.55)
    cv.save(os.path.join(out, "board.png"))


def make_background(out):
    w, h = 360, 640
    cv = Canvas(w, h)
    X, Y = cv.grid()
    cv.fill(np.ones((h, w)), grad_t(Y / h, P("background_top"), P("background_bottom")))
    vign = np.hypot((X - w / 2) / (w * 0.75), (Y - h * 0.42) / (h * 0.70))
    cv.fill(np.clip(vign - 0.55, 0, 1) * 1.2, P("shadow"), 0.5)
    cv.save(os.path.join(out, "background.png"))


# ---------------------------------------------------------------- buttons and icons


def icon_sd(kind, X, Y, cx, cy, u):
    if kind == "menu":
        ds = [sd_capsule(X, Y, cx - 0.62 * u, cy + k * 0.46 * u, cx + 0.62 * u, cy + k * 0.46 * u, 0.13 * u)
              for k in (-1, 0, 1)]
        return np.minimum(np.minimum(ds[0], ds[1]), ds[2])
    if kind in ("sound_on", "sound_off"):
        # Centred as a whole: speaker and waves (or cross) balance about the middle.
        ox = cx - 0.14 * u
        body = [(-0.62, -0.26), (-0.30, -0.26), (0.06, -0.62), (0.06, 0.62), (-0.30, 0.26), (-0.62, 0.26)]
        d = sd_polygon(X, Y, [(ox + x * u, cy + y * u) for x, y in body]) - 0.05 * u
        if kind == "sound_on":
            for r in (0.40, 0.74):
                d = np.minimum(d, sd_arc(X, Y, ox + 0.12 * u, cy, r * u, -48, 48, 0.105 * u))
        else:
            xc = ox + 0.78 * u
            a = sd_capsule(X, Y, xc - 0.25 * u, cy - 0.25 * u, xc + 0.25 * u, cy + 0.25 * u, 0.11 * u)
            b = sd_capsule(X, Y, xc - 0.25 * u, cy + 0.25 * u, xc + 0.25 * u, cy - 0.25 * u, 0.11 * u)
            d = np.minimum(d, np.minimum(a, b))
        return d
    if kind == "replay":
        r, w = 0.56 * u, 0.13 * u
        a0, a1 = -70.0, 205.0
        d = sd_arc(X, Y, cx, cy, r, a0, a1, w)
        th = math.radians(a1)
        px, py = cx + r * math.cos(th), cy + r * math.sin(th)
        tx, ty = -math.sin(th), math.cos(th)          # direction of travel
        nx, ny = math.cos(th), math.sin(th)           # outward normal
        L, Wd = 0.40 * u, 0.34 * u
        tip = (px + tx * L * 0.75, py + ty * L * 0.75)
        b1 = (px + nx * Wd - tx * L * 0.25, py + ny * Wd - ty * L * 0.25)
        b2 = (px - nx * Wd - tx * L * 0.25, py - ny * Wd - ty * L * 0.25)
        head = sd_polygon(X, Y, [tip, b1, b2]) - 0.04 * u
        return np.minimum(d, head)
    if kind == "rank":
        top = cy - 0.62 * u
        bowl = np.maximum(sd_circle(X, Y, cx, top, 0.55 * u), top - Y)
        bowl = np.minimum(bowl, sd_round_rect(X, Y, cx, top + 0.04 * u, 0.55 * u, 0.06 * u, 0.03 * u))
        handles = np.minimum(sd_arc(X, Y, cx + 0.52 * u, top + 0.22 * u, 0.20 * u, -90, 100, 0.075 * u),
                             sd_arc(X, Y, cx - 0.52 * u, top + 0.22 * u, 0.20 * u, 80, 270, 0.075 * u))
        stem = sd_round_rect(X, Y, cx, cy + 0.12 * u, 0.10 * u, 0.22 * u, 0.04 * u)
        neck = sd_round_rect(X, Y, cx, cy + 0.38 * u, 0.26 * u, 0.07 * u, 0.04 * u)
        base = sd_round_rect(X, Y, cx, cy + 0.56 * u, 0.44 * u, 0.12 * u, 0.06 * u)
        d = np.minimum(np.minimum(bowl, handles), np.minimum(stem, np.minimum(neck, base)))
        # A star cut into the cup.
        cut = sd_polygon(X, Y, star_points(cx, top + 0.27 * u, 0.21 * u, 0.09 * u))
        return np.maximum(d, -cut)
    if kind == "home":
        roof = sd_polyline(X, Y, [(cx - 0.78 * u, cy - 0.02 * u), (cx, cy - 0.72 * u),
                                  (cx + 0.78 * u, cy - 0.02 * u)], 0.13 * u)
        body = sd_round_rect(X, Y, cx, cy + 0.30 * u, 0.50 * u, 0.38 * u, 0.08 * u)
        body = np.maximum(body, (cy - 0.16 * u) - Y)  # body starts under the roof line
        body = np.minimum(body, sd_polygon(X, Y, [(cx - 0.5 * u, cy - 0.05 * u), (cx, cy - 0.5 * u),
                                                 (cx + 0.5 * u, cy - 0.05 * u)]))
        door = sd_round_rect(X, Y, cx, cy + 0.46 * u, 0.16 * u, 0.24 * u, 0.08 * u)
        return np.maximum(np.minimum(roof, body), -door)
    if kind == "play":
        pts = [(cx - 0.30 * u, cy - 0.56 * u), (cx + 0.58 * u, cy), (cx - 0.30 * u, cy + 0.56 * u)]
        return sd_polygon(X, Y, pts) - 0.08 * u
    if kind == "close":
        a = sd_capsule(X, Y, cx - 0.42 * u, cy - 0.42 * u, cx + 0.42 * u, cy + 0.42 * u, 0.14 * u)
        b = sd_capsule(X, Y, cx - 0.42 * u, cy + 0.42 * u, cx + 0.42 * u, cy - 0.42 * u, 0.14 * u)
        return np.minimum(a, b)
    raise ValueError(kind)


def button_body(cv, X, Y, d_face_at, base, s):
    """Shadow, lip, face, rim light and gloss of a raised button whose face SDF is
    `d_face_at(dy)` (the face shape moved down by dy pixels)."""
    sh = blur(cov(d_face_at(6 * s)), 4 * s)
    cv.fill(sh, P("shadow"), 0.45)
    cv.fill(cov(d_face_at(5 * s)), darker(base, 0.32))
    d = d_face_at(0)
    h = cv.h
    cv.fill(cov(d), grad_t(Y / h, lighter(base, 0.22), darker(base, 0.05)))
    rim = cov(np.abs(d + 2.2 * s) - 1.1 * s) * np.clip(1.2 - Y / (h * 0.55), 0, 1)
    cv.fill(rim, lighter(base, 0.55), 0.7)
    return d


def round_button(path, size, base, icon, icon_scale=0.42):
    cv = Canvas(size, size)
    X, Y = cv.grid()
    s = size / 128.0
    R = size / 2 - 8 * s
    cx, cy = size / 2, size / 2 - 3 * s
    d = button_body(cv, X, Y, lambda dy: sd_circle(X, Y, cx, cy + dy, R), base, s)
    d_g = sd_ellipse(X, Y, cx, cy - 0.45 * R, 0.72 * R, 0.40 * R)
    fade = np.clip(1.0 - (Y - (cy - 0.85 * R)) / (0.8 * R), 0, 1)
    cv.fill(cov(d_g) * cov(d) * fade, (1.0, 1.0, 1.0), 0.22)
    if icon:
        u = icon_scale * size
        cv.fill(cov(icon_sd(icon, X, Y, cx, cy + 2.5 * s, u)), darker(base, 0.5), 0.55)
        cv.fill(cov(icon_sd(icon, X, Y, cx, cy, u)), (1.0, 1.0, 1.0))
    cv.save(path)


def pill_button(path, w, h, base):
    cv = Canvas(w, h)
    X, Y = cv.grid()
    s = h / 128.0
    hh = h / 2 - 9 * s
    hw = w / 2 - 8 * s
    cx, cy = w / 2, h / 2 - 3 * s
    d = button_body(cv, X, Y, lambda dy: sd_round_rect(X, Y, cx, cy + dy, hw, hh, hh), base, s)
    d_g = sd_round_rect(X, Y, cx, cy - hh * 0.45, hw - hh * 0.45, hh * 0.38, hh * 0.38)
    fade = np.clip(1.0 - (Y - (cy - hh * 0.85)) / (hh * 0.8), 0, 1)
    cv.fill(cov(d_g) * cov(d) * fade, (1.0, 1.0, 1.0), 0.22)
    cv.save(path)


def make_buttons(out):
    b = P("button")
    round_button(os.path.join(out, "btn_pause.png"), 128, b, "menu")
    # The menu's icons reach further out than the bars of the pause icon; at this scale each
    # keeps a margin inside its circle.
    menu_icon = 0.32
    round_button(os.path.join(out, "btn_sound_on.png"), 128, b, "sound_on", menu_icon)
    round_button(os.path.join(out, "btn_sound_off.png"), 128, b, "sound_off", menu_icon)
    round_button(os.path.join(out, "btn_replay.png"), 128, b, "replay", menu_icon)
    round_button(os.path.join(out, "btn_rank.png"), 128, b, "rank", menu_icon)
    round_button(os.path.join(out, "btn_home.png"), 128, b, "home", menu_icon)
    round_button(os.path.join(out, "btn_close.png"), 128, P("button_close"), "close", 0.36)
    # Drawn 280 px wide, 294 at the top of its pulse.
    round_button(os.path.join(out, "btn_play.png"), 294, P("button_go"), "play", 0.40)
    pill_button(os.path.join(out, "btn_skip.png"), 320, 128, b)
    pill_button(os.path.join(out, "btn_ok.png"), 320, 128, P("button_go"))


# ---------------------------------------------------------------- panels and bars


# Panels are sliced sprites: the game draws their corners at the size they are laid out at
# here and stretches the edges and the middle, so a small picture is sharp at any panel size.
# The slices are the borders the game gives the sprite (SLICES below); every row between the
# left and right slices (and every column between the top and bottom ones) is the same, which
# sliced_panel checks.
POPUP_PANEL_SCALE = 900 / 512  # the game-over panel's width over the width it was drawn for
SLICES = {"popup_panel": 112, "menu_panel": 70}


def sliced_panel(path, border, m, r, rim, shadow_dy, shadow_blur, s):
    """A rounded card with a soft shadow below it, `m` pixels inset, corner radius `r`, a rim of
    `rim` pixels and a light line inside the top rim; `s` scales the light line."""
    size = 2 * border + 16
    cv = Canvas(size, size)
    X, Y = cv.grid()
    c = size / 2
    hw = c - m
    d = sd_round_rect(X, Y, c, c, hw, hw, r)
    sh = blur(cov(sd_round_rect(X, Y, c, c + shadow_dy, hw, hw, r)), shadow_blur)
    cv.fill(sh, P("shadow"), 0.55)
    cv.fill(cov(d), P("popup_rim"))
    d_in = sd_round_rect(X, Y, c, c, hw - rim, hw - rim, r - rim)
    cv.fill(cov(d_in), P("popup_panel"))
    top_line = cov(np.abs(d_in + 1.5 * s) - 1.0 * s) * np.clip((m + r - Y) / (24.0 * s), 0, 1)
    cv.fill(top_line, lighter(P("popup_panel"), 0.25), 0.8)
    px = np.round(cv.px * 255)
    mid = slice(border, size - border)
    assert np.abs(px[:, mid] - px[:, border:border + 1]).max() <= 1, path
    assert np.abs(px[mid, :] - px[border:border + 1, :]).max() <= 1, path
    cv.save(path)


def make_popup_panel(out):
    # Laid out at the scale the game-over panel is drawn (900 wide, from a 512 px design).
    s = POPUP_PANEL_SCALE
    sliced_panel(os.path.join(out, "popup_panel.png"), SLICES["popup_panel"], m=12 * s, r=36 * s,
                 rim=5 * s, shadow_dy=4 * s, shadow_blur=4 * s, s=s)


def make_menu_panel(out):
    # The backdrop of the slide-out menu: a column of four buttons on a dark rounded card.
    sliced_panel(os.path.join(out, "menu_panel.png"), SLICES["menu_panel"], m=10, r=44, rim=5,
                 shadow_dy=4, shadow_blur=4, s=1.0)


def make_topbar(out):
    w, h, body = 1080, 180, 164
    cv = Canvas(w, h)
    X, Y = cv.grid()
    # Square top corners (the strip meets the screen edge), rounded lower corners.
    # The rect reaches 120 px above the image so only its lower corners show.
    d_at = lambda dy: sd_round_rect(X, Y, w / 2, (body - 120) / 2 + dy, w / 2, (body + 120) / 2, 44)
    d = d_at(0)
    sh = blur(cov(d_at(6)), 5)
    cv.fill(sh, P("shadow"), 0.55)
    cv.fill(cov(d), grad_t(Y / body, P("topbar_top"), P("topbar_bottom")))
    rim = cov(np.abs(d + 2.0) - 1.2) * np.clip((Y - body * 0.35) / (body * 0.4), 0, 1)
    cv.fill(rim, lighter(P("topbar_top"), 0.18), 0.9)
    cv.save(os.path.join(out, "topbar.png"))


def make_loading_bars(out):
    w, h = 640, 56
    cv = Canvas(w, h)
    X, Y = cv.grid()
    d = sd_round_rect(X, Y, w / 2, h / 2, w / 2 - 1, h / 2 - 1, h / 2 - 1)
    cv.fill(cov(d), lighter(P("board_slot"), 0.12))
    d_in = sd_round_rect(X, Y, w / 2, h / 2, w / 2 - 4, h / 2 - 4, h / 2 - 4)
    cv.fill(cov(d_in), P("board_slot"))
    cv.fill(band(Y, 8, 22) * cov(d_in), P("shadow"), 0.5)
    cv.save(os.path.join(out, "loading_bar_bg.png"))

    # The fill matches the background's inner groove (6 px in), so both can share one rect.
    cv = Canvas(w, h)
    d = sd_round_rect(X, Y, w / 2, h / 2, w / 2 - 6, h / 2 - 6, h / 2 - 6)
    col = grad_t(X / w, hex_rgb(PALETTE["loading_fill_left"]), hex_rgb(PALETTE["loading_fill_right"]))
    cv.fill(cov(d), col)
    cv.fill(cov(d) * np.clip((Y - h * 0.55) / (h * 0.35), 0, 1), (0.0, 0.0, 0.0), 0.18)
    d_g = sd_round_rect(X, Y, w / 2, h * 0.33, w / 2 - 16, h * 0.11, h * 0.11)
    cv.fill(cov(d_g), (1.0, 1.0, 1.0), 0.40)
    cv.save(os.path.join(out, "loading_bar_fill.png"))


# ---------------------------------------------------------------- stars, crown, hand


def make_stars(out):
    size = 128
    for name, full in (("star_full.png", True), ("star_empty.png", False)):
        cv = Canvas(size, size)
        X, Y = cv.grid()
        cx, cy = 64, 66
        pts = lambda dy: star_points(cx, cy + dy, 52, 24)
        d_at = lambda dy: sd_polygon(X, Y, pts(dy)) - 6
        if full:
            cv.fill(blur(cov(d_at(5)), 3.5), P("shadow"), 0.45)
            cv.fill(cov(d_at(4)), P("gold_dark"))
            d = d_at(0)
            cv.fill(cov(d), grad_t((Y - 10) / 110, P("gold_light"), P("gold")))
            inner = sd_polygon(X, Y, star_points(cx, cy - 2, 34, 15)) - 4
            cv.fill(cov(inner) * np.clip(1.0 - (Y - 20) / 60, 0, 1), (1.0, 1.0, 1.0), 0.35)
            rim = cov(np.abs(d + 2.0) - 1.0) * np.clip(1.3 - Y / 70, 0, 1)
            cv.fill(rim, (1.0, 1.0, 0.92), 0.6)
        else:
            # An empty slot pressed into the panel: dark recess, light lower lip.
            d = d_at(0)
            cv.fill(cov(d_at(2.5)), lighter(P("popup_panel"), 0.30))
            cv.fill(cov(d), darker(P("popup_panel"), 0.40))
            cv.fill(band(-d, 0, 8) * cov(d) * np.clip(1.0 - (Y - 20) / 70, 0, 1), P("shadow"), 0.6)
        cv.save(os.path.join(out, name))


def make_crown(out):
    size = 128
    cv = Canvas(size, size)
    X, Y = cv.grid()
    body = [(20, 92), (14, 42), (42, 66), (64, 28), (86, 66), (114, 42), (108, 92)]
    tips = [(14, 38), (64, 24), (114, 38)]

    def crown_sd(dy):
        d = sd_polygon(X, Y, [(x, y + dy) for x, y in body]) - 3
        for tx, ty in tips:
            d = np.minimum(d, sd_circle(X, Y, tx, ty + dy, 8))
        d = np.minimum(d, sd_round_rect(X, Y, 64, 98 + dy, 46, 10, 5))
        return d

    cv.fill(blur(cov(crown_sd(5)), 3.5), P("shadow"), 0.45)
    cv.fill(cov(crown_sd(4)), P("gold_dark"))
    d = crown_sd(0)
    cv.fill(cov(d), grad_t((Y - 20) / 90, P("gold_light"), P("gold")))
    band_sd = sd_round_rect(X, Y, 64, 98, 46, 10, 5)
    cv.fill(cov(band_sd), mix(P("gold"), P("gold_dark"), 0.45))
    for gx, col in ((36, CELL_COLOURS[0]), (64, CELL_COLOURS[4]), (92, CELL_COLOURS[0])):
        cv.fill(cov(sd_circle(X, Y, gx, 98, 5.2)), hex_rgb(col))
        cv.fill(cov(sd_circle(X, Y, gx - 1.6, 96.4, 1.6)), (1.0, 1.0, 1.0), 0.8)
    rim = cov(np.abs(d + 2.0) - 1.0) * np.clip(1.2 - Y / 80, 0, 1)
    cv.fill(rim, (1.0, 1.0, 0.92), 0.6)
    cv.save(os.path.join(out, "crown.png"))


def make_hand(out):
    # A white glove pointing up; the fingertip (the point that marks a square) is at
    # pixel HAND_HOTSPOT of the 160 x 200 image.
    w, h = 160, 200
    cv = Canvas(w, h)
    X, Y = cv.grid()
    ow = 4.5  # outline width
    palm = sd_round_rect(X, Y, 94, 140, 40, 32, 22)
    folded = [sd_capsule(X, Y, 124, 112, 124, 126, 11),
              sd_capsule(X, Y, 106, 106, 106, 122, 12.5),
              sd_capsule(X, Y, 86, 102, 86, 120, 13)]
    index = sd_capsule(X, Y, 62, 30, 62, 122, 15)
    thumb = sd_capsule(X, Y, 40, 122, 60, 150, 13)
    cuff = sd_round_rect(X, Y, 96, 184, 36, 12, 6)
    parts = [palm] + folded + [index, thumb]
    union = cuff
    for d in parts:
        union = np.minimum(union, d)
    outline = P("outline")
    cv.fill(shift(blur(cov(union - ow), 3), 4, 6), P("shadow"), 0.45)
    cv.fill(cov(cuff - ow), outline)
    cv.fill(cov(cuff), P("button"))
    cv.fill(cov(sd_round_rect(X, Y, 96, 180, 32, 3.5, 3)), lighter(P("button"), 0.35), 0.8)
    glove = grad_t((X - 40) / 110, (1.0, 1.0, 1.0), hex_rgb("#D5DBF2"))
    # Each part is outlined on its own, so overlaps draw the creases between fingers.
    for d in parts:
        cv.fill(cov(d - ow), outline)
        cv.fill(cov(d), glove)
    cv.fill(cov(sd_capsule(X, Y, 56, 40, 56, 78, 3.0)), (1.0, 1.0, 1.0), 0.95)
    cv.save(os.path.join(out, "hand.png"))


# ---------------------------------------------------------------- text art


def text_mask(text, font, size, stroke=0, pad=40):
    """Greyscale mask of a text run, tightly padded, as a float array."""
    f = ImageFont.truetype(font, size)
    l, t, r, b = f.getbbox(text, stroke_width=stroke)
    img = Image.new("L", (r - l + 2 * pad, b - t + 2 * pad), 0)
    ImageDraw.Draw(img).text((pad - l, pad - t), text, font=f, fill=255,
                             stroke_width=stroke, stroke_fill=255)
    return np.asarray(img, dtype=np.float64) / 255.0


def place(mask, W, H, cx, cy):
    """Put a mask into a W x H array centred at (cx, cy)."""
    out = np.zeros((H, W))
    mh, mw = mask.shape
    x0, y0 = int(round(cx - mw / 2)), int(round(cy - mh / 2))
    sx0, sy0 = max(0, -x0), max(0, -y0)
    dx0, dy0 = max(0, x0), max(0, y0)
    dx1, dy1 = min(W, x0 + mw), min(H, y0 + mh)
    out[dy0:dy1, dx0:dx1] = mask[sy0:sy0 + dy1 - dy0, sx0:sx0 + dx1 - dx0]
    return out


def make_digits(out):
    # Designed for 96 x 128; the floating score draws them at 105 x 140 and at 126 x 168 at the
    # top of its pop, so they are laid out at that. Rendered four times larger and box-filtered
    # down, so the outline stays smooth.
    k = 4
    s = 168 / 128
    W, H = round(96 * s), round(128 * s)
    f = ImageFont.truetype(LATIN_BOLD, round(118 * s * k))
    stroke = round(8 * s * k)
    # One baseline for all digits: centre the common digit height in the cell.
    _, t0, _, b0 = f.getbbox("0123456789", stroke_width=stroke)
    for dgt in range(10):
        ch = str(dgt)
        fill = Image.new("L", (W * k, H * k), 0)
        line = Image.new("L", (W * k, H * k), 0)
        l, _, r, _ = f.getbbox(ch, stroke_width=stroke)
        x = (W * k - (r - l)) / 2 - l
        y = (H * k - (b0 - t0)) / 2 - t0 - 3 * s * k
        ImageDraw.Draw(line).text((x, y), ch, font=f, fill=255, stroke_width=stroke, stroke_fill=255)
        ImageDraw.Draw(fill).text((x, y), ch, font=f, fill=255)
        line = np.asarray(line.resize((W, H), Image.BOX), dtype=np.float64) / 255.0
        fill = np.asarray(fill.resize((W, H), Image.BOX), dtype=np.float64) / 255.0
        cv = Canvas(W, H)
        cv.fill(blur(shift(line, 0, round(4 * s)), 1.5 * s), P("shadow"), 0.6)
        cv.fill(line, P("outline"))
        cv.fill(fill, (1.0, 1.0, 1.0))
        cv.save(os.path.join(out, "digit%d.png" % dgt))


def make_logo(out):
    # Laid out at 1024 x 384 and shipped at 960 x 360, the size the loading screen draws it.
    W, H = 1024, 384
    cv = Canvas(W, H)
    X, Y = cv.grid()
    # "Kelv" in gold over a row of lettered tiles spelling BLOCKS.
    fill = place(text_mask("Kelv", LATIN_BOLD, 176), W, H, W / 2, 112)
    line = place(text_mask("Kelv", LATIN_BOLD, 176, stroke=14), W, H, W / 2, 112)
    cv.fill(blur(shift(line, 0, 9), 4), P("shadow"), 0.55)
    cv.fill(line, P("outline"))
    ys, xs = np.nonzero(fill > 0.5)
    t = (Y - ys.min()) / max(1, ys.max() - ys.min())
    cv.fill(fill, grad_t(t, P("gold_light"), P("gold")))
    gloss = fill * np.clip(1.0 - (Y - ys.min()) / ((ys.max() - ys.min()) * 0.45), 0, 1)
    cv.fill(gloss, (1.0, 1.0, 1.0), 0.35)

    letters = "BLOCKS"
    tile = 124
    gap = 10
    angles = [-6, 4, -3, 5, -4, 6]
    dys = [0, -6, 3, -4, 2, -5]
    colours = [0, 1, 2, 3, 4, 5]
    x_start = (W - (len(letters) * tile + (len(letters) - 1) * gap)) / 2
    for i, ch in enumerate(letters):
        x0 = x_start + i * (tile + gap)
        y0 = 222 + dys[i]
        base = hex_rgb(CELL_COLOURS[colours[i]])
        lx, ly = rotate(X - x0, Y - y0, tile / 2, tile / 2, angles[i])
        # Cast shadow of the tile, then the tile itself.
        d_sh = sd_round_rect(lx, ly - 6, tile / 2, tile / 2, tile / 2 - 4, tile / 2 - 4, 20 * tile / 128)
        cv.fill(blur(cov(d_sh), 3), P("shadow"), 0.5)
        draw_tile(cv, lx, ly, base, None, size=tile, margin=2)
        m_fill = text_mask(ch, LATIN_BOLD, 86)
        m_line = text_mask(ch, LATIN_BOLD, 86, stroke=7)
        rot_f = np.asarray(Image.fromarray((m_fill * 255).astype(np.uint8)).rotate(-angles[i], Image.BICUBIC, expand=True), dtype=np.float64) / 255
        rot_l = np.asarray(Image.fromarray((m_line * 255).astype(np.uint8)).rotate(-angles[i], Image.BICUBIC, expand=True), dtype=np.float64) / 255
        cxl, cyl = x0 + tile / 2, y0 + tile / 2 - 2
        cv.fill(place(rot_l, W, H, cxl, cyl), P("outline"))
        cv.fill(place(rot_f, W, H, cxl, cyl), (1.0, 1.0, 1.0))
    cv.save_drawn(os.path.join(out, "logo.png"), 960, 360)


# ---------------------------------------------------------------- particles, misc


def make_particles(out):
    # Frame i is meant for the clear effect of cell colour FRAME_COLOURS[i].
    frame_colours = [1, 2, 0, 3, 4]
    fs = 64
    sheet = Canvas(fs * 5, fs)
    for i, cid in enumerate(frame_colours):
        cv = Canvas(fs, fs)
        X, Y = cv.grid()
        base = hex_rgb(CELL_COLOURS[cid])
        bright = lighter(base, 0.35)
        c = fs / 2
        if i == 0:
            d = sd_polygon(X, Y, star_points(c, c, 27, 6, n=4))
            core = sd_polygon(X, Y, star_points(c, c, 15, 3.5, n=4))
        elif i == 1:
            pts = [(c, c - 27), (c + 12, c), (c, c + 27), (c - 12, c)]
            lx, ly = rotate(X, Y, c, c, 25)
            d = sd_polygon(lx, ly, pts)
            core = sd_polygon(lx, ly, [(c, c - 20), (c + 4, c), (c, c + 20), (c - 4, c)])
        elif i == 2:
            lx, ly = rotate(X, Y, c, c, -15)
            pts = [(c - 20, c + 18), (c + 4, c - 26), (c + 22, c + 14)]
            d = sd_polygon(lx, ly, pts) - 1.5
            core = sd_polygon(lx, ly, [(c - 6, c + 8), (c + 3, c - 12), (c + 10, c + 6)])
        elif i == 3:
            d = sd_circle(X, Y, c, c, 17)
            core = sd_circle(X, Y, c - 4, c - 4, 7)
        else:
            d = sd_polygon(X, Y, star_points(c, c, 27, 12, n=6)) - 1
            core = sd_polygon(X, Y, star_points(c, c, 13, 6, n=6))
        glow = blur(cov(d), 4.0)
        cv.fill(np.clip(glow * 1.3, 0, 1), base, 0.55)
        cv.fill(cov(d), grad_t((Y - 5) / 54, bright, base))
        if i in (1, 2):
            # Faceted shard: the left half catches the light.
            cv.fill(cov(d) * (X < c), (1.0, 1.0, 1.0), 0.22)
        cv.fill(cov(core), lighter(base, 0.8))
        sheet.paste(cv, i * fs, 0)
    sheet.save(os.path.join(out, "particles.png"))


def make_white(out):
    save_png(Image.new("RGBA", (8, 8), (255, 255, 255, 255)), os.path.join(out, "white.png"))


def write_palette(out):
    data = {
        "cells": [{"id": i, "colour": c, "mark": m, "lightness": round(lightness(hex_rgb(c)), 1)}
                  for i, (c, m) in enumerate(zip(CELL_COLOURS, CELL_MARKS))],
        "ui": PALETTE,
        "particleFrames": [{"frame": i, "cellColour": cid} for i, cid in enumerate([1, 2, 0, 3, 4])],
        "handHotspot": list(HAND_HOTSPOT),
        "boardSquarePixels": BOARD_SQUARE_PIXELS,
        "slices": SLICES,
    }
    with open(os.path.join(out, "palette.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(data, f, indent=2, ensure_ascii=False)
        f.write("\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "content", "sprites")
    os.makedirs(out, exist_ok=True)
    steps = [make_cells, make_subcell, make_highlight, make_board, make_background, make_buttons,
             make_popup_panel, make_menu_panel, make_topbar, make_loading_bars, make_stars, make_crown, make_hand,
             make_digits, make_logo, make_particles, make_white, write_palette]
    for step in steps:
        step(out)
    print("sprites written to", out)


if __name__ == "__main__":
    main()
