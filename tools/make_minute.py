#!/usr/bin/python3
"""Writes bench/sessions/minute.txt: one minute of real play, recorded from a bot game.

The bot drives the program over a pipe (`--headless --script -`), reads the state line after
every drop and picks its next placement: the most lines cleared, ties broken at random (a
seeded generator), so the minute holds clears, a game over and the start of the next game.
Every command it sent is written out, so the file replays the same minute with the same seed.

Usage: tools/make_minute.py [PROGRAM] [OUT]   (defaults: build/kelvblocks, bench/sessions/minute.txt)
"""

import json
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEED = 4  # the program's seed; the command in docs/performance.md uses the same
MINUTE = 60.0


def shapes():
    with open(os.path.join(ROOT, "content", "catalogue.json"), encoding="utf-8") as f:
        doc = json.load(f)
    out = {}
    for s in doc["blockInfos"]:
        cells = []
        for r, row in enumerate(s["rows"]):
            for x, ch in enumerate(row):
                if ch == "#":
                    cells.append((x - 2, 2 - r))  # offsets from the anchor, y up
        out[s["type"]] = cells
    return out


def placements(board, cells):
    """(lines cleared, x, y) for every anchor square where the shape fits."""
    filled = {(x, y) for y in range(10) for x in range(10) if board[9 - y][x] != "."}
    found = []
    for ax in range(10):
        for ay in range(10):
            squares = [(ax + dx, ay + dy) for dx, dy in cells]
            if any(not (0 <= x < 10 and 0 <= y < 10) or (x, y) in filled for x, y in squares):
                continue
            after = filled | set(squares)
            lines = sum(all((x, y) in after for x in range(10)) for y in range(10))
            lines += sum(all((x, y) in after for y in range(10)) for x in range(10))
            found.append((lines, ax, ay))
    return found


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "kelvblocks")
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "bench", "sessions", "minute.txt")
    table = shapes()
    rng = random.Random(7)
    data = tempfile.mkdtemp(prefix="kb-minute-")
    p = subprocess.Popen([program, "--headless", "--script", "-", "--data-dir", data, "--seed", str(SEED)],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    sent = []

    def send(line):
        sent.append(line)
        p.stdin.write(line + "\n")
        p.stdin.flush()

    def state():
        p.stdin.write("state\n")
        p.stdin.flush()
        return json.loads(p.stdout.readline())

    send("kv set tutorial int 1")
    send("until scene Gameplay")  # the loading screen comes first
    send("wait 1.2")
    drops = clears = overs = 0
    while True:
        s = state()
        if s["time"] >= MINUTE:
            break
        if s["gameState"] == "GAMEOVER":
            if s["popups"]["gameover"]:
                send("wait 2.5")  # the count-up ends
                send("press play")
                send("wait 1.2")
                overs += 1
            else:
                send("wait 0.5")
            continue
        best = []
        for piece in s["tray"]:
            if not piece["available"] or piece["dead"] or piece["type"] is None:
                continue
            for lines, x, y in placements(s["board"], table[piece["type"]]):
                best.append((lines, rng.random(), piece["id"], x, y))
        if not best:
            send("wait 0.5")
            continue
        lines, _, slot, x, y = max(best)
        send("drag %d %d %d" % (slot, x, y))
        send("wait 0.4")
        drops += 1
        clears += lines > 0
    send("quit")
    p.stdin.close()
    p.wait()
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# One minute of real play, recorded from a bot game by tools/make_minute.py: %d drops,\n"
                "# %d of them clearing lines, %d game over(s) and the next game's start. For timing and\n"
                "# memory from outside:\n"
                "#   /usr/bin/time -v build/kelvblocks --headless --script bench/sessions/minute.txt "
                "--data-dir DIR --seed %d\n" % (drops, clears, overs, SEED))
        for line in sent:
            f.write(line + "\n")
    print("%s: %d drops, %d clearing, %d game over(s)" % (out_path, drops, clears, overs))


if __name__ == "__main__":
    main()
