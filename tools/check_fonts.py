#!/usr/bin/python3
"""Checks that the font subsets can draw every text the game shows.

Reads the generated fonts' character maps (not the generator's intentions) and fails when
  - a face lacks a character it is responsible for (its script's characters of the texts,
    and printable ASCII for the Latin and CJK faces), or
  - a text cannot be drawn in full by the fallback chain of a system language it is shown
    in (texts marked for all languages are checked against every chain).
Exits 1 and lists every missing character with the face or text that needs it.

Usage: check_fonts.py [CONTENT_DIR]    (default: content/ next to this tools/ folder)
"""

import json
import os
import sys
import unicodedata

from fontTools.ttLib import TTFont

import fontset


def describe(ch):
    return "U+%04X %s (%s)" % (ord(ch), ch if ch.isprintable() else "", unicodedata.name(ch, "unnamed"))


def main():
    content = sys.argv[1] if len(sys.argv) > 1 else os.path.join(fontset.ROOT, "content")
    font_dir = os.path.join(content, "fonts")
    texts = fontset.load_texts(content)
    problems = []
    if not texts:
        problems.append("no texts found under %s" % os.path.join(content, "texts"))

    manifest_path = os.path.join(font_dir, "fonts.json")
    try:
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError) as e:
        print("cannot read %s: %s" % (manifest_path, e))
        return 1

    cmaps = {}
    for fid, face in manifest["faces"].items():
        path = os.path.join(font_dir, face["file"])
        try:
            font = TTFont(path)
        except Exception as e:  # a missing or broken file is a finding, not a crash
            problems.append("%s: cannot open %s: %s" % (fid, face["file"], e))
            cmaps[fid] = set()
            continue
        cmaps[fid] = {chr(c) for c in font.getBestCmap()}
        font.close()

    for fid in fontset.FACES:
        if fid not in cmaps:
            problems.append("%s: face missing from fonts.json" % fid)
            continue
        for ch in sorted(fontset.required_chars(fid, texts) - cmaps[fid]):
            problems.append("%s (%s) lacks %s" % (manifest["faces"][fid]["file"], fid, describe(ch)))

    chains = manifest["chains"]
    gaps = {}  # (text, character) -> languages whose chain cannot draw it
    for src, entry, langs, tid, text in texts:
        targets = fontset.every_language(texts) if langs is None else langs
        for lang in targets:
            chain = chains.get(lang, chains["default"])
            covered = set()
            for fid in chain:
                covered |= cmaps.get(fid, set())
            for ch in sorted(fontset.text_chars(text) - covered):
                gaps.setdefault(("%s %s/%s" % (src, entry, tid), ch), []).append(
                    "%s (%s)" % (lang, "+".join(chain)))
    for (where, ch), langs in gaps.items():
        problems.append("%s: %s has no face in %s" % (where, describe(ch), ", ".join(langs)))

    if problems:
        print("font check failed: %d problem(s)" % len(problems))
        for p in problems:
            print("  " + p)
        return 1
    n_chars = len(fontset.shown_chars(texts))
    print("fonts ok: %d texts, %d distinct characters, %d faces" % (len(texts), n_chars, len(cmaps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
