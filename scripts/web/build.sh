#!/usr/bin/env bash
# Builds the browser version into build-web/page (index.html, .js, .wasm, .data, the manifest,
# its icons and the service worker). Everything it makes stays under build-web/, so a second run
# only rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export NODE_PATH=/usr/share/nodejs
"$root/scripts/web/build-deps.sh"
"$root/scripts/web/stage-content.sh"
emcmake cmake -S "$root" -B "$root/build-web/game" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DKB_WERROR="${KB_WERROR:-OFF}" >/dev/null
cmake --build "$root/build-web/game" -j "${KB_JOBS:-8}" --target kelvblocks
mkdir -p "$root/build-web/page"
cp "$root/content/remote-config.json" "$root/build-web/page/"
for f in index.html index.js index.wasm index.data; do
    cp "$root/build-web/game/$f" "$root/build-web/page/$f"
done
# The sounds as a package of their own, which the page loads once its first frame is drawn:
# no sound plays before the game runs, and the first frame need not wait for them.
/usr/bin/python3 /usr/share/emscripten/tools/file_packager.py "$root/build-web/page/sounds.data" \
    --preload "$root/build-web/content/sounds@/content/sounds" \
    --js-output="$root/build-web/page/sounds.js" >/dev/null 2>&1

# The installed page: manifest, icons, and the worker that keeps this build's files for offline
# play under a cache named by their hash (a new build, a new cache).
page="$root/build-web/page"
mkdir -p "$page/icons"
cp "$root/web/manifest.webmanifest" "$page/"
cp "$root"/web/icons/*.png "$page/icons/"
files=(index.html index.js index.wasm index.data sounds.js sounds.data manifest.webmanifest)
for f in "$root"/web/icons/*.png; do files+=("icons/$(basename "$f")"); done
version="$(cd "$page" && cat "${files[@]}" | sha256sum | cut -c1-16)"
list="$(printf '"%s",' "${files[@]}")"
sed -e "s|@VERSION@|$version|" -e "s|@FILES@|[${list%,}]|" "$root/web/sw.js" >"$page/sw.js.part"
mv "$page/sw.js.part" "$page/sw.js"
echo "page built in $root/build-web/page"
