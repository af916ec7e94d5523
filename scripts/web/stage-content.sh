#!/usr/bin/env bash
# The page's content, in build-web/content: the game's content folder with its longer sounds as
# Ogg Vorbis (quality 6, mono as made, every sample kept: a loop still joins), a tenth of their
# WAV size. The short cues stay WAV, where Vorbis would save little and blur their attack. The
# desktop keeps every sound as WAV. Files keep their times, so an unchanged folder relinks
# nothing; each sound is encoded again only when its WAV changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
src="$root/content"
out="$root/build-web/content"
cache="$root/build-web/ogg"
min_bytes=40000
mkdir -p "$out" "$cache"
# Files the content folder no longer has leave the staged one too.
(cd "$out" && find . -type f) | while read -r f; do
    case "$f" in
    ./sounds/*.ogg) [ -f "$src/${f%.ogg}.wav" ] || rm -f "$out/$f" ;;
    *) [ -f "$src/$f" ] || rm -f "$out/$f" ;;
    esac
done
(cd "$src" && find . -type d) | while read -r d; do mkdir -p "$out/$d"; done
(cd "$src" && find . -type f) | while read -r f; do
    if [[ "$f" == ./sounds/*.wav ]] && [ "$(stat -c %s "$src/$f")" -ge "$min_bytes" ]; then
        name="$(basename "$f" .wav)"
        sum="$(sha256sum "$src/$f" | cut -c1-16)"
        if [ ! -f "$cache/$name-$sum.ogg" ]; then
            oggenc -Q -q 6 --serial 1 -o "$cache/$name-$sum.ogg.part" "$src/$f"
            mv "$cache/$name-$sum.ogg.part" "$cache/$name-$sum.ogg"
        fi
        rm -f "$out/$f"
        cmp -s "$cache/$name-$sum.ogg" "$out/sounds/$name.ogg" ||
            cp -p "$cache/$name-$sum.ogg" "$out/sounds/$name.ogg"
    else
        [[ "$f" == ./sounds/*.wav ]] && rm -f "$out/${f%.wav}.ogg" # a sound now short enough
        cmp -s "$src/$f" "$out/$f" || cp -p "$src/$f" "$out/$f"
    fi
done
