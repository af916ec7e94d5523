#!/usr/bin/env python3
"""Game-over hitch: the longest main-thread frame around a game over, on a data folder on disk.

Each run plays a scripted session (`--script -`) on a fresh data folder whose record is one piece
from its end (the board of tools/kill_campaign.py: holes no two-cell piece fits), with
KB_FRAME_LOG set so the session writes every frame's main-thread time. Single cells are dropped
into the holes until the game ends; the session then waits for the game-over popup, which saves
again. Reported per run and as medians over the runs: the longest frame of the drag that ended the
game, the longest frame of the popup's opening, and the median ordinary frame before them.

The folder must be on a real disk (not tmpfs), or the disk waits being measured do not happen: the
file system type of --dir is printed with the figures.

Usage: tools/gameover_hitch.py --program build/kelvblocks [--runs 10] [--dir DIR]
"""
import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kill_campaign import near_game_over_record  # noqa: E402


def fs_type(path):
    path = os.path.realpath(path)
    best, kind = "", "?"
    with open("/proc/mounts") as mounts:
        for line in mounts:
            parts = line.split()
            mount = parts[1]
            if (path == mount or path.startswith(mount.rstrip("/") + "/")) and len(mount) > len(best):
                best, kind = mount, parts[2]
    return kind


def one_run(program, base, seed):
    folder = tempfile.mkdtemp(prefix="hitch-", dir=base)
    log = os.path.join(folder, "..", os.path.basename(folder) + ".frames")
    env = dict(os.environ, KB_FRAME_LOG=log)
    proc = subprocess.Popen([program, "--headless", "--script", "-", "--data-dir", folder,
                             "--seed", str(seed)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)

    def send(text):
        proc.stdin.write((text + "\n").encode())
        proc.stdin.flush()

    def state():
        send("state")
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        if not ready:
            raise RuntimeError("no state line in time")
        return json.loads(proc.stdout.readline())

    try:
        text, holes = near_game_over_record(100)
        send("kv set tutorial int 1\nkv set data string " + text + "\nuntil scene Gameplay\nwait 1.2")
        st = state()
        start = st["frame"]
        before = after = None
        while holes and st["gameState"] != "GAMEOVER":
            slots = [p["id"] for p in st["tray"] if p["available"] and p["type"] == "One"]
            if not slots:
                break
            x, y = holes.pop(0)
            before = st["frame"]
            send("drag %d %d %d" % (slots[0], x, y))
            st = state()
            after = st["frame"]
        if st["gameState"] != "GAMEOVER":
            return None  # cleared lines made room: this seed's game goes on
        send("wait 12")
        end = state()["frame"]
        send("quit")
        proc.wait(timeout=60)
        frames = {}
        with open(log) as f:
            for line in f:
                n, us = line.split()
                frames[int(n)] = float(us)
        ordinary = [us for n, us in frames.items() if start < n <= before]
        return {
            "gameOverDrag_ms": max(frames[n] for n in range(before + 1, after + 1)) / 1000,
            "popup_ms": max(frames[n] for n in range(after + 1, end + 1)) / 1000,
            "ordinaryMedian_ms": statistics.median(ordinary) / 1000 if ordinary else None,
        }
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(log):
            os.remove(log)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--dir", default=None, help="where the data folders go (a real disk)")
    args = ap.parse_args()
    base = tempfile.mkdtemp(prefix="kb-hitch-", dir=args.dir)
    kind = fs_type(base)
    try:
        runs = []
        for seed in range(1, 10 * args.runs + 1):
            r = one_run(args.program, base, seed)
            if r:
                runs.append(r)
            if len(runs) == args.runs:
                break
    finally:
        shutil.rmtree(base, ignore_errors=True)
    summary = {key: round(statistics.median(r[key] for r in runs), 3)
               for key in ("gameOverDrag_ms", "popup_ms", "ordinaryMedian_ms")}
    summary["worstGameOverDrag_ms"] = round(max(r["gameOverDrag_ms"] for r in runs), 3)
    summary["worstPopup_ms"] = round(max(r["popup_ms"] for r in runs), 3)
    print(json.dumps({"runs": len(runs), "fileSystem": kind, "median": summary}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
