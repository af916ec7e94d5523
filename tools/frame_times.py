#!/usr/bin/env python3
"""The window's software drawing over the minute of play, frame by frame, from outside.

Runs bench/sessions/minute.txt headless with KB_DRAW_SIZE=WxH (every frame also drawn as the
window's software renderer draws, into a surface of that size) and KB_FRAME_LOG set, on a fresh
data folder each run, and prints each run's median, 99th percentile and worst main-thread frame,
the frames over 8 and 16 ms, and the first frame and the worst three with their numbers. With
--program-b the two programs run alternately, so both see the same load.

Usage: tools/frame_times.py --program build/kelvblocks [--program-b OTHER] [--runs 3]
                            [--size 1080x1920] [--script bench/sessions/minute.txt] [--seed 4]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def percentile(sorted_values, p):
    # Nearest rank: the smallest value with at least p of the frames at or below it.
    k = max(0, min(len(sorted_values) - 1, int(-(-p * len(sorted_values) // 1)) - 1))
    return sorted_values[k]


def one_run(program, script, size, seed):
    folder = tempfile.mkdtemp(prefix="kb-frames-")
    log = os.path.join(folder, "frames.txt")
    data = os.path.join(folder, "data")
    env = dict(os.environ, KB_DRAW_SIZE=size, KB_FRAME_LOG=log)
    env.pop("KB_DRAW_PLAIN", None)
    try:
        subprocess.run([program, "--headless", "--script", script, "--data-dir", data,
                        "--seed", str(seed)], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        frames = []
        with open(log) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2:
                    frames.append((int(parts[0]), float(parts[1]) / 1000.0))
        return frames
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def summary(frames):
    ms = sorted(t for _, t in frames)
    worst = sorted(frames, key=lambda f: -f[1])[:3]
    return {
        "frames": len(ms),
        "median": statistics.median(ms),
        "p99": percentile(ms, 0.99),
        "worst": ms[-1],
        "over8": sum(1 for t in ms if t > 8),
        "over16": sum(1 for t in ms if t > 16),
        "first": frames[0][1],
        "top": worst,
    }


def show(name, s):
    top = ", ".join("#%d %.1f" % (n, t) for n, t in s["top"])
    print("%-8s %5d frames  median %5.2f  p99 %5.2f  worst %5.1f  >8ms %4d  >16ms %4d  "
          "first %5.1f  (worst: %s)" % (name, s["frames"], s["median"], s["p99"], s["worst"],
                                        s["over8"], s["over16"], s["first"], top))
    sys.stdout.flush()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--program-b")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--size", default="1080x1920")
    ap.add_argument("--script", default=os.path.join(root, "bench", "sessions", "minute.txt"))
    ap.add_argument("--seed", type=int, default=4)
    args = ap.parse_args()
    programs = [args.program] + ([args.program_b] if args.program_b else [])
    results = {p: [] for p in programs}
    for run in range(args.runs):
        for p in programs:
            s = summary(one_run(p, args.script, args.size, args.seed))
            results[p].append(s)
            show("run %d %s" % (run + 1, "A" if p == args.program else "B"), s)
    print()
    for p in programs:
        rs = results[p]
        print("%s %s: median %s ms, p99 %s ms, worst %s ms, >16ms %s" % (
            "A" if p == args.program else "B", p, "/".join("%.2f" % r["median"] for r in rs), "/".join("%.2f" % r["p99"] for r in rs),
            "/".join("%.1f" % r["worst"] for r in rs), "/".join(str(r["over16"]) for r in rs)))


if __name__ == "__main__":
    main()
