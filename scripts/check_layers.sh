#!/usr/bin/env bash
# Fails on an include that points up the layers:
#   app -> ui -> services -> game -> pieces -> board -> platform.
# There are no exceptions: a lower folder learns of what happens above it through the events it
# raises, never by including an upper header.
# A folder may include itself and the folders after it. The backends (platform/sdl,
# platform/headless, platform/local, platform/web) may be included only by app/ and by the backend itself; the
# engine layer and the game see none of them, nor SDL's headers.
# With a build folder as second argument it also checks, in its compile_commands.json, that no
# engine or game source is compiled with SDL's include path.
#
# Usage: check_layers.sh SOURCE_ROOT [BUILD_DIR]
set -euo pipefail

root=${1:?usage: check_layers.sh SOURCE_ROOT [BUILD_DIR]}
# The build's commands name files by their absolute paths.
root=$(cd "$root" && pwd)
build=${2:-}
layers=(app ui services game pieces board platform)

rank() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

# The folder a source file belongs to: a layer, or platform/<backend>.
folder_of() {
    local rel=$1
    case "$rel" in
    platform/sdl/* | platform/headless/* | platform/local/* | platform/web/*) echo "${rel%%/*}/$(cut -d/ -f2 <<<"$rel")" ;;
    */*) echo "${rel%%/*}" ;;
    *) echo "" ;;
    esac
}

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

while IFS= read -r file; do
    rel=${file#"$root/src/"}
    from=$(folder_of "$rel")
    [ -n "$from" ] || continue
    fromLayer=${from%%/*}
    while IFS= read -r hit; do
        lineNo=${hit%%:*}
        text=${hit#*:}
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(SDL[^>]*)\> ]]; then
            if [ "$from" != platform/sdl ] && [ "$from" != app ]; then
                fail "src/$rel:$lineNo: $from/ includes <${BASH_REMATCH[1]}>: only platform/sdl/ and app/ see SDL"
            fi
            continue
        else
            continue
        fi
        to=$(folder_of "$target")
        [ -n "$to" ] || continue
        toLayer=${to%%/*}
        if [ "$to" != "$toLayer" ]; then # a backend
            if [ "$from" != app ] && [ "$from" != "$to" ]; then
                fail "src/$rel:$lineNo: $from/ includes $target: only app/ picks a backend"
            fi
            continue
        fi
        fromRank=$(rank "$fromLayer")
        toRank=$(rank "$toLayer")
        if [ "$fromRank" -lt 0 ] || [ "$toRank" -lt 0 ]; then
            fail "src/$rel:$lineNo: $target: folder not in the layers (${layers[*]})"
        elif [ "$toRank" -lt "$fromRank" ]; then
            fail "src/$rel:$lineNo: $from/ includes $target, which is above it (${layers[*]})"
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ -n "$build" ]; then
    commands="$build/compile_commands.json"
    if [ ! -f "$commands" ]; then
        fail "$commands: missing (the build exports compile commands)"
    else
        # CMake writes each entry's "command" line before its "file" line.
        while IFS= read -r bad; do
            fail "$bad: compiled with SDL's include path"
        done < <(awk -v src="$root/src/" '
            /"command":/ { cmd = $0 }
            /"file":/ {
                f = $0
                sub(/^[^:]*: *"/, "", f); sub(/".*$/, "", f)
                if (index(f, src) == 1) {
                    rel = substr(f, length(src) + 1)
                    if (rel !~ /^(app|platform\/sdl)\// && cmd ~ /SDL2/) print rel
                }
            }' "$commands")
        grep -q "\"file\": \"$root/src/game/" "$commands" ||
            fail "$commands: lists no game source; is it this tree's build?"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) against the layers"
    exit 1
fi
echo "layers hold: every include points down"
