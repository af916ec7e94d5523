#!/usr/bin/env python3
"""Writes a folder to try the cross-promotion by hand: three pictures under storage/promo/ and a
remote configuration that names them (and store pages for the three games).

    python3 tools/make_promo_example.py DIR [--base URL]

Serve DIR on 127.0.0.1 (python3 -m http.server PORT --bind 127.0.0.1 --directory DIR) and start
the game with --remote-config URL/remote-config.json --storage-base URL/storage/. Only the
standard library is used (the pictures are plain PNG written with zlib).
"""

import argparse
import json
import math
import os
import struct
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def poster(top, bottom, accent, shape):
    """A vertical gradient with a row of rounded tiles in the accent colour and one big shape."""

    def pixel(x, y, w, h):
        t = y / (h - 1)
        c = [top[i] * (1 - t) + bottom[i] * t for i in range(3)]
        # Tiles along the lower edge.
        size = h // 5
        gap = size // 4
        ty = h - size - gap
        if ty <= y < ty + size:
            k = x // (size + gap)
            lx = x - k * (size + gap)
            if lx < size and (k % 2 == 0):
                r = size // 5
                dx = max(r - lx, lx - (size - 1 - r), 0)
                dy = max(r - (y - ty), (y - ty) - (size - 1 - r), 0)
                if dx * dx + dy * dy <= r * r:
                    c = [accent[i] * 0.9 + 25 for i in range(3)]
        cx, cy, rad = w * 0.5, h * 0.4, h * 0.28
        d = shape(x - cx, y - cy, rad)
        if d <= 0:
            c = [min(255, accent[i] + 40) for i in range(3)]
        elif d < 3:
            c = [255, 255, 255]
        return bytes(int(max(0, min(255, v))) for v in c)

    return pixel


def circle(dx, dy, r):
    return math.hypot(dx, dy) - r


def diamond(dx, dy, r):
    return (abs(dx) + abs(dy)) - r * 1.2


def square(dx, dy, r):
    return max(abs(dx), abs(dy)) - r * 0.85


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--base", default="https://kelvgames.example/games/",
                    help="where the promoted games' store pages are")
    a = ap.parse_args()
    os.makedirs(os.path.join(a.dir, "storage", "promo"), exist_ok=True)
    pictures = [
        ("first.png", 900, 376, ((40, 70, 160), (20, 30, 90), (250, 190, 60), circle)),
        ("big.png", 900, 578, ((150, 40, 110), (60, 20, 70), (90, 220, 200), diamond)),
        ("second.png", 900, 376, ((30, 130, 80), (10, 60, 40), (250, 120, 80), square)),
    ]
    for name, w, h, (top, bottom, accent, shape) in pictures:
        p = poster(top, bottom, accent, shape)
        png(os.path.join(a.dir, "storage", "promo", name), w, h, lambda x, y: p(x, y, w, h))
    config = {
        "image_small1": "promo/first.png",
        "image_big": "promo/big.png",
        "image_small2": "promo/second.png",
        "imgurl_small1": a.base + "one",
        "imgurl_big": a.base + "two",
        "imgurl_small2": a.base + "three",
        "start_daycheo_popup": 1,
        "end_daycheo_popup": 4,
    }
    with open(os.path.join(a.dir, "remote-config.json"), "w") as f:
        json.dump(config, f, indent=1)
    print("wrote", a.dir)


if __name__ == "__main__":
    main()
