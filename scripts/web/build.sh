#!/usr/bin/env bash
# Builds the browser version into build-web/page (index.html, .js, .wasm, .data, the manifest,
# its icons and the service worker). Everything it makes stays under build-web/, so a second run
# only rebuilds what changed.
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
# The installed page: manifest, icons, and the worker that keeps this build's files for offline
# play under a cache named by their hash (a new build, a new cache).
page="$root/build-web/page"
mkdir -p "$page/icons"
cp "$root/web/manifest.webmanifest" "$page/"
cp "$root"/web/icons/*.png "$page/icons/"
files=(index.html index.js index.wasm index.data manifest.webmanifest)
for f in "$root"/web/icons/*.png; do files+=("icons/$(basename "$f")"); done
version="$(cd "$page" && cat "${files[@]}" | sha256sum | cut -c1-16)"
list="$(printf '"%s",' "${files[@]}")"
sed -e "s|@VERSION@|$version|" -e "s|@FILES@|[${list%,}]|" "$root/web/sw.js" >"$page/sw.js.part"
mv "$page/sw.js.part" "$page/sw.js"
echo "page built in $root/build-web/page"
