#!/usr/bin/env python3
"""A league whose disk fills up while it plays: once a finished game finds no room, the
league says so and pauses (no exit, no game lost, none started), and once there is room
again it records the game it held and goes on to the games it was asked for, each once, the
database sound; and then, the disk mounted read-only, show, export and fit read it as
before. The league's file lives on a small tmpfs of its own, mounted here (root
only); the games in progress keep their files elsewhere (--work)."""
import argparse
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

GAMES = 4
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def games_in(league):
    db = sqlite3.connect(league)
    try:
        return db.execute("SELECT count(*) FROM games").fetchone()[0]
    finally:
        db.close()


def fill(folder):
    """Writes a file until the disk has no room left; returns its path."""
    path = os.path.join(folder, "filler")
    block = b"\0" * 65536
    with open(path, "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(block)
        except OSError:
            pass
    return path


class Output(threading.Thread):
    """The league's output, line by line, as it comes."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream, self.lines, self.lock = stream, [], threading.Lock()

    def run(self):
        for line in self.stream:
            with self.lock:
                self.lines.append(line)

    def text(self):
        with self.lock:
            return "".join(self.lines)


class Tries:
    """The league's tries at writing, counted as the bursts of write calls it makes (it tries
    to record its held game every few seconds and is idle in between: the games it asked for
    are played, and no other starts while the disk is full)."""

    def __init__(self, pid):
        self.path, self.last, self.bursts, self.quiet = "/proc/%d/io" % pid, None, 0, False

    def seen(self):
        try:
            with open(self.path) as f:
                writes = int(next(line for line in f if line.startswith("syscw:")).split()[1])
        except OSError:
            return self.bursts
        # A burst is counted once it starts after a quiet look.
        if self.last is not None and writes > self.last and self.quiet:
            self.bursts += 1
        self.quiet = self.last is not None and writes == self.last
        self.last = writes
        return self.bursts


def wait_for(condition, patience, why, out):
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() > deadline:
            fail("%s, after %d s:\n%s" % (why, patience, out.text()))
        time.sleep(0.2)


def play_through_full_disk(arena, zephy, disk, work):
    league = os.path.join(disk, "league.db")
    for entry in (["zephy=" + zephy], ["--builtin", "pilot"], ["--builtin", "chaser"]):
        subprocess.run([arena, "ladder", "--league", league, "add"] + entry, check=True, capture_output=True)
    service = subprocess.Popen([arena, "ladder", "--league", league, "run", "--games", str(GAMES), "--seats", "3",
                                "--decisions", "8", "--unsafe-programs", "--work", os.path.join(work, "games")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = Output(service.stdout)
    out.start()
    try:
        # A busy machine plays slowly: the patience only bounds a hang.
        wait_for(lambda: games_in(league) >= 1 or service.poll() is not None, 600, "no first game", out)
        filler = fill(disk)
        wait_for(lambda: "the disk is full" in out.text() or service.poll() is not None, 600,
                 "the full disk was not told", out)
        held = games_in(league)
        tries = Tries(service.pid)
        wait_for(lambda: tries.seen() >= 2 or service.poll() is not None, 600,
                 "the league did not try to record again", out)
        if service.poll() is not None:
            fail("the league ended on a full disk (status %d):\n%s" % (service.returncode, out.text()))
        if games_in(league) != held or "the league pauses" not in out.text():
            fail("the league did not pause:\n" + out.text())
        os.remove(filler)
        service.wait(timeout=900)
    finally:
        if service.poll() is None:
            service.kill()
            service.wait()
    out.join(timeout=30)
    if service.returncode != 0 or "there is room again" not in out.text():
        fail("status %d after the disk had room again:\n%s" % (service.returncode, out.text()))
    db = sqlite3.connect(league)
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    seeds = [row[0] for row in db.execute("SELECT seed FROM games")]
    placed = db.execute("SELECT count(*) FROM placings").fetchone()[0]
    db.close()  # a connection left open holds the log open for writing
    if integrity != "ok":
        fail("the database is not sound: " + integrity)
    if len(seeds) != GAMES or len(set(seeds)) != GAMES or placed != 3 * GAMES:
        fail("%d games (seeds %s) and %d placings, not %d games of 3" % (len(seeds), seeds, placed, GAMES))
    return held


def read_only(arena, disk):
    """The league on a disk mounted read-only: what only reads it works as before."""
    league = os.path.join(disk, "league.db")
    subprocess.run(["mount", "-o", "remount,ro", disk], check=True)
    for command in (["show", "--json"], ["export"], ["fit"]):
        done = subprocess.run([arena, "ladder", "--league", league] + command, capture_output=True, text=True)
        if done.returncode != 0:
            fail("%s on a read-only disk: status %d: %s" % (command[0], done.returncode, done.stderr))
        if command[0] == "show" and json.loads(done.stdout)["games"] != GAMES:
            fail("show on a read-only disk: " + done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: only root mounts the small disk this test fills")
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory() as work:
        disk = os.path.join(work, "disk")
        os.mkdir(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk], check=True)
        try:
            held = play_through_full_disk(os.path.abspath(args.arena), os.path.abspath(args.zephy), disk, work)
            read_only(os.path.abspath(args.arena), disk)
        finally:
            subprocess.run(["umount", "-l", disk], check=False)
    print("ok: paused at %d games on a full disk, went on to %d once there was room, each once; read on a "
          "read-only disk" % (held, GAMES))


if __name__ == "__main__":
    main()
