#!/usr/bin/env bash
# The layer check against small trees: each case writes a few sources, runs the check, and
# compares its verdict (and, on failure, the line it names).
set -euo pipefail

check=${1:?usage: check_layers_test.sh PATH/TO/check_layers.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# tree NAME: an empty source tree.
tree() {
    rm -rf "${work:?}/$1"
    mkdir -p "$work/$1/docs"
    for d in app/harness app ui services game pieces board engine engine/sdk local backends/sdl \
        backends/headless; do
        mkdir -p "$work/$1/src/$d"
    done
    echo "$work/$1"
}
put() { # put ROOT PATH LINES...
    local root=$1 path=$2
    shift 2
    printf '%s\n' "$@" >"$root/src/$path"
}

# [withBuild=1] expect NAME ROOT pass|fail [TEXT the output must contain]
# With withBuild set the check also reads ROOT/build/compile_commands.json.
expect() {
    local name=$1 root=$2 want=$3 text=${4:-} out rc=0
    out=$(bash "$check" "$root" ${withBuild:+"$root/build"} 2>&1) || rc=$?
    local got=pass
    [ "$rc" -eq 0 ] || got=fail
    if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
        echo "FAIL $name: wanted $want${text:+ with \"$text\"}, got $got:"
        sed 's/^/    /' <<<"$out"
        failed=1
    else
        echo "ok   $name"
    fi
}

r=$(tree clean)
put "$r" engine/Node.h '#pragma once' '#include "engine/sdk/AdNetworks.h"'
put "$r" engine/sdk/AdNetworks.h '#pragma once'
put "$r" board/Cell.h '#pragma once' '#include "engine/Node.h"' '#include <vector>'
put "$r" game/GameManager.cpp '#include "board/Cell.h"' '#include "engine/Node.h"'
put "$r" ui/TopBar.cpp '#include "game/GameManager.h"' '#include "board/Cell.h"'
put "$r" app/App.cpp '#include "ui/TopBar.h"' '#include "backends/sdl/SdlBackend.h"' \
    '#include "local/LocalAds.h"' '#include <SDL.h>'
put "$r" app/harness/Session.cpp '#include "app/App.h"' '#include "backends/headless/Headless.h"'
put "$r" app/main.cpp '#include "app/harness/Session.h"' '#include "app/App.h"'
put "$r" backends/sdl/SdlBackend.cpp '#include "engine/Node.h"' '#include <SDL.h>'
put "$r" local/LocalAds.cpp '#include "local/LocalAds.h"' '#include "engine/sdk/AdNetworks.h"'
expect "downward includes and the composition roots picking backends" "$r" pass

r=$(tree upward)
put "$r" board/GridController.cpp '#include "engine/Node.h"' '  #  include "game/GameManager.h"'
expect "board including game" "$r" fail "src/board/GridController.cpp:2: board/ includes game/GameManager.h"

r=$(tree cycle)
put "$r" game/GameManager.cpp '#include "ui/TopBar.h"'
put "$r" ui/TopBar.cpp '#include "game/GameManager.h"'
expect "game including ui (the ui side alone is allowed)" "$r" fail "src/game/GameManager.cpp:1: game/ includes ui/TopBar.h"

r=$(tree app-harness)
put "$r" app/BrowserApp.cpp '#include "app/harness/ScriptSession.h"'
expect "app including the harness above it" "$r" fail "app/ includes app/harness/ScriptSession.h, which is above it"

r=$(tree backend)
put "$r" game/GameManager.cpp '#include "backends/headless/HeadlessBackend.h"'
expect "game including a backend" "$r" fail "game/ includes backends/headless/HeadlessBackend.h: only app/ and app/harness/ pick"

r=$(tree stand-in)
put "$r" services/Ads.cpp '#include "local/LocalAds.h"'
expect "services including a stand-in service" "$r" fail "services/ includes local/LocalAds.h: only app/ and app/harness/ pick"

r=$(tree engine-backend)
put "$r" engine/World.cpp '#include "backends/sdl/Renderer.h"'
expect "engine layer including a backend" "$r" fail "engine/ includes backends/sdl/Renderer.h"

r=$(tree backend-game)
put "$r" backends/sdl/Renderer.cpp '#include "board/Cell.h"'
expect "a backend including the game" "$r" fail "backends/sdl/ includes board/Cell.h, which is above it"

r=$(tree backend-backend)
put "$r" local/CurlHttp.cpp '#include "backends/sdl/Renderer.h"'
expect "a stand-in including a backend" "$r" fail "local/ includes backends/sdl/Renderer.h"

r=$(tree sdl-header)
put "$r" ui/SoundManager.cpp '#include <SDL_mixer.h>'
expect "ui including SDL's header" "$r" fail "ui/ includes <SDL_mixer.h>"

r=$(tree unknown)
put "$r" board/Cell.cpp '#include "tools/Thing.h"'
expect "a folder outside the layers" "$r" fail "tools/Thing.h: folder not in the layers"

r=$(tree no-exceptions)
put "$r" board/Grid.cpp '#include "game/GameState.h"'
echo '- `board/` may include `game/GameState.h`: the shared state.' >"$r/docs/architecture.md"
expect "a document naming an exception allows nothing" "$r" fail "board/ includes game/GameState.h"

# compile_commands.json as CMake writes it: an entry's command line, then its file line.
commands() { # commands ROOT FLAGS-OF-THE-GAME-SOURCE
    mkdir -p "$1/build"
    cat >"$1/build/compile_commands.json" <<JSON
[
{
  "directory": "$1/build",
  "command": "/usr/bin/c++ -I$1/src -isystem /usr/include/SDL2 -o a.o -c $1/src/backends/sdl/SdlBackend.cpp",
  "file": "$1/src/backends/sdl/SdlBackend.cpp",
  "output": "a.o"
},
{
  "directory": "$1/build",
  "command": "/usr/bin/c++ -I$1/src -isystem /usr/include/SDL2 -o c.o -c $1/src/app/harness/ScriptSession.cpp",
  "file": "$1/src/app/harness/ScriptSession.cpp",
  "output": "c.o"
},
{
  "directory": "$1/build",
  "command": "/usr/bin/c++ -I$1/src $2 -o b.o -c $1/src/game/GameManager.cpp",
  "file": "$1/src/game/GameManager.cpp",
  "output": "b.o"
}
]
JSON
}
r=$(tree flags)
commands "$r" "-DNDEBUG"
withBuild=1 expect "only the backend and the composition roots compiled with SDL's include path" "$r" pass
commands "$r" "-isystem /usr/include/SDL2 -D_REENTRANT"
withBuild=1 expect "a game source compiled with SDL's include path" "$r" fail \
    "game/GameManager.cpp: compiled with SDL's include path"

exit "$failed"
