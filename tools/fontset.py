"""What the fonts must hold: the faces, the characters each one is responsible for, and the
fallback chain a text of a given system language is drawn with.

Shared by the subsetter (subset_fonts.py) and the checker (check_fonts.py), so both read
the same texts from content/texts/*.json and the same rules.
"""

import glob
import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NOTO = "/usr/share/fonts/truetype/noto"
CJK_TTC = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"

ASCII = {chr(c) for c in range(0x20, 0x7F)}

LATIN_RANGES = [(0x0020, 0x024F), (0x0300, 0x036F), (0x0370, 0x03FF), (0x0400, 0x052F),
                (0x1E00, 0x1EFF), (0x2000, 0x206F), (0x20A0, 0x20CF), (0x2100, 0x214F)]
THAI_RANGES = [(0x0E00, 0x0E7F)]
CJK_RANGES = [(0x0020, 0x007E), (0x2000, 0x206F), (0x3000, 0x30FF), (0x3130, 0x318F),
              (0x1100, 0x11FF), (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xAC00, 0xD7AF),
              (0xFF00, 0xFFEF)]

# Face id -> source and output. `ranges` are the characters the face is responsible for;
# `keep_ascii` adds whatever printable ASCII the source has, so that spaces inside a run
# of its script come from the same face (the Thai face has a space and a hyphen but no
# other punctuation, which the Latin face supplies).
FACES = {
    "latin": {"source": NOTO + "/NotoSans-Bold.ttf", "index": None,
              "file": "NotoSans-Bold-sub.ttf", "ranges": LATIN_RANGES, "keep_ascii": True},
    "thai": {"source": NOTO + "/NotoSansThai-Bold.ttf", "index": None,
             "file": "NotoSansThai-Bold-sub.ttf", "ranges": THAI_RANGES, "keep_ascii": True},
    "cjk_jp": {"source": CJK_TTC, "index": 0, "region": "JP",
               "file": "NotoSansCJKjp-Bold-sub.otf", "ranges": CJK_RANGES, "keep_ascii": True},
    "cjk_kr": {"source": CJK_TTC, "index": 1, "region": "KR",
               "file": "NotoSansCJKkr-Bold-sub.otf", "ranges": CJK_RANGES, "keep_ascii": True},
    "cjk_sc": {"source": CJK_TTC, "index": 2, "region": "SC",
               "file": "NotoSansCJKsc-Bold-sub.otf", "ranges": CJK_RANGES, "keep_ascii": True},
    "cjk_tc": {"source": CJK_TTC, "index": 3, "region": "TC",
               "file": "NotoSansCJKtc-Bold-sub.otf", "ranges": CJK_RANGES, "keep_ascii": True},
}

# System language -> faces tried in order for each character. Languages not listed use
# "default".
CHAINS = {
    "default": ["latin", "cjk_sc", "thai"],
    "Thai": ["thai", "latin"],
    "Japanese": ["cjk_jp", "latin"],
    "Korean": ["cjk_kr", "latin"],
    "Chinese": ["cjk_sc", "latin"],
    "ChineseSimplified": ["cjk_sc", "latin"],
    "ChineseTraditional": ["cjk_tc", "latin"],
}

# Languages whose whole texts (Latin letters and punctuation included) are drawn with a
# CJK face first, so every CJK face must hold every character of them.
CJK_LANGS = {"Japanese", "Korean", "Chinese", "ChineseSimplified", "ChineseTraditional"}


# Characters a shaper takes apart before it looks the pieces up in the font: HarfBuzz draws
# Thai SARA AM as NIKHAHIT followed by SARA AA, so a face needs those two as well.
SHAPER_PARTS = {"\u0e33": "\u0e4d\u0e32"}


def text_chars(text):
    """The characters drawing `text` looks up in the fonts."""
    chars = {ch for ch in text if ch >= " "}
    for ch in list(chars):
        chars.update(SHAPER_PARTS.get(ch, ""))
    return chars


def in_ranges(ch, ranges):
    c = ord(ch)
    return any(a <= c <= b for a, b in ranges)


def chain_for(lang):
    return CHAINS.get(lang, CHAINS["default"])


def load_texts(content_dir):
    """Every shown text as (file, entry, system languages or None for all, text id, text)."""
    out = []
    for path in sorted(glob.glob(os.path.join(content_dir, "texts", "*.json"))):
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        every = bool(doc.get("allLanguages"))
        default = doc.get("default")
        for name, entry in doc.get("languages", {}).items():
            langs = list(entry.get("systemLanguages", []))
            if name == default:
                langs.append("default")
            for tid, text in entry.get("texts", {}).items():
                out.append((os.path.basename(path), name, None if every else langs, tid, text))
    return out


def shown_chars(texts):
    chars = set()
    for _, _, _, _, text in texts:
        chars.update(text_chars(text))
    return chars


def required_chars(face_id, texts):
    """Characters the subset of `face_id` must contain."""
    face = FACES[face_id]
    req = {ch for ch in shown_chars(texts) if in_ranges(ch, face["ranges"])}
    if face_id == "latin":
        req |= ASCII
    if face_id.startswith("cjk"):
        req |= ASCII
        for _, _, langs, _, text in texts:
            if langs is not None and CJK_LANGS.intersection(langs):
                req.update(text_chars(text))
    return req


def wanted_chars(face_id, texts, source_cmap):
    """Characters to put into the subset: the face's share of ASCII and of the texts."""
    face = FACES[face_id]
    pool = ASCII | shown_chars(texts)
    want = {ch for ch in pool if in_ranges(ch, face["ranges"])}
    if face["keep_ascii"]:
        want |= ASCII
    want |= required_chars(face_id, texts)
    return {ch for ch in want if ord(ch) in source_cmap}


def every_language(texts):
    langs = set(CHAINS)
    for _, _, ls, _, _ in texts:
        if ls:
            langs.update(ls)
    return sorted(langs)
