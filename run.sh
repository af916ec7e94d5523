#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kelvblocks
exec ./build/kelvblocks "$@"
