#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Arguments go to the program.
# ./run.sh --server [options] builds and starts the studio's server (kelvblocks-server --help).
# ./run.sh --web builds the browser version and serves it on 127.0.0.1 (KB_WEB_PORT, 8080);
# ./run.sh --web --host ADDRESS serves it on that interface instead (a phone on the same network
# can open it; so can anyone else who reaches the address).
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--web" ]; then
    # The browser version: built under build-web/ and served on this machine only, unless
    # --host names another address.
    host=127.0.0.1
    if [ "${2:-}" = "--host" ]; then
        [ -n "${3:-}" ] || { echo "usage: ./run.sh --web [--host ADDRESS]" >&2; exit 2; }
        host="$3"
    fi
    KB_WITH_WEB=1 ./scripts/deps.sh
    ./scripts/web/build.sh
    (cd tests/web && npm ci --no-audit --no-fund --silent)
    exec node tests/web/serve.mjs build-web/page "${KB_WEB_PORT:-8080}" "$host"
fi
./scripts/deps.sh
# `--server URL` is the game's own option (play against that server); `--server` alone starts one.
if [ "${1:-}" = "--server" ] && [[ "${2:-}" != http://* && "${2:-}" != https://* ]]; then
    shift
    KB_WITH_DASHBOARD=1 ./scripts/deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)" --target kelvblocks-server kb_dashboard
    exec ./build/kelvblocks-server "$@"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kelvblocks
exec ./build/kelvblocks "$@"
