#!/usr/bin/env bash
# Fails on an include that points up the layers. There is no exception list: a lower folder that
# needs something from above gets it handed down (a reference, a callback, an event) instead.
#
#   app/harness -> app -> ui -> services -> game -> pieces -> board -> engine
#
# A folder may include itself and the folders after it; engine/sdk/ is part of the engine. Beside
# the engine sit the backends (backends/sdl, backends/headless, backends/web) and the stand-in
# services (local/): each may include the engine and itself, and only the composition roots
# (app/, app/harness/ and app/main.cpp, the program's entry, which may include all of app/) may
# include them. Only backends/sdl/ and app/ include SDL's headers; the composition roots also
# compile with SDL's include path, for the SDL backend's headers.
# With a build folder as second argument it also checks, in its compile_commands.json, that no
# engine or game source is compiled with SDL's include path.
#
# Usage: check_layers.sh SOURCE_ROOT [BUILD_DIR]
set -euo pipefail

root=$(cd "${1:?usage: check_layers.sh SOURCE_ROOT [BUILD_DIR]}" && pwd)
build=${2:-}
layers=(app/harness app ui services game pieces board engine)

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

# The folder a source file belongs to: a layer, a backend (backends/<name>), local, or main.
folder_of() {
    local rel=$1
    case "$rel" in
    app/main.cpp) echo main ;;
    app/harness/*) echo app/harness ;;
    backends/*/*) echo "backends/$(cut -d/ -f2 <<<"$rel")" ;;
    */*) echo "${rel%%/*}" ;;
    *) echo "" ;;
    esac
}

beside_engine() { [[ $1 == backends/* || $1 == local ]]; }
composition_root() { [[ $1 == app || $1 == app/harness || $1 == main ]]; }

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

while IFS= read -r file; do
    rel=${file#"$root/src/"}
    from=$(folder_of "$rel")
    [ -n "$from" ] || continue
    while IFS= read -r hit; do
        lineNo=${hit%%:*}
        text=${hit#*:}
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(SDL[^>]*)\> ]]; then
            if [ "$from" != backends/sdl ] && [ "$from" != app ]; then
                fail "src/$rel:$lineNo: $from/ includes <${BASH_REMATCH[1]}>: only backends/sdl/ and app/ see SDL"
            fi
            continue
        else
            continue
        fi
        to=$(folder_of "$target")
        [ -n "$to" ] || continue
        [ "$from" = "$to" ] && continue
        [ "$from" = main ] && continue
        if beside_engine "$to"; then
            if ! composition_root "$from"; then
                fail "src/$rel:$lineNo: $from/ includes $target: only app/ and app/harness/ pick a backend or a stand-in"
            fi
            continue
        fi
        fromRank=$(rank "$from")
        toRank=$(rank "$to")
        beside_engine "$from" && fromRank=$(rank engine)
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
                    if (rel !~ /^(app|backends\/sdl)\// && cmd ~ /SDL2/) print rel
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
