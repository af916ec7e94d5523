#!/usr/bin/env python3
"""Kill campaign: scripted sessions killed with SIGKILL at random moments, each relaunch compared
with what the store file holds.

Every trial plays a fresh data folder through `--script -`: ordinary play, pauses (whose commit a
kill may hit), games driven to their end (a kill around game over and with the popup open) and
replays (a kill during the restart wave). At a random step the process is killed after a random
delay. Then:

- the store file's committed record must be the last one the session confirmed (a pause answered
  by a state line) or, when the session was sent something that may commit after it, a newer one:
  never an older confirmed record (a lost save);
- what was committed must belong together: with the "tutorial" key present no square is locked
  (a mixed save);
- the relaunch must restore exactly the committed record: the record it saves again at once
  holds the same board, tray, score and best; or, when the record holds no piece to play, a new
  game with the committed best;
- every finished drop is committed with its frame: after a kill the relaunch shows exactly the
  board, tray, score and best of the last drop the session answered for (a state line after the
  drag), or, when a drag was sent after that answer, that drop's or a later one, never an
  earlier drop's.

A commit is made when the store's transaction ends: the pages are then the system's, and a
killed process keeps them; the store's own thread waits for the disk and folds the log into the
store file afterwards. The "commit-then-kill" trials prove that this is enough: their sessions
hold the disk thread back (KB_STORE_SYNC_DELAY_MS) and are killed right after a confirmed commit,
so the save is found in the log while the store file alone still lacks it. The figures count
those kills ("killedBeforeTheDisk"); trials of that kind without one such kill fail the campaign.

Usage: tools/kill_campaign.py --program build/kelvblocks --kills N [--seed S] [--dir DIR]
Prints one JSON line of figures; exit status 1 when any trial lost or mixed a save.
"""
import argparse
import json
import os
import random
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

ONE = 10  # the single-cell piece's type in the saved record


