#!/usr/bin/env python3
"""Screen cost: the CPU a window takes while it shows one screen and the player does nothing.

Starts an Xvfb of its own (1080 x 1920 x 24) unless --display is given. For each screen the game
is brought there by a scripted session that then goes on in the window (`--script FILE
--stay-open`, SDL_AUDIODRIVER=dummy, a fresh data folder, the remote values from a file, the
promotion's pictures from a folder); once the window has shown the screen for --settle seconds,
the process's user + system time (/proc/PID/stat) is read over --seconds and the window closed.
Prints a table: per screen the share of one core, the range over the runs. The loading screen
with its bar full lasts a few seconds only (it waits for the promotion's pictures, held here, for
six seconds from the promotion's start at most): it is measured over 3 s from 0.7 s after the
script.

With --program-b the two builds take turns, screen by screen, so both are measured in the same
minutes; the other build must know --stay-open too. With --shots DIR each run also saves two
pictures of the whole screen (xwd), --gap seconds apart, before it is measured, and one after,
as DIR/SCREEN-LABEL-RUN-{a,b,c}.png.

Usage: tools/screen_cost.py --program build/kelvblocks [--program-b OTHER] [--runs 2]
       [--seconds 10] [--settle 2] [--screens game,paused,...] [--shots DIR] [--display :N]
"""
import argparse
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from first_frame import start_xvfb, stop

TICKS = os.sysconf("SC_CLK_TCK")

TO_GAME = ["kv set tutorial int 1", "until scene Gameplay", "wait 2.2"]
OCCASION = ["press pause", "wait 0.3", "press home", "until popups.gameover true 3", "wait 0.2"]
PROMO = {"image_small1": "promo/one.png", "image_big": "promo/two.png",
         "image_small2": "promo/three.png", "imgurl_small1": "https://games.example/one",
         "imgurl_big": "https://games.example/two", "imgurl_small2": "https://games.example/three",
         "show_fullscreen_after": "0"}


def record(kind):
    """A saved game whose next drop ends it: with the rating due ("rate") or not ("end")."""
    grid = [{"color": (i % 10 + i // 10) % 7 + 1,
             "isFilled": int(i % 10 % 3 == 1 or i // 10 % 3 == 1), "isLocked": 0}
            for i in range(100)]
    pieces = [{"blockColor": c, "blockType": t, "active": 1, "dead": 0, "Id": i}
              for i, (c, t) in enumerate(((2, 10), (4, 8), (6, 8)))]
    rate = kind == "rate"
    return json.dumps({"isRated": not rate, "tutStep": 10, "bestScore": 150, "score": 160,
                       "replayCount": 5 if rate else 0, "replayNumber": 5 if rate else 0,
                       "gridInfos": grid, "blockInfo": pieces}, separators=(",", ":"))


# name: (remote values, script lines before the window goes on)
SCREENS = {
    "game": ({}, TO_GAME + ["wait 1"]),
    "paused": ({}, TO_GAME + OCCASION + ["wait 2"]),
    "gameover": ({}, ["kv set tutorial int 1", "kv set data string " + record("end"),
                      "until scene Gameplay", "wait 1.2", "drag 0 0 0",
                      "until popups.gameover true 15", "wait 2.5"]),
    "rating": ({}, ["kv set tutorial int 1", "kv set data string " + record("rate"),
                    "until scene Gameplay", "wait 1.2", "drag 0 0 0", "until popups.rate true 15",
                    "wait 2"]),
    "promotion": (PROMO, ["kv set tutorial int 1", 'kv set data string {"openGameCount":1}',
                          "until promo.shown true 15", "wait 2"]),
    "interstitial": ({"show_fullscreen_after": "2"},
                     TO_GAME + OCCASION + ["wait 2.2", "press play", "wait 0.5"] + OCCASION +
                     ["until ads.interstitial.showing primary 8", "wait 1"]),
    # The bar is full at two seconds; the screen then waits for the promotion's pictures, held
    # here, until six seconds from the promotion's start at most (the game's own bound).
    "loading": (PROMO, ["kv set tutorial int 1", 'kv set data string {"openGameCount":1}',
                        "net delay promo/ 3600", "wait 2.1"]),
}
# Screens that last less than the default settle and measure: (settle, seconds).
SHORT = {"loading": (0.7, 3.0)}


def png(path, w, h, rgb):
    rows = b"".join(b"\0" + bytes(rgb) * w for _ in range(h))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def shot(display, path):
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
    pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True)
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True).stdout)


