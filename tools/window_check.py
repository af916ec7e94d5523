#!/usr/bin/env python3
"""The desktop window as another program on the display sees it: focus, hiding and closing.

Starts an Xvfb of its own (540 x 960 x 24) unless --display is given, prepares a data folder with
a headless session (tutorial done, past the first start, so interstitials may come), then starts
the window and, from a small X client of its own (libX11 through ctypes):

  focus   a second window takes the keyboard focus for --away seconds and gives it back;
  hide    the game's window is unmapped for --away seconds and mapped again (what a desktop does
          to a window it minimises);
  close   the window is closed, by SIGTERM or by the window manager's close message
          (WM_DELETE_WINDOW), and the time until the process has exited is measured.

After each of focus and hide it counts the interstitial impressions the game logged in its
analytics (the paid events of the interstitial's ad unit). The game goes to the background only
when hidden, so coming back after more than five seconds brings an interstitial after hide and
none after focus. Exit status 0 when every check holds.

Usage: tools/window_check.py --program build/kelvblocks [--display :N] [--away 6]
       [--close sigterm|button] [--runs N]
"""
import argparse
import ctypes
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from first_frame import start_xvfb

X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                  ctypes.c_ulong]
for name in ("XMapWindow", "XUnmapWindow", "XRaiseWindow"):
    getattr(X, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(XEvent)]
CLIENT_MESSAGE = 33
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


def find_window(dpy, title):
    root = X.XDefaultRootWindow(dpy)
    r, p = ctypes.c_ulong(), ctypes.c_ulong()
    kids = ctypes.POINTER(ctypes.c_ulong)()
    n = ctypes.c_uint()
    X.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
    found = None
    for i in range(n.value):
        name = ctypes.c_char_p()
        if X.XFetchName(dpy, kids[i], ctypes.byref(name)) and name.value:
            if name.value.decode() == title:
                found = kids[i]
            X.XFree(name)
    if kids:
        X.XFree(kids)
    return found


def wait_for_window(dpy, title, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w = find_window(dpy, title)
        if w:
            return w
        time.sleep(0.1)
    raise RuntimeError("the game's window did not appear")


def interstitials(folder):
    """Interstitial impressions logged so far (the paid events of the interstitial unit)."""
    path = os.path.join(folder, "analytics.sqlite3")
    if not os.path.exists(path):
        return 0
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        n = 0
        for (params,) in db.execute("SELECT params FROM analytics_events WHERE name = ?",
                                    ("paid_ad_impression",)):
            unit = dict((k, v) for k, v in json.loads(params)).get("adunitid", "")
            n += "interstitial" in unit.lower()
        return n
    finally:
        db.close()


def prepare(program, folder, env):
    # Two panels opened (interstitials come from the second on); the next start counts as the
    # first of the install, which opens no interstitial of its own.
    panel = "press pause\nwait 0.3\npress home\nwait 2.5\npress play\nwait 0.5\n"
    script = ("kv set tutorial int 1\nkv set crosspromotion int 4\nuntil scene Gameplay\n"
              "wait 1.2\n" + panel * 2 + "kv delete showad\nquit\n")
    subprocess.run([program, "--headless", "--script", "-", "--data-dir", folder], input=script,
                   text=True, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def close_game(proc, dpy, win, how):
    start = time.monotonic()
    if how == "sigterm":
        proc.send_signal(signal.SIGTERM)
    else:
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = win
        ev.xclient.message_type = X.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = X.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = CURRENT_TIME
        X.XSendEvent(dpy, win, 0, 0, ctypes.byref(ev))
        X.XSync(dpy, 0)
    proc.wait()  # a blocking wait: Popen's wait with a time-out polls in steps of up to 50 ms
    return (time.monotonic() - start) * 1000, proc.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display")
    ap.add_argument("--away", type=float, default=6.0)
    ap.add_argument("--close", choices=["sigterm", "button"], default="sigterm")
    ap.add_argument("--runs", type=int, default=1, help="closes to time (focus and hide: once)")
    ap.add_argument("--skip-focus", action="store_true", help="only time the closes")
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    xvfb, display = (None, args.display) if args.display else start_xvfb()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    ok = True
    try:
        dpy = X.XOpenDisplay(display.encode())
        if not dpy:
            raise RuntimeError("cannot open display " + display)
        closes = []
        for run in range(args.runs):
            with tempfile.TemporaryDirectory(prefix="kb-window-") as folder:
                prepare(program, folder, env)
                proc = subprocess.Popen([program, "--data-dir", folder], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    game = wait_for_window(dpy, "Kelv Blocks")
                    time.sleep(4)  # the networks start and fill
                    if run == 0 and not args.skip_focus:
                        before = interstitials(folder)
                        other = X.XCreateSimpleWindow(dpy, X.XDefaultRootWindow(dpy), 0, 0, 200,
                                                      200, 0, 0, 0xffffff)
                        X.XMapWindow(dpy, other)
                        X.XSync(dpy, 0)
                        time.sleep(0.3)
                        X.XSetInputFocus(dpy, other, REVERT_TO_PARENT, CURRENT_TIME)
                        X.XSync(dpy, 0)
                        time.sleep(args.away)
                        X.XSetInputFocus(dpy, game, REVERT_TO_PARENT, CURRENT_TIME)
                        X.XSync(dpy, 0)
                        time.sleep(2.5)
                        after_focus = interstitials(folder)
                        X.XUnmapWindow(dpy, game)
                        X.XSync(dpy, 0)
                        time.sleep(args.away)
                        X.XMapWindow(dpy, game)
                        X.XSync(dpy, 0)
                        time.sleep(2.5)
                        after_hide = interstitials(folder)
                        focus_ok = after_focus == before
                        hide_ok = after_hide > after_focus
                        print(f"focus away {args.away:g} s: {after_focus - before} interstitial(s)"
                              f" ({'ok' if focus_ok else 'FAIL'}: none expected)")
                        print(f"hidden {args.away:g} s: {after_hide - after_focus} interstitial(s)"
                              f" ({'ok' if hide_ok else 'FAIL'}: one expected)")
                        ok = ok and focus_ok and hide_ok
                    ms, rc = close_game(proc, dpy, game, args.close)
                    closes.append(ms)
                    print(f"close by {args.close}: exited after {ms:.0f} ms, status {rc}")
                    ok = ok and rc == 0
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
        if closes:
            closes.sort()
            print(f"close: median {closes[len(closes) // 2]:.0f} ms "
                  f"({closes[0]:.0f}-{closes[-1]:.0f} ms over {len(closes)})")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
