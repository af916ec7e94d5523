#!/usr/bin/python3
"""Review aids for the art: a contact sheet of every sprite and a mock game screen.

Usage: preview.py [SPRITES_DIR] [OUT_DIR]   (defaults: content/sprites, /tmp)
Writes OUT_DIR/contact.png, OUT_DIR/mock.png and OUT_DIR/texts.png (every text drawn with
the font subsets through its language's fallback chain). Not part of the build.
"""

import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"


def contact(src, path):
    names = sorted(n for n in os.listdir(src) if n.endswith(".png"))
    cell, label_h, cols = 260, 26, 7
    rows = (len(names) + cols - 1) // cols
    sheet = Image.new("RGBA", (cols * cell, rows * (cell + label_h)), (38, 42, 74, 255))
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(FONT, 15)
    for i, n in enumerate(names):
        im = Image.open(os.path.join(src, n)).convert("RGBA")
        w, h = im.size
        k = min((cell - 16) / w, (cell - 16) / h, 2.0)
        im2 = im.resize((max(1, int(w * k)), max(1, int(h * k))), Image.LANCZOS)
        x = (i % cols) * cell
        y = (i // cols) * (cell + label_h)
        # Checker behind each sprite so transparency is visible.
        for cy in range(0, cell, 16):
            for cx in range(0, cell, 16):
                if (cx // 16 + cy // 16) % 2 == 0:
                    draw.rectangle([x + cx, y + cy, x + cx + 15, y + cy + 15], fill=(46, 50, 86, 255))
        sheet.alpha_composite(im2, (x + (cell - im2.width) // 2, y + (cell - im2.height) // 2))
        draw.text((x + 6, y + cell + 2), "%s %dx%d" % (n, w, h), font=font, fill=(220, 224, 255, 255))
    sheet.convert("RGB").save(path)


def mock(src, path):
    """A game screen laid out roughly like the real one, to judge the art together."""
    W, H = 540, 960
    img = Image.open(os.path.join(src, "background.png")).convert("RGBA").resize((W, H), Image.BICUBIC)

    def put(name, x, y, w, h=None):
        im = Image.open(os.path.join(src, name)).convert("RGBA")
        if h is None:
            h = int(im.height * w / im.width)
        img.alpha_composite(im.resize((w, h), Image.LANCZOS), (int(x), int(y)))

    put("topbar.png", 0, 0, W)
    put("btn_pause.png", 14, 14, 60)
    put("crown.png", 200, 14, 34)
    put("btn_home.png", W - 74, 14, 60)
    board = 500
    bx, by = (W - board) // 2, 170
    put("board.png", bx, by, board)
    sq = board / 10
    rnd = random.Random(7)
    for gx in range(10):
        for gy in range(10):
            if rnd.random() < 0.45:
                put("cell%d.png" % rnd.randrange(8), bx + gx * sq, by + gy * sq, int(sq))
    put("highlight.png", bx + 2 * sq, by + 9 * sq, int(sq))
    put("subcell.png", bx + 9 * sq, by + 0 * sq, int(sq))
    for i, col in enumerate([3, 6, 2]):
        for k in range(3):
            put("cell%d.png" % col, 60 + i * 160 + k * 30, 760, 30)
    put("hand.png", 230, 690, 64)
    for i, d in enumerate("360"):
        put("digit%s.png" % d, 220 + i * 34, 120, 36)
    put("btn_skip.png", W - 150, 880, 120)
    img.convert("RGB").save(path)


def texts_sheet(content, path):
    """Every text drawn with the subset fonts through its language's fallback chain."""
    import json
    from fontTools.ttLib import TTFont
    import fontset
    fdir = os.path.join(content, "fonts")
    manifest = json.load(open(os.path.join(fdir, "fonts.json"), encoding="utf-8"))
    faces, cmaps = {}, {}
    for fid, face in manifest["faces"].items():
        fp = os.path.join(fdir, face["file"])
        faces[fid] = ImageFont.truetype(fp, 30, layout_engine=ImageFont.Layout.RAQM)
        cmaps[fid] = set(TTFont(fp).getBestCmap())
    lines = []
    for src, entry, langs, tid, text in fontset.load_texts(content):
        lang = (langs or ["default"])[0]
        lines.append((lang, tid, text, manifest["chains"].get(lang, manifest["chains"]["default"])))
    img = Image.new("RGB", (1500, 44 * len(lines) + 20), (30, 34, 72))
    draw = ImageDraw.Draw(img)
    label = ImageFont.truetype(FONT, 16)
    for i, (lang, tid, text, chain) in enumerate(lines):
        y = 10 + 44 * i
        draw.text((10, y + 10), "%s/%s" % (lang, tid), font=label, fill=(150, 160, 220))
        x = 300
        # Split into runs of the first face in the chain that has each character.
        runs = []
        for ch in text:
            fid = next((f for f in chain if ord(ch) in cmaps[f]), chain[0])
            if runs and runs[-1][0] == fid:
                runs[-1][1] += ch
            else:
                runs.append([fid, ch])
        for fid, run in runs:
            draw.text((x, y), run, font=faces[fid], fill=(255, 255, 255))
            x += draw.textlength(run, font=faces[fid])
    img.save(path)


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "content", "sprites")
    out = sys.argv[2] if len(sys.argv) > 2 else "/tmp"
    contact(src, os.path.join(out, "contact.png"))
    mock(src, os.path.join(out, "mock.png"))
    texts_sheet(os.path.dirname(src), os.path.join(out, "texts.png"))
    print("wrote contact.png, mock.png and texts.png to", out)


if __name__ == "__main__":
    main()