def one_run(program, screen, work, env, args, shots_to=None):
    remote, lines = SCREENS[screen]
    data = tempfile.mkdtemp(dir=work)
    with open(os.path.join(data, "remote.json"), "w") as f:
        json.dump(remote, f)
    script = os.path.join(data, "script.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines + ["state"]) + "\n")
    cmd = [program, "--script", script, "--stay-open", "--data-dir", os.path.join(data, "d"),
           "--seed", "5", "--remote-config", "file://" + os.path.join(data, "remote.json"),
           "--storage-base", "file://" + os.path.join(work, "storage")]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        # The state line is the script's last: the window opens after it.
        deadline = time.monotonic() + 60
        state = None
        while state is None and time.monotonic() < deadline and proc.poll() is None:
            ready, _, _ = select.select([proc.stdout], [], [], 1)
            if ready:
                line = proc.stdout.readline().decode(errors="replace")
                if line.startswith("{"):
                    state = json.loads(line)
        if state is None:
            err = proc.stderr.read1(4000).decode(errors="replace") if proc.poll() is not None else ""
            raise RuntimeError(f"{program} {screen}: the script did not finish {err}")
        settle, seconds = SHORT.get(screen, (args.settle, args.seconds))
        if shots_to and screen in SHORT:
            settle = max(0.0, settle - args.gap)  # its moment is short: the shots come after
        time.sleep(settle)
        if proc.poll() is not None:
            raise RuntimeError(f"{program} {screen}: the window closed")
        if shots_to and screen not in SHORT:
            shot(args.display, shots_to + "-a.png")
            time.sleep(args.gap)
            shot(args.display, shots_to + "-b.png")
        t0, c0 = time.monotonic(), cpu_ticks(proc.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_ticks(proc.pid)
        if shots_to:
            # What the window still shows once measured (a short screen must still be up).
            shot(args.display, shots_to + "-c.png")
        return 100.0 * (c1 - c0) / TICKS / (t1 - t0), state
    finally:
        stop(proc)
        shutil.rmtree(data, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--program-b")
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--settle", type=float, default=2)
    ap.add_argument("--screens", default=",".join(SCREENS))
    ap.add_argument("--shots")
    ap.add_argument("--gap", type=float, default=0.37)
    ap.add_argument("--display")
    args = ap.parse_args()
    screens = args.screens.split(",")
    for s in screens:
        if s not in SCREENS:
            sys.exit(f"unknown screen {s}; the screens: {', '.join(SCREENS)}")
    programs = [("a", os.path.abspath(args.program))]
    if args.program_b:
        programs.append(("b", os.path.abspath(args.program_b)))
    xvfb = None
    if not args.display:
        xvfb, args.display = start_xvfb()
    work = tempfile.mkdtemp(prefix="kb-screens-")
    os.makedirs(os.path.join(work, "storage", "promo"))
    png(os.path.join(work, "storage", "promo", "one.png"), 450, 188, (200, 60, 60))
    png(os.path.join(work, "storage", "promo", "two.png"), 450, 289, (60, 160, 90))
    png(os.path.join(work, "storage", "promo", "three.png"), 300, 125, (70, 90, 200))
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    env = dict(os.environ, DISPLAY=args.display, SDL_AUDIODRIVER="dummy")
    results = {(s, label): [] for s in screens for label, _ in programs}
    try:
        for run in range(args.runs):
            for s in screens:
                order = programs if run % 2 == 0 else programs[::-1]
                for label, program in order:
                    to = os.path.join(args.shots, f"{s}-{label}-{run}") if args.shots else None
                    share, state = one_run(program, s, work, env, args, to)
                    results[(s, label)].append(share)
                    print(f"run {run} {s:12} {label}: {share:5.1f} % (scene {state['scene']})",
                          file=sys.stderr, flush=True)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    head = "| screen | " + " | ".join(f"{p} (% of a core)" for _, p in programs) + " |"
    print(head)
    print("|---" * (len(programs) + 1) + "|")
    for s in screens:
        cells = []
        for label, _ in programs:
            v = results[(s, label)]
            cells.append(f"{min(v):.1f}–{max(v):.1f}" if len(v) > 1 else f"{v[0]:.1f}")
        print(f"| {s} | " + " | ".join(cells) + " |")
    print(f"({args.runs} runs of {args.seconds:g} s each (loading: {SHORT['loading'][1]:g} s), "
          f"load {load}, "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())})")


if __name__ == "__main__":
    main()
