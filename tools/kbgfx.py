"""Small signed-distance drawing kit for the sprite generator.

Every shape is a signed distance field in pixel units (negative inside), so edges are
anti-aliased analytically at the output resolution and the same code draws a shape
rotated or scaled just by transforming the coordinate grid. Colours are composited in
premultiplied RGBA floats and only rounded once, when the image is written, which keeps
the output byte-identical from run to run.
"""

import math

import numpy as np
from PIL import Image


# ---------------------------------------------------------------- colours


def hex_rgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(a[i] * (1 - t) + b[i] * t for i in range(3))


def lighter(c, t):
    return mix(c, (1.0, 1.0, 1.0), t)


def darker(c, t):
    return mix(c, (0.0, 0.0, 0.0), t)


def lightness(c):
    """CIE L* of an sRGB colour, 0..100."""
    def lin(v):
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    y = 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2])
    f = y ** (1 / 3) if y > 0.008856 else 7.787 * y + 16 / 116
    return 116 * f - 16


# ---------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = np.zeros((h, w, 4), dtype=np.float64)  # premultiplied

    def grid(self):
        """Pixel-centre coordinates, x to the right, y downwards."""
        ys, xs = np.mgrid[0:self.h, 0:self.w]
        return xs + 0.5, ys + 0.5

    def fill(self, cov, color, alpha=1.0):
        """Composite `color` (rgb tuple or HxWx3 array) over the canvas with coverage `cov`."""
        a = np.clip(cov, 0.0, 1.0) * alpha
        if isinstance(color, tuple):
            rgb = np.array(color[:3], dtype=np.float64)[None, None, :]
        else:
            rgb = color
        src = np.concatenate([rgb * a[..., None], a[..., None]], axis=2)
        self.px = src + self.px * (1.0 - a[..., None])

    def fill_behind(self, cov, color, alpha=1.0):
        """Composite under what is already drawn (used for shadows)."""
        a = np.clip(cov, 0.0, 1.0) * alpha
        rgb = np.array(color[:3], dtype=np.float64)[None, None, :]
        src = np.concatenate([rgb * a[..., None], a[..., None]], axis=2)
        self.px = self.px + src * (1.0 - self.px[..., 3:4])

    def paste(self, other, x0, y0):
        """Composite another canvas over this one at integer offset."""
        h, w = other.h, other.w
        sx0, sy0 = max(0, -x0), max(0, -y0)
        dx0, dy0 = max(0, x0), max(0, y0)
        dx1, dy1 = min(self.w, x0 + w), min(self.h, y0 + h)
        if dx1 <= dx0 or dy1 <= dy0:
            return
        src = other.px[sy0:sy0 + dy1 - dy0, sx0:sx0 + dx1 - dx0]
        dst = self.px[dy0:dy1, dx0:dx1]
        self.px[dy0:dy1, dx0:dx1] = src + dst * (1.0 - src[..., 3:4])

    def alpha(self):
        return self.px[..., 3].copy()

    def to_image(self):
        a = self.px[..., 3]
        safe = np.where(a > 1e-9, a, 1.0)
        rgb = self.px[..., :3] / safe[..., None]
        out = np.concatenate([rgb, a[..., None]], axis=2)
        out = np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)
        bleed(out)
        return Image.fromarray(out, "RGBA")

    def save(self, path):
        save_png(self.to_image(), path)

    def save_drawn(self, path, w, h):
        """Saves the picture at the size the game draws it, resampled from the size it was
        laid out at. Premultiplied, so transparent edges do not darken."""
        small = Canvas(w, h)
        small.px = np.stack(
            [np.asarray(Image.fromarray(self.px[..., c].astype(np.float32), "F")
                        .resize((w, h), Image.LANCZOS), dtype=np.float64) for c in range(4)],
            axis=2)
        a = np.clip(small.px[..., 3], 0.0, 1.0)
        small.px[..., 3] = a
        small.px[..., :3] = np.clip(small.px[..., :3], 0.0, a[..., None])
        save_png(small.to_image(), path)


