#!/usr/bin/env bash
# Regenerates everything in content/ that a generator makes: sprites, sounds and fonts.
# The outputs are committed, so the game builds without running this; run it after
# changing a generator or a text in content/texts/, then review and commit the results.
#
# Usage: tools/make_content.sh [--check]
#   --check  regenerate into a scratch folder and fail if anything differs from content/
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

# Debian's python3 is the one that sees the Debian packages below, whatever else is on PATH.
PY=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

need=(python3-pil python3-numpy python3-fonttools fonts-noto-core fonts-noto-cjk)
missing=()
for p in "${need[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

generate() {
    local out="$1"
    mkdir -p "$out/sprites" "$out/sounds" "$out/fonts"
    "$PY" "$here/gen_sprites.py" "$out/sprites"
    "$PY" "$here/gen_sounds.py" "$out/sounds"
    "$PY" "$here/subset_fonts.py" "$out"
    "$PY" "$here/check_fonts.py" "$out"
}

if [ "${1:-}" = "--check" ]; then
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    cp -r "$root/content/texts" "$scratch/texts"
    generate "$scratch" >/dev/null
    status=0
    for d in sprites sounds fonts; do
        diff -r -q "$root/content/$d" "$scratch/$d" || status=1
    done
    if [ $status -eq 0 ]; then echo "content is up to date"; else echo "content differs from its generators"; fi
    exit $status
fi

generate "$root/content"
# The page's app icons are drawn from the same tiles.
"$PY" "$here/gen_icons.py" "$root/web/icons"
