#!/usr/bin/env python3
"""Peak memory of a headless session that downloads three pictures of the largest size accepted
(4096 x 4096 PNG, one colour, ~50 KB each on the wire) for the promotion popup, against the same
session without them. The pictures and the remote configuration are served from 127.0.0.1.

    python3 tools/picture_memory.py [PROGRAM]     (default: build/kelvblocks)

Prints the peak resident set of each run (the kernel's count for the child, in MB), its longest
frame on the main thread (KB_FRAME_LOG) and what the popup got: its picture count and the pixel
size each picture was kept at.
"""

import functools
import http.server
import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIDE = 4096


def png(path, rgb):
    row = b"\0" + bytes(rgb) * SIDE

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(row * SIDE, 9)))
        f.write(chunk(b"IEND", b""))


def run(program, folder, args):
    data = tempfile.mkdtemp(dir=folder)
    script = 'kv set data string {"openGameCount":1}\nframes 900\nstate\n'
    out_path = os.path.join(data, "out.txt")
    frames = os.path.join(folder, os.path.basename(data) + ".frames")
    env = dict(os.environ, KB_FRAME_LOG=frames)
    with open(out_path, "w") as out:
        p = subprocess.Popen([program, "--headless", "--script", "-", "--data-dir", data] + args,
                             stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL, env=env)
        p.stdin.write(script.encode())
        p.stdin.close()
        # This child's own peak, as the kernel counted it.
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("the session failed with %d" % p.returncode)
    with open(out_path) as f:
        last = f.read().strip().splitlines()[-1]
    with open(frames) as f:
        longest = max(float(line.split()[1]) for line in f if line.strip()) / 1000
    return usage.ru_maxrss / 1024, longest, json.loads(last)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "kelvblocks")
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "storage", "promo"))
        names = ["one.png", "two.png", "three.png"]
        for name, rgb in zip(names, [(200, 40, 30), (30, 90, 220), (40, 180, 60)]):
            png(os.path.join(folder, "storage", "promo", name), rgb)
        config = {"image_small1": "promo/one.png", "image_big": "promo/two.png",
                  "image_small2": "promo/three.png", "imgurl_small1": "https://games.example/1",
                  "imgurl_big": "https://games.example/2", "imgurl_small2": "https://games.example/3",
                  "start_daycheo_popup": 1, "end_daycheo_popup": 4}
        with open(os.path.join(folder, "remote-config.json"), "w") as f:
            json.dump(config, f)
        with open(os.path.join(folder, "none.json"), "w") as f:
            json.dump({}, f)
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        try:
            plain, plain_frame, _ = run(program, folder, ["--remote-config", base + "none.json",
                                                          "--storage-base", base + "storage/"])
            peak, frame, state = run(program, folder, ["--remote-config", base + "remote-config.json",
                                                "--storage-base", base + "storage/"])
        finally:
            server.shutdown()
        sizes = [os.path.getsize(os.path.join(folder, "storage", "promo", n)) for n in names]
    promo = state.get("promo", {})
    print("without pictures: peak RSS %.1f MB, longest frame %.1f ms" % (plain, plain_frame))
    print("three %d x %d PNGs (%s bytes): peak RSS %.1f MB, longest frame %.1f ms; popup pictures "
          "%s, count %s" % (SIDE, SIDE, "/".join(map(str, sizes)), peak, frame,
                            promo.get("pictures"), promo.get("count")))


if __name__ == "__main__":
    main()
