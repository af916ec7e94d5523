#!/usr/bin/python3
"""How long a push message takes to reach a running game.

Starts a scripted session on standard input (frames take no real time there, so only the
messaging worker's pickup is timed), lets it reach the gameplay scene, then N times runs
`kelvblocks push` and asks for the state until the log shows that message; prints the time from
the push command's exit to the line, as min / median / max.

    tools/push_latency.py [PROGRAM] [N]      (build/kelvblocks, 30)
"""
import json
import shutil
import subprocess
import sys
import tempfile
import time

prog = sys.argv[1] if len(sys.argv) > 1 else "build/kelvblocks"
count = int(sys.argv[2]) if len(sys.argv) > 2 else 30
folder = tempfile.mkdtemp(prefix="kbpush-")
game = subprocess.Popen([prog, "--headless", "--script", "-", "--data-dir", folder],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True, bufsize=1)


def ask(lines):
    game.stdin.write(lines)
    game.stdin.flush()
    return json.loads(game.stdout.readline())


try:
    ask("frames 130\nstate\n")
    took = []
    for i in range(count):
        sender = f"S{i}"
        subprocess.run([prog, "push", "--data-dir", folder, "--from", sender, "hi"], check=True,
                       stdout=subprocess.DEVNULL)
        start = time.monotonic()
        while f"Received a new message from: {sender}" not in ask("state\n")["log"]:
            if time.monotonic() - start > 10:
                sys.exit(f"message {sender} not taken within 10 s")
            time.sleep(0.002)
        took.append(time.monotonic() - start)
        time.sleep(0.05 * (i % 5))  # pushes land anywhere in the worker's quarter second
    took.sort()
    print(f"n={len(took)} min={took[0] * 1000:.0f} ms median={took[len(took) // 2] * 1000:.0f} ms "
          f"max={took[-1] * 1000:.0f} ms")
finally:
    game.stdin.write("quit\n")
    game.stdin.flush()
    game.wait()
    shutil.rmtree(folder, ignore_errors=True)
