#!/usr/bin/env bash
# Pictures of the rating popup for docs/playing.md, one per language given (default: the six
# docs/playing.md shows), from scripted sessions: a saved game one drop from its end with the rating due.
# Usage: tools/rate_screenshots.sh [OUT_DIR [LANGUAGE ...]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$here/../build/kelvblocks"
out="${1:-$here/../docs/screenshots}"
shift || true
langs=("$@")
[ ${#langs[@]} -gt 0 ] || langs=(Japanese Thai ChineseTraditional Korean Russian Vietnamese)
data="$(python3 - <<'PY'
import json
grid = [{"color": i % 7 + 1, "isFilled": (i // 10 + i % 10) % 2, "isLocked": 0} for i in range(100)]
pieces = [{"blockColor": 1, "blockType": t, "active": 1, "dead": 0, "Id": i}
          for i, t in enumerate((10, 8, 8))]  # a single cell and two 3 x 3 pieces
print(json.dumps({"isRated": False, "tutStep": 10, "bestScore": 120, "score": 57,
                  "replayCount": 5, "replayNumber": 5, "gridInfos": grid, "blockInfo": pieces},
                 separators=(",", ":")))
PY
)"
mkdir -p "$out"
for lang in "${langs[@]}"; do
    dir="$(mktemp -d)"
    slug="$(echo "$lang" | tr 'A-Z' 'a-z')"
    printf '%s\n' "kv set tutorial int 1" "kv set data string $data" "until scene Gameplay" \
        "wait 0.5" "drag 0 0 0" "until popups.rate true 10" "wait 1.1" \
        "screenshot $out/rate-$slug.png" |
        "$program" --headless --script - --data-dir "$dir" --seed 5 --lang "$lang" >/dev/null
    rm -rf "$dir"
    echo "$out/rate-$slug.png"
done
