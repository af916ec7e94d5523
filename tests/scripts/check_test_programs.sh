#!/usr/bin/env bash
# The test programs keep to their layers: the programs of the layers below the SDL backend and
# app/ (engine, local, board, pieces, game, services, ui) are neither linked to SDL's libraries
# nor compiled with its include path.
# Usage: check_test_programs.sh <build folder>
set -euo pipefail
build=$1
failed=0
for program in kb_engine_tests kb_local_tests kb_board_tests kb_pieces_tests kb_game_tests \
    kb_services_tests kb_ui_tests; do
    binary="$build/tests/$program"
    if [ ! -x "$binary" ]; then
        echo "$program: not built" >&2
        failed=1
        continue
    fi
    if ldd "$binary" | grep -qi 'libSDL'; then
        echo "$program: linked to SDL: $(ldd "$binary" | grep -i libSDL | awk '{print $1}' | xargs)" >&2
        failed=1
    fi
done
# The sources each of those programs is compiled from, by the object folder CMake gives them.
if ! python3 - "$build/compile_commands.json" <<'PY'
import json, re, sys
low = ("kb_engine_tests", "kb_local_tests", "kb_board_tests", "kb_pieces_tests",
       "kb_game_tests", "kb_services_tests", "kb_ui_tests")
bad = []
for entry in json.load(open(sys.argv[1])):
    command = entry.get("command") or " ".join(entry.get("arguments", []))
    match = re.search(r"(kb_\w+_tests)\.dir", command)
    if match and match.group(1) in low and "SDL2" in command:
        bad.append(f"{match.group(1)}: {entry['file']} is compiled with SDL's include path")
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY
then
    failed=1
fi
exit $failed
