#!/usr/bin/python3
"""The arena's peak resident memory for an hour of fast mode with its replay, page and chart
(seed 7, zephy against zephy, pilot, chaser, drifter and idle: 4,494 decisions, 35,953
frames), beside the replay's size; the pictures alone (`--view` of the hour's replay), and
the floor of the process itself (`--help`, a game of one decision with its pictures).
Without a replay the game ends with zephy's absorption, so the hour is measured with it.
Each figure is the process's own peak (GNU time's %M) and wall time, the best of --runs.
The goal, whose verdict ends the output: the hour's peak within twice the replay's size.
Usage: bench/hour_memory.py build-rel/arena/arena [--runs 3] [--decisions 4494]"""
import argparse
import os
import subprocess
import sys
import tempfile

BOTS = "zephy,pilot,chaser,drifter,idle"
TIME = "/usr/bin/time"  # GNU time (Debian's package time)


def measure(command, cwd, runs):
    """The lowest peak resident memory (bytes) and the lowest wall time of `runs` runs, as GNU
    time tells them: a child forked by Python itself would count Python's pages in its peak."""
    peaks, walls = [], []
    told = os.path.join(cwd, "time.txt")
    for _ in range(runs):
        done = subprocess.run([TIME, "-o", told, "-f", "%M %e"] + command, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (" ".join(command), done.stderr))
        with open(told) as f:
            kilobytes, wall = f.read().split()[-2:]
        peaks.append(int(kilobytes) * 1024)
        walls.append(float(wall))
    return min(peaks), min(walls)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("arena")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--decisions", type=int, default=4494, help="of the long game (4,494: an hour)")
    args = parser.parse_args()
    arena = os.path.abspath(args.arena)
    game = [arena, "--fast", "--games", "1", "--seed", "7", "--bots", BOTS, "--threads", "1"]
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "one"))
        rows = []

        def row(what, command):
            peak, wall = measure(command, work, args.runs)
            rows.append((what, peak, wall))
            return peak

        row("the process: --help", [arena, "--help"])
        row("a game of 1 decision, its replay and pictures",
            game + ["--decisions", "1", "--replay-seeds", "7", "--replay", os.path.join(work, "one")])
        hour = row("the long game, its replay, page and chart",
                   game + ["--decisions", str(args.decisions), "--replay-seeds", "7", "--replay", work])
        replay = os.path.join(work, "seed-7.jsonl")
        row("its page and chart alone (--view)", [arena, "--view", replay])
        size = os.path.getsize(replay)
        for what, peak, wall in rows:
            print("%-45s %8.2f MB  %6.2f s" % (what, peak / 1e6, wall))
        print("replay: %d bytes (%.2f MB), page %d bytes, chart %d bytes" %
              (size, size / 1e6, os.path.getsize(os.path.join(work, "seed-7.html")),
               os.path.getsize(os.path.join(work, "seed-7.svg"))))
        ratio = hour / size
        print("goal: the long game's peak within twice its replay's size: %.2f times (%s)" %
              (ratio, "met" if ratio <= 2 else "missed"))


if __name__ == "__main__":
    main()