def near_game_over_record(best):
    """Holes that no two-cell piece fits and whose filling completes no line: the game ends as soon
    as the tray holds no single cell."""
    grid = []
    for i in range(100):
        x, y = i % 10, i // 10
        hole = (x + 2 * y) % 5 == 0
        grid.append({"color": 0 if hole else (x + y) % 8, "isFilled": 0 if hole else 1, "isLocked": 0})
    holes = [(i % 10, i // 10) for i, g in enumerate(grid) if g["isFilled"] == 0]
    tray = [{"blockColor": c, "blockType": ONE, "active": 1, "dead": 0, "Id": c} for c in range(3)]
    record = {"isRated": False, "tutStep": 10, "openGameCount": 1, "bestScore": best, "score": 37,
              "replayCount": 0, "replayNumber": 0, "lastLogin": "", "gridInfos": grid,
              "blockInfo": tray}
    return json.dumps(record, separators=(",", ":")), holes


def read_store(folder):
    """The committed keys of the store file (after a kill, the log file is replayed by SQLite)."""
    path = os.path.join(folder, "store.sqlite3")
    if not os.path.exists(path):
        return {}
    db = sqlite3.connect(path)
    try:
        return {k: v for k, v in db.execute("SELECT key, value FROM kv")}
    except sqlite3.DatabaseError:
        return {"<unreadable>": True}
    finally:
        db.close()


def store_file_alone(folder):
    """The committed "data" of the store file without its log: what has been folded so far."""
    path = os.path.join(folder, "store.sqlite3")
    if not os.path.exists(path):
        return None
    alone = tempfile.mkdtemp(prefix="alone-", dir=os.path.dirname(folder))
    try:
        shutil.copyfile(path, os.path.join(alone, "store.sqlite3"))
        return read_store(alone).get("data")
    finally:
        shutil.rmtree(alone, ignore_errors=True)


def usable_tray(record):
    return any(b.get("active", 0) != 0 and b.get("dead", 0) == 0 for b in record.get("blockInfo", []))


class Session:
    def __init__(self, program, folder, seed, env=None):
        self.proc = subprocess.Popen(
            [program, "--headless", "--script", "-", "--data-dir", folder, "--seed", str(seed)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, **(env or {})))

    def send(self, lines):
        self.proc.stdin.write((lines + "\n").encode())
        self.proc.stdin.flush()

    def state(self, timeout=20):
        self.send("state")
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise RuntimeError("no state line in time")
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the session ended")
        return json.loads(line)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass


def shown_game(st):
    """What a drop leaves for the player to see: the board, the tray's pieces, score and best."""
    tray = sorted((p["id"], p["type"], p["color"], p["dead"]) for p in st["tray"] if p["available"])
    # The top bar's count-up raises the best to the score a few frames after the drop.
    return {"board": st["board"], "tray": tray, "score": st["score"],
            "best": max(st["best"], st["score"])}


def relaunch(program, folder):
    """The next launch on the folder: its first frames, then the record it saves at once."""
    script = "until scene Gameplay\nframes 2\nstate\napp pause\nstate\nquit\n"
    r = subprocess.run([program, "--headless", "--script", "-", "--data-dir", folder, "--seed", "1"],
                       input=script.encode(), capture_output=True, timeout=60)
    states = [json.loads(l) for l in r.stdout.decode().splitlines() if l.startswith("{")]
    return r.returncode, states


# Kills after which the relaunch was held to the last answered drop: exactly, or with a drag
# sent after it.
CHECKED = {"exact": 0, "inFlight": 0}


def trial(program, base, rng, n):
    folder = tempfile.mkdtemp(prefix="kill-", dir=base)
    kind = rng.choice(["play", "play", "pause-commit", "game-over", "restart-wave",
                       "commit-then-kill"])
    env = {"KB_STORE_SYNC_DELAY_MS": "400"} if kind == "commit-then-kill" else None
    s = Session(program, folder, rng.randrange(1 << 30), env)
    before_disk = False  # the kill found the last commit in the log only
    confirmed = []      # committed records the session answered for, oldest first
    may_commit = False  # something that may commit was sent after the last confirmation
    drops = []          # the games shown after each answered drop in play, oldest first
    drag_after = False  # a drag was sent after the last answered drop
    problems = []

    last_score = 0

    def note_drop(st):
        """Every state line: after a drag that landed (the score grew) the drop is answered for."""
        nonlocal drag_after, last_score
        landed = st["score"] > last_score
        last_score = st["score"]
        if not drag_after:
            return
        drag_after = False
        if not landed:
            return  # the piece went back to the tray: the last drop is still the last
        if st["gameState"] == "PLAY" and not st["tutorial"]["running"] and st["scene"] == "Gameplay":
            drops.append(shown_game(st))
        else:
            drops.clear()  # an ended game or the tutorial: the record checks above cover them

    try:
        setup = []
        if rng.random() < 0.9 or kind in ("game-over", "restart-wave"):
            setup.append("kv set tutorial int 1")
        holes = []
        if kind in ("game-over", "restart-wave"):
            text, holes = near_game_over_record(rng.randrange(0, 400))
            setup.append("kv set data string " + text)
        s.send("\n".join(setup + ["until scene Gameplay", "wait 1.2"]))
        first = s.state()
        note_drop(first)
        if "data" in first["kv"]:
            confirmed.append((first["kv"]["data"], first["kv"].get("gameover_count")))

        steps = rng.randrange(4, 11) if kind == "game-over" else rng.randrange(1, 9)
        for step in range(steps):
            last = step == steps - 1
            r = rng.random()
            if kind == "commit-then-kill" and last:
                # Something new to commit, the commit confirmed, and the kill before the disk.
                s.send("drag %d %d %d\nwait 0.6\napp pause" % (rng.randrange(3), rng.randrange(10),
                                                             rng.randrange(10)))
                drag_after = True
                st = s.state()
                note_drop(st)
                confirmed.append((st["kv"].get("data"), st["kv"].get("gameover_count")))
                may_commit = False
                break
            if kind == "game-over" and holes and r < 0.8:
                x, y = holes.pop(rng.randrange(len(holes)))
                s.send("drag %d %d %d" % (rng.randrange(3), x, y))
                may_commit = True
                drag_after = True
            elif kind == "restart-wave" and r < 0.4:
                s.send("press pause\nwait 0.5\npress replay\nframes %d" % rng.randrange(0, 50))
                drops.clear()  # a new game: no earlier drop is its
                drag_after = False
                if rng.random() < 0.5:
                    # A pause during the wave saves the new game's empty board, whatever the
                    # wave still shows.
                    s.send("app pause")
                    st = s.state()
                    note_drop(st)
                    saved = json.loads(st["kv"]["data"])
                    if st["gameState"] == "PLAY" and any(g["isFilled"] == 1 for g in saved["gridInfos"]):
                        problems.append("mixed: the old game's cells saved into the new game")
                    confirmed.append((st["kv"].get("data"), st["kv"].get("gameover_count")))
                    s.send("app resume")
                may_commit = True
            elif r < 0.35:
                s.send("drag %d %d %d\nwait %.2f" % (rng.randrange(3), rng.randrange(10),
                                                      rng.randrange(10), rng.random()))
                may_commit = True
                drag_after = True
                if last and rng.random() < 0.5:
                    # Answered, so the kill lands at a random moment after a known drop.
                    st = s.state()
                    note_drop(st)
            elif r < 0.5:
                s.send("wait %.2f" % (rng.random() * (14 if kind == "game-over" else 2)))
                may_commit = True
            else:
                s.send("app pause")
                may_commit = True  # the pause commits (the ad policy stamps lastLogin too)
                if last and kind == "pause-commit":
                    break  # the kill lands while the commit runs or just after
                st = s.state()
                note_drop(st)
                confirmed.append((st["kv"].get("data"), st["kv"].get("gameover_count")))
                may_commit = False
                s.send("app resume")
            if not last:
                st = s.state()
                note_drop(st)
                if st["gameState"] == "GAMEOVER" and kind == "game-over" and rng.random() < 0.5:
                    s.send("wait %.2f" % (rng.random() * 14))
        time.sleep(rng.random() * (0.004 if kind == "pause-commit" else 0.05))
        s.kill()

        alone = store_file_alone(folder)
        disk = read_store(folder)
        before_disk = disk.get("data") is not None and alone != disk.get("data")
        if "<unreadable>" in disk:
            problems.append("store file unreadable after the kill")
            return problems, kind, before_disk
        data = disk.get("data")
        if confirmed and confirmed[-1][0] is not None:
            last = confirmed[-1][0]
            if data != last:
                if any(c == data for c, _ in confirmed[:-1]):
                    problems.append("lost: the store went back to an older save")
                elif not may_commit:
                    problems.append("mixed: a record nothing was sent to commit")
        # A game over commits its count together with the ended game's record: the count next
        # to a record the session saw must be the count it saw with it.
        seen = [count for c, count in confirmed if c == data]
        if seen and disk.get("gameover_count") != seen[-1]:
            problems.append("mixed: a game over's count was committed without its game")
        record = json.loads(data) if isinstance(data, str) else None
        if "tutorial" in disk and record and any(g.get("isLocked", 0) for g in record["gridInfos"]):
            problems.append("mixed: tutorial over but squares locked")

        status, states = relaunch(program, folder)
        if status != 0 or len(states) != 2:
            problems.append("relaunch failed (status %d, %d state lines)" % (status, len(states)))
            return problems, kind, before_disk
        after, resaved = states
        if drops:
            shown = shown_game(after)
            CHECKED["exact" if not drag_after else "inFlight"] += 1
            if not drag_after and shown != drops[-1]:
                problems.append("lost: the relaunch is not the last answered drop (%s)" % ", ".join(
                    k for k in shown if shown[k] != drops[-1][k]))
            elif drag_after and shown != drops[-1] and shown in drops[:-1]:
                problems.append("lost: the relaunch went back to an earlier drop")
        if disk.get("gameover_count") != after["kv"].get("gameover_count"):
            problems.append("the game-over count changed at the relaunch")
        if "tutorial" in disk and record:
            if any(row != "0" * 10 for row in after["locked"]):
                problems.append("locked squares after the tutorial")
            again = json.loads(resaved["kv"]["data"])
            if usable_tray(record):
                for key in ("gridInfos", "score", "bestScore"):
                    if key == "gridInfos":
                        same = all((a.get("isFilled") == 1) == (b["isFilled"] == 1) and
                                   (a.get("isFilled") != 1 or a.get("color") == b["color"])
                                   for a, b in zip(record[key], again[key]))
                    elif key == "bestScore":
                        # A best below the score (a record made by hand) is raised to the score,
                        # as the top bar's count-up does.
                        same = max(record.get(key, 0), record.get("score", 0)) == again[key]
                    else:
                        same = record.get(key) == again[key]
                    if not same:
                        problems.append("the relaunch differs from the save in " + key)
                for a, b in zip(record["blockInfo"], again["blockInfo"]):
                    if a.get("active", 0) and (a.get("blockType"), a.get("blockColor"), a.get("Id"),
                                               a.get("dead", 0) != 0) != (
                            b["blockType"], b["blockColor"], b["Id"], b["dead"] != 0):
                        problems.append("the relaunch differs from the save in blockInfo")
                        break
            else:
                if after["score"] != 0 or after["gameState"] != "PLAY":
                    problems.append("an ended game was resumed instead of a new one")
                if after["best"] < record.get("bestScore", 0):
                    problems.append("the best score was lost")
        return problems, kind, before_disk
    except (RuntimeError, BrokenPipeError, json.JSONDecodeError, subprocess.TimeoutExpired) as e:
        if s.proc.poll() is None:
            s.kill()
        problems.append("session failed: %s" % e)
        return problems, kind, before_disk
    finally:
        if problems:
            # The folder as the kill left it (and as the relaunch found it), for a person to look at.
            kept = os.path.join(tempfile.gettempdir(), "kb-kill-failed-%d-%d" % (os.getpid(), n + 1))
            shutil.copytree(folder, kept, dirs_exist_ok=True)
            problems.append("the folder is kept in " + kept)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--kills", type=int, default=50)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--dir", default=None, help="where the trials' data folders go")
    args = ap.parse_args()
    base = tempfile.mkdtemp(prefix="kb-kills-", dir=args.dir)
    rng = random.Random(args.seed)
    start = time.time()
    kinds, failures = {}, []
    before_disk = 0
    try:
        for n in range(args.kills):
            problems, kind, landed_before_disk = trial(args.program, base, rng, n)
            kinds[kind] = kinds.get(kind, 0) + 1
            before_disk += landed_before_disk
            if problems:
                failures.append({"trial": n + 1, "kind": kind, "problems": problems})
                print("kill campaign: trial %d (%s): %s" % (n + 1, kind, "; ".join(problems)),
                      file=sys.stderr, flush=True)
            if (n + 1) % 100 == 0:
                print("kill campaign: %d of %d kills" % (n + 1, args.kills), file=sys.stderr,
                      flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if args.kills >= 20 and CHECKED["exact"] == 0:
        failures.append({"kind": "drops", "problems": ["no kill was checked against its last drop"]})
        print("kill campaign: no relaunch was held to the last answered drop", file=sys.stderr,
              flush=True)
    if kinds.get("commit-then-kill") and before_disk == 0:
        failures.append({"kind": "commit-then-kill", "problems": ["no kill landed before the disk"]})
        print("kill campaign: no kill landed between a commit and its disk wait; the window was "
              "not tested", file=sys.stderr, flush=True)
    print(json.dumps({"kills": args.kills, "seed": args.seed, "seconds": round(time.time() - start, 1),
                      "byKind": kinds, "killedBeforeTheDisk": before_disk,
                      "heldToTheLastDrop": CHECKED["exact"], "withADragAfterIt": CHECKED["inFlight"],
                      "failed": len(failures)}))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
