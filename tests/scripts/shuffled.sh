#!/usr/bin/env bash
# Runs every test program of a build once per seed, each in one process with its tests in the
# order the seed shuffles them into: a test that leans on another's leftovers fails here.
# Usage: shuffled.sh <build folder> <seed>...
set -euo pipefail
build=$1
shift
failed=0
for seed in "$@"; do
    logs=$(mktemp -d)
    pids=()
    programs=()
    for program in "$build"/tests/kb_*_tests; do
        "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$logs/$(basename "$program")" 2>&1 &
        pids+=($!)
        programs+=("$program")
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            name=$(basename "${programs[$i]}")
            grep -E '^\[  FAILED  \]' "$logs/$name" >&2 || tail -n 20 "$logs/$name" >&2
            echo "$name failed with --gtest_shuffle --gtest_random_seed=$seed" >&2
            failed=1
        fi
    done
    rm -rf "$logs"
    [ "$failed" = 0 ] && echo "seed $seed: every test program passed, shuffled"
done
exit $failed
