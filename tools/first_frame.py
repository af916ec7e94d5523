#!/usr/bin/env python3
"""First frame: how long after exec the window's first frame is on screen, step by step.

Starts an Xvfb of its own (1080 x 1920 x 24) unless --display is given, makes a data folder with
one first start, then starts the game --runs times on it (SDL_AUDIODRIVER=dummy). Each start gets
KB_TIMING set to this script's CLOCK_BOOTTIME reading taken just before the exec, so the game
counts from there to the nanosecond (a start under KB_TIMING=1 counts from the kernel's start time
in 10 ms ticks instead). The game prints its steps once the first frame is presented and is then
ended. Prints each start's steps, then the median and range of each step, and the machine's load.

Usage: tools/first_frame.py --program build/kelvblocks [--runs 10] [--display :N]
       [--program-b OTHER]   (alternates starts of two builds, for a before / after)
"""
import argparse
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

STEPS = re.compile(r"start steps \(ms after the process started\): (.*)")
SHOWN = re.compile(r"first frame shown (\d+) ms")


def start_xvfb():
    for n in range(90, 140):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1080x1920x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return proc, f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    raise RuntimeError("no Xvfb display could be started")


def stop(proc):
    """Ends the game the way a desktop does, and for good if it does not end in 10 s."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def one_start(program, folder, env):
    env = dict(env)
    env["KB_TIMING"] = str(time.clock_gettime_ns(time.CLOCK_BOOTTIME))
    proc = subprocess.Popen([program, "--data-dir", folder], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env)
    steps, shown = None, None
    deadline = time.monotonic() + 20
    try:
        while steps is None and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stderr], [], [], 1)
            if not ready:
                if shown is not None:
                    break  # a build that prints only the first frame's line
                continue
            line = proc.stderr.readline().decode(errors="replace")
            if not line:
                break
            if m := SHOWN.search(line):
                shown = float(m.group(1))
            if m := STEPS.search(line):
                steps = {}
                for part in m.group(1).split(","):
                    name, value = part.strip().rsplit(" ", 1)
                    steps[name] = float(value)
    finally:
        stop(proc)
    if shown is None:
        raise RuntimeError(f"{program}: no first frame reported")
    steps = steps or {}
    steps["shown"] = shown
    return steps


def summary(label, runs):
    names = list(max(runs, key=len).keys())
    print(f"{label}: median [min-max] ms after exec over {len(runs)} starts")
    for name in names:
        values = [r[name] for r in runs if name in r]
        print(f"  {name:14s} {statistics.median(values):7.1f}  [{min(values):.1f}-{max(values):.1f}]")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--program-b")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--display")
    args = ap.parse_args()
    xvfb = None
    display = args.display
    if not display:
        xvfb, display = start_xvfb()
    base = tempfile.mkdtemp(prefix="firstframe-")
    try:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("KB_TIMING", None)
        programs = [os.path.abspath(args.program)]
        if args.program_b:
            programs.append(os.path.abspath(args.program_b))
        folders = {}
        for p in programs:
            folders[p] = tempfile.mkdtemp(dir=base)
            one_start(p, folders[p], env)  # makes the data folder
        results = {p: [] for p in programs}
        for i in range(args.runs):
            for p in programs:
                r = one_start(p, folders[p], env)
                results[p].append(r)
                print(f"{os.path.basename(p)} #{i + 1}: " +
                      ", ".join(f"{k} {v:.1f}" for k, v in r.items()), flush=True)
        for p in programs:
            summary(args.program if p == programs[0] else args.program_b, results[p])
        with open("/proc/loadavg") as f:
            print("load average:", " ".join(f.read().split()[:3]))
    finally:
        shutil.rmtree(base, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
