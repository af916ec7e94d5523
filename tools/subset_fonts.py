#!/usr/bin/python3
"""Subsets Debian's Noto fonts to the glyphs the game shows, into content/fonts/.

The glyph set is printable ASCII plus every character of content/texts/*.json; adding a
text there and rerunning regenerates the fonts. The layout features that shapers apply by
default are kept, so Thai still shapes (marks stack and shift) and kerning survives. The four CJK faces come
out of one collection file, which holds JP, KR, SC and TC (then HK and the mono faces)
in that order; the order is verified, not assumed.

Also writes content/fonts/fonts.json (faces and per-language fallback chains),
LICENSE-OFL.txt and README.md.

Usage: subset_fonts.py [CONTENT_DIR]    (default: content/ next to this tools/ folder)
"""

import json
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

import fontset

CORE_COPYRIGHT = "/usr/share/doc/fonts-noto-core/copyright"
CJK_COPYRIGHT = "/usr/share/doc/fonts-noto-cjk/copyright"


def open_face(face):
    if face["index"] is None:
        return TTFont(face["source"], recalcTimestamp=False)
    coll = TTCollection(face["source"])
    name = coll.fonts[face["index"]]["name"].getDebugName(4)
    if ("CJK " + face["region"]) not in name:
        raise SystemExit("%s face %d is %r, expected CJK %s" % (face["source"], face["index"], name, face["region"]))
    return TTFont(face["source"], fontNumber=face["index"], recalcTimestamp=False)


def subset_face(face_id, texts, out_dir):
    face = fontset.FACES[face_id]
    font = open_face(face)
    cmap = font.getBestCmap()
    chars = fontset.wanted_chars(face_id, texts, cmap)
    opts = subset.Options()
    # fontTools' default feature list is what shaping engines apply on their own (ccmp,
    # mark, mkmk, kern, liga, locl, vert, ...): enough for Thai, without pulling in every
    # stylistic alternate.
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.notdef_outline = True
    opts.glyph_names = False
    opts.recalc_timestamp = False
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=sorted(ord(c) for c in chars))
    sub.subset(font)
    path = os.path.join(out_dir, face["file"])
    font.save(path)
    info = {
        "file": face["file"],
        "source": face["source"] + ("" if face["index"] is None else " (face %d)" % face["index"]),
        "fullName": font["name"].getDebugName(4),
        "copyright": font["name"].getDebugName(0),
        "characters": len(chars),
        "glyphs": len(font.getGlyphOrder()),
        "gsubFeatures": sorted({r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord}) if "GSUB" in font else [],
        "gposFeatures": sorted({r.FeatureTag for r in font["GPOS"].table.FeatureList.FeatureRecord}) if "GPOS" in font else [],
    }
    font.close()
    return info


def debian_paragraph(path, header):
    """The body of a 'License: X' paragraph of a Debian copyright file, unfolded."""
    lines = open(path, encoding="utf-8").read().split("\n")
    # The header also appears inside a Files stanza without a body; take the stand-alone one.
    start = next(i for i, ln in enumerate(lines[:-1]) if ln == header and lines[i + 1].startswith(" ")) + 1
    body = []
    for ln in lines[start:]:
        if not ln.startswith(" "):
            break
        ln = ln[1:]
        body.append("" if ln == "." else ln)
    return "\n".join(body).rstrip() + "\n"


def debian_copyrights(path):
    """Copyright lines of the 'Files: *' stanza (the field and its continuation lines)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = lines.index("Files: *") + 1
    while not lines[i].startswith("Copyright:"):
        i += 1
    out = [lines[i][len("Copyright:"):].strip()]
    i += 1
    while lines[i].startswith(" "):
        out.append(lines[i].strip())
        i += 1
    return [ln for ln in out if ln]


def write_license(out_dir, infos):
    ofl = debian_paragraph(CJK_COPYRIGHT, "License: SIL-1.1")
    parts = ["The fonts in this folder are subsets of the Noto fonts shipped by Debian",
             "(packages fonts-noto-core and fonts-noto-cjk), and are distributed under the",
             "SIL Open Font License 1.1, reproduced below.", "",
             "Copyright notices:"]
    notices = []
    for n in debian_copyrights(CORE_COPYRIGHT) + debian_copyrights(CJK_COPYRIGHT):
        notices.append("  " + n + " (Noto)")
    for info in infos:
        notices.append("  %s: %s" % (info["file"], info["copyright"]))
    parts += notices + ["", ofl]
    with open(os.path.join(out_dir, "LICENSE-OFL.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(parts))


def write_manifest(out_dir, infos):
    faces = {}
    for fid, info in zip(fontset.FACES, infos):
        faces[fid] = {"file": info["file"], "source": info["source"], "name": info["fullName"]}
    doc = {
        "about": "Font faces and, per system language, the order in which they are tried for "
                 "each character; languages not listed use the default chain.",
        "faces": faces,
        "chains": fontset.CHAINS,
    }
    with open(os.path.join(out_dir, "fonts.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)
        f.write("\n")


def write_readme(out_dir, infos):
    rows = ["| File | Source | Characters | Glyphs | Layout features kept |", "|---|---|---|---|---|"]
    for info in infos:
        feats = ", ".join(info["gsubFeatures"] + info["gposFeatures"]) or "none"
        rows.append("| `%s` | `%s` — %s | %d | %d | %s |" % (
            info["file"], info["source"], info["fullName"], info["characters"], info["glyphs"], feats))
    text = """# Fonts

Subsets of Debian's Noto fonts holding only the glyphs the game shows: printable ASCII and
every character of the texts in `content/texts/*.json`. Licence: SIL Open Font License 1.1,
see `LICENSE-OFL.txt`.

{rows}

`fonts.json` names the faces and gives, per system language, the order in which faces are
tried for each character (a per-glyph fallback chain). The Thai face has no ASCII
punctuation besides the space and the hyphen, so "?" and "!" in Thai texts come from the
Latin face; Japanese, Korean and Chinese texts are drawn with their regional CJK face first,
which holds their Latin letters and punctuation too. The CJK faces are the first four faces
of `NotoSansCJK-Bold.ttc` (JP, KR, SC, TC, checked by name when subsetting). Layout tables
(GSUB/GPOS) keep the features that shapers apply by default (for Thai: ccmp, mark, mkmk,
kern), so Thai needs a shaping text renderer for its marks to sit right.

## Regenerate

    tools/make_content.sh              # everything, installs missing Debian packages first
    /usr/bin/python3 tools/subset_fonts.py && /usr/bin/python3 tools/check_fonts.py

`tools/check_fonts.py` exits non-zero and lists the missing characters when a text uses a
character that the fonts lack (for instance after a text was added without regenerating).
""".format(rows="\n".join(rows))
    with open(os.path.join(out_dir, "README.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    content = sys.argv[1] if len(sys.argv) > 1 else os.path.join(fontset.ROOT, "content")
    out_dir = os.path.join(content, "fonts")
    os.makedirs(out_dir, exist_ok=True)
    texts = fontset.load_texts(content)
    if not texts:
        raise SystemExit("no texts found under %s/texts" % content)
    infos = [subset_face(fid, texts, out_dir) for fid in fontset.FACES]
    write_manifest(out_dir, infos)
    write_license(out_dir, infos)
    write_readme(out_dir, infos)
    for info in infos:
        print("%-28s %5d chars %5d glyphs %8d bytes" % (
            info["file"], info["characters"], info["glyphs"], os.path.getsize(os.path.join(out_dir, info["file"]))))


if __name__ == "__main__":
    main()