def bleed(px, iters=4):
    """Gives fully transparent pixels next to a shape the colour of their visible
    neighbours. The game draws straight (not premultiplied) alpha with linear filtering,
    which would otherwise blend the transparent black border into a dark fringe."""
    known = px[..., 3] > 0
    rgb = px[..., :3].astype(np.float64)
    h, w = known.shape
    for _ in range(iters):
        acc = np.zeros((h, w, 3))
        cnt = np.zeros((h, w))
        kp = np.pad(known, 1)
        rp = np.pad(rgb, ((1, 1), (1, 1), (0, 0)))
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if dx == 0 and dy == 0:
                    continue
                k = kp[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
                acc += rp[1 + dy:1 + dy + h, 1 + dx:1 + dx + w] * k[..., None]
                cnt += k
        new = (~known) & (cnt > 0)
        if not new.any():
            break
        rgb[new] = acc[new] / cnt[new][:, None]
        known = known | new
    px[..., :3] = np.clip(np.round(rgb), 0, 255).astype(np.uint8)


def save_png(img, path):
    # No text chunks or timestamps: only the pixels decide the bytes.
    img.save(path, format="PNG", optimize=True)


# ---------------------------------------------------------------- coverage helpers


def cov(d, aa=1.0):
    """Coverage of a pixel from its signed distance (pixels)."""
    return np.clip(0.5 - d / aa, 0.0, 1.0)


def band(d, inner, outer):
    """Smooth 0..1 ramp: 1 where d <= inner, 0 where d >= outer."""
    t = np.clip((d - inner) / max(outer - inner, 1e-9), 0.0, 1.0)
    return 1.0 - t * t * (3 - 2 * t)


def blur(a, sigma):
    """Separable Gaussian blur of a 2D array (edge-clamped)."""
    if sigma <= 0:
        return a.copy()
    r = int(math.ceil(sigma * 3))
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k /= k.sum()
    p = np.pad(a, ((0, 0), (r, r)), mode="edge")
    out = np.zeros_like(a)
    for i, w in enumerate(k):
        out += w * p[:, i:i + a.shape[1]]
    p = np.pad(out, ((r, r), (0, 0)), mode="edge")
    out2 = np.zeros_like(a)
    for i, w in enumerate(k):
        out2 += w * p[i:i + a.shape[0], :]
    return out2


def shift(a, dx, dy):
    """Shift a 2D array by integer pixels, filling with zeros."""
    out = np.zeros_like(a)
    h, w = a.shape
    xs0, xd0 = (0, dx) if dx >= 0 else (-dx, 0)
    ys0, yd0 = (0, dy) if dy >= 0 else (-dy, 0)
    ww, hh = w - abs(dx), h - abs(dy)
    if ww > 0 and hh > 0:
        out[yd0:yd0 + hh, xd0:xd0 + ww] = a[ys0:ys0 + hh, xs0:xs0 + ww]
    return out


def vgrad(h, w, top, bottom, y0=0.0, y1=None):
    """HxWx3 vertical gradient from `top` at row y0 to `bottom` at row y1."""
    y1 = h if y1 is None else y1
    t = np.clip((np.arange(h) + 0.5 - y0) / max(y1 - y0, 1e-9), 0, 1)
    t = t[:, None, None]
    a = np.array(top)[None, None, :]
    b = np.array(bottom)[None, None, :]
    return np.broadcast_to(a * (1 - t) + b * t, (h, w, 3)).copy()


def hgrad(h, w, left, right, x0=0.0, x1=None):
    x1 = w if x1 is None else x1
    t = np.clip((np.arange(w) + 0.5 - x0) / max(x1 - x0, 1e-9), 0, 1)
    t = t[None, :, None]
    a = np.array(left)[None, None, :]
    b = np.array(right)[None, None, :]
    return np.broadcast_to(a * (1 - t) + b * t, (h, w, 3)).copy()


# ---------------------------------------------------------------- transforms


def rotate(X, Y, cx, cy, deg):
    """Coordinates in a frame rotated by `deg` about (cx, cy): drawing in the returned
    frame makes the shape appear turned clockwise by `deg` on screen."""
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    dx, dy = X - cx, Y - cy
    return cx + c * dx + s * dy, cy - s * dx + c * dy


# ---------------------------------------------------------------- shapes (signed distances)


def sd_circle(X, Y, cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def sd_ellipse(X, Y, cx, cy, rx, ry):
    # Not exact, but monotone and good enough for soft highlights.
    k = np.hypot((X - cx) / rx, (Y - cy) / ry)
    return (k - 1.0) * min(rx, ry)


def sd_round_rect(X, Y, cx, cy, hw, hh, r):
    r = min(r, hw, hh)
    qx = np.abs(X - cx) - (hw - r)
    qy = np.abs(Y - cy) - (hh - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def sd_segment(X, Y, ax, ay, bx, by):
    px, py = X - ax, Y - ay
    vx, vy = bx - ax, by - ay
    ll = vx * vx + vy * vy
    t = np.clip((px * vx + py * vy) / ll, 0, 1) if ll > 0 else 0.0
    return np.hypot(px - vx * t, py - vy * t)


def sd_capsule(X, Y, ax, ay, bx, by, r):
    return sd_segment(X, Y, ax, ay, bx, by) - r


def sd_polyline(X, Y, pts, r):
    d = None
    for (ax, ay), (bx, by) in zip(pts[:-1], pts[1:]):
        s = sd_segment(X, Y, ax, ay, bx, by)
        d = s if d is None else np.minimum(d, s)
    return d - r


def sd_polygon(X, Y, pts):
    """Exact signed distance to a simple polygon (negative inside, even-odd rule)."""
    n = len(pts)
    d = None
    inside = np.zeros(X.shape, dtype=bool)
    for i in range(n):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % n]
        s = sd_segment(X, Y, ax, ay, bx, by)
        d = s if d is None else np.minimum(d, s)
        cond = (ay > Y) != (by > Y)
        with np.errstate(divide="ignore", invalid="ignore"):
            xint = ax + (Y - ay) * (bx - ax) / (by - ay)
        inside ^= cond & (X < xint)
    return np.where(inside, -d, d)


def sd_arc(X, Y, cx, cy, radius, a0, a1, r):
    """Stroke of width 2r along a circular arc from angle a0 to a1 (degrees, clockwise on
    screen from the +x axis), with round caps."""
    steps = max(8, int(abs(a1 - a0) / 4))
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    return sd_polyline(X, Y, pts, r)


def star_points(cx, cy, r_out, r_in, n=5, rot=-90.0):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + 180.0 * i / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def heart_points(cx, cy, size, steps=96):
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * size / 32.0, cy - (y + 2.5) * size / 32.0))
    return pts


def smin(a, b, k):
    """Smooth union, blends shapes over `k` pixels."""
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0, 1)
    return b * (1 - h) + a * h - k * h * (1 - h)
