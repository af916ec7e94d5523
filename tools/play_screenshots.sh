#!/usr/bin/env bash
# Pictures of moments of play for docs/playing.md, from scripted sessions on saved games made here:
# a four-line clear's praise above its points, the end of a game ("No more space" as the board
# fades, then the panel of a new best), and the tutorial's hints.
# Usage: tools/play_screenshots.sh [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$here/../build/kelvblocks"
out="${1:-$here/../docs/screenshots}"
mkdir -p "$out"

# A saved game: rows FIRST..FIRST+3 full but for column 0, a column of four in the tray.
record() {
    python3 - "$@" <<'PY'
import json, sys
kind = sys.argv[1]
grid = []
for i in range(100):
    x, y = i % 10, i // 10
    if kind == "clear":
        filled = 3 <= y <= 6 and x >= 1
    else:  # "end": no room for a 3 x 3 anywhere
        filled = x % 3 == 1 or y % 3 == 1
    grid.append({"color": (x + y) % 7 + 1, "isFilled": int(filled), "isLocked": 0})
if kind == "clear":
    pieces = [{"blockColor": 3, "blockType": 13, "active": 1, "dead": 0, "Id": 0},
              {"blockColor": 1, "blockType": 10, "active": 1, "dead": 0, "Id": 1},
              {"blockColor": 5, "blockType": 9, "active": 1, "dead": 0, "Id": 2}]
    best, score = 300, 120
else:
    pieces = [{"blockColor": 2, "blockType": 10, "active": 1, "dead": 0, "Id": 0},
              {"blockColor": 4, "blockType": 8, "active": 1, "dead": 0, "Id": 1},
              {"blockColor": 6, "blockType": 8, "active": 1, "dead": 0, "Id": 2}]
    best, score = 150, 160
print(json.dumps({"isRated": True, "tutStep": 10, "bestScore": best, "score": score,
                  "replayCount": 0, "replayNumber": 0, "gridInfos": grid, "blockInfo": pieces},
                 separators=(",", ":")))
PY
}

session() {
    local dir
    dir="$(mktemp -d)"
    "$program" --headless --script - --data-dir "$dir" --seed 5 >/dev/null 2>&1
    rm -rf "$dir"
}

printf '%s\n' "kv set tutorial int 1" "kv set bestscore int 300" \
    "kv set data string $(record clear)" "until scene Gameplay" "wait 1.2" "drag 0 0 4" \
    "wait 0.25" "screenshot $out/praise-above-points.png" | session
echo "$out/praise-above-points.png"

# The end of a game with a new best: the line as the board fades, then the panel.
printf '%s\n' "kv set tutorial int 1" "kv set bestscore int 150" \
    "kv set data string $(record end)" "until scene Gameplay" "wait 1.2" "drag 0 0 0" \
    "wait 1.2" "screenshot $out/no-more-space.png" "until popups.gameover true 15" "wait 2" \
    "screenshot $out/gameover-new-best.png" | session
echo "$out/no-more-space.png"
echo "$out/gameover-new-best.png"

# The tutorial: the first step's hint, and the word at its end.
printf '%s\n' "until scene Gameplay" "wait 1" "screenshot $out/tutorial-hint.png" \
    "drag 1 3 3" "wait 1.5" "drag 1 4 4" "wait 1.5" "drag 0 1 4" "wait 1" "drag 2 7 4" "wait 1" "drag 1 4 4" "wait 0.9" \
    "screenshot $out/tutorial-done.png" | session
echo "$out/tutorial-hint.png"
echo "$out/tutorial-done.png"
