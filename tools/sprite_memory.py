#!/usr/bin/python3
"""What the sprites take as RGBA textures: width x height x 4 bytes each, read from the PNG
headers (no decoding). Largest first, then the total in MB (10^6 bytes).

Usage: sprite_memory.py [SPRITES_DIR]     (default: content/sprites next to this tools/ folder)
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "content", "sprites")
    rows = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".png"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
            sys.exit("not a PNG: " + name)
        w, h = struct.unpack(">II", head[16:24])
        rows.append((w * h * 4, name, w, h))
    for size, name, w, h in sorted(rows, reverse=True):
        print("%9d  %-22s %5d x %d" % (size, name, w, h))
    print("total %.2f MB in %d sprites" % (sum(r[0] for r in rows) / 1e6, len(rows)))


if __name__ == "__main__":
    main()
