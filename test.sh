#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite three times:
# a normal build, a Release build, then an AddressSanitizer + UndefinedBehaviorSanitizer build.
# On the way it compiles the game with clang and libc++ (the browser's pair), and builds the
# browser version and plays it in Chromium (screenshots in build-web/test-artefacts).
set -euo pipefail
cd "$(dirname "$0")"
KB_WITH_CLANG=1 KB_WITH_WEB=1 KB_WITH_DASHBOARD=1 ./scripts/deps.sh

jobs=${KB_JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1
# Warnings are errors in every build this script makes (a user's build only warns);
# scripts/web/build.sh reads the same variable.
export KB_WERROR=ON

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKB_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --timeout 300

echo "== every test program in one process, its tests shuffled"
# ctest runs each test in a process of its own; here no test may lean on what another left.
# shellcheck disable=SC2086
bash tests/scripts/shuffled.sh build ${KB_SHUFFLE_SEEDS:-1 2 3}

echo "== Release build of every target, and its tests (NDEBUG and -O3: what a user's build gets)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKB_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"
ctest --test-dir build-release -j "$jobs" --timeout 300

echo "== browser build, tested in Chromium with touch"
./scripts/web/build.sh
(cd tests/web && npm ci --no-audit --no-fund --silent)
node tests/web/browser-test.mjs build-web/page build-web/test-artefacts

echo "== the studio server's dashboard in Chromium, fed by a headless game"
./scripts/dashboard.sh
node tests/web/dashboard-test.mjs build/kelvblocks-server build/kelvblocks build/test-artefacts

echo "== clang + libc++ build (portability check, no tests)"
cmake -S . -B build-clang -DKB_CLANG_LIBCXX=ON -DKB_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs"

echo "== sanitizer build"
cmake -S . -B build-asan -DKB_SANITIZE=ON -DKB_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DKB_WERROR=ON \
    >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --timeout 600

echo "== fuzz targets (libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer, seconds each)"
cmake -S . -B build-fuzz -DKB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKB_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
for pair in ScriptLineFuzz:script RecordTextFuzz:record RecordRestoreFuzz:record PictureFuzz:picture RemoteValuesFuzz:remote; do
    target=${pair%%:*}
    work=$(mktemp -d)
    # A target's dictionary (its tokens, runs of brackets), where it has one.
    dict=()
    if [ -f "fuzz/${pair##*:}.dict" ]; then dict=(-dict="fuzz/${pair##*:}.dict"); fi
    # New inputs go to a scratch folder; the seed corpus in the repository is only read.
    if ! build-fuzz/fuzz/"$target" -max_total_time="${KB_FUZZ_SECONDS:-10}" -print_final_stats=1 \
        "${dict[@]}" -artifact_prefix="$work/" "$work" "fuzz/corpus/${pair##*:}" >"$work/log" 2>&1; then
        tail -n 40 "$work/log" >&2
        echo "fuzz target $target failed; its log and input: $work" >&2
        exit 1
    fi
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}') runs, no crash"
    rm -rf "$work"
done

echo "== kill campaign (short)"
python3 tools/kill_campaign.py --program build/kelvblocks --kills "${KB_KILLS:-200}"

echo "== the studio's server under a short load, killed halfway (SQLite; two servers on PostgreSQL)"
tools/collect_load.sh sqlite --kill --installs 200 --seconds 6 --batch 20
tools/collect_load.sh postgres --kill --installs 200 --seconds 6 --batch 20

echo "== soak: simulate with the board, tray and save checked after every drop (short)"
build/kelvblocks simulate --games "${KB_SOAK_GAMES:-100}" --seed 2 --check >/dev/null
echo "soak: ${KB_SOAK_GAMES:-100} games, no broken invariant"
