#!/usr/bin/env bash
# Builds the browser version into build-web/page (index.html, .js, .wasm, .data). Everything it
# makes stays under build-web/, so a second run only rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export NODE_PATH=/usr/share/nodejs
"$root/scripts/web/build-deps.sh"
"$root/scripts/web/stage-content.sh"
emcmake cmake -S "$root" -B "$root/build-web/game" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$root/build-web/game" -j "${KB_JOBS:-8}" --target kelvblocks
mkdir -p "$root/build-web/page"
cp "$root/content/remote-config.json" "$root/build-web/page/"
for f in index.html index.js index.wasm index.data; do
    cp "$root/build-web/game/$f" "$root/build-web/page/$f"
done
echo "page built in $root/build-web/page"
