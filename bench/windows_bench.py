#!/usr/bin/python3
"""The Windows build of the arena (arena.exe, under Wine) beside the Linux build, in one run:
fast-mode games per second (one worker thread, and one per core), and the wall time of a
lockstep game against the real zephy (Linux) on 127.0.0.1:1986. Each figure is the best of
--runs runs; the two builds take turns, so that both see the same machine.
Usage: bench/windows_bench.py --linux build/arena/arena --windows build-windows/arena/arena.exe
                              --zephy build/driver/zephy [--games 40] [--runs 3]"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"


def command(arena):
    return [WINE, arena] if arena.endswith(".exe") else [arena]


def environment():
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    return env


def fast_seconds(arena, games, threads):
    with tempfile.TemporaryDirectory() as work:
        started = time.monotonic()
        subprocess.run(command(arena) + ["--fast", "--games", str(games), "--decisions", "200", "--seed", "1",
                                         "--threads", str(threads), "--results", "results.json"],
                       cwd=work, check=True, capture_output=True, env=environment())
        return time.monotonic() - started


def lockstep_seconds(arena, zephy, duration):
    with tempfile.TemporaryDirectory() as work:
        started = time.monotonic()
        server = subprocess.Popen(command(arena) + ["--seed", "5", "--lockstep", "--duration", str(duration),
                                                    "--wait-players", "1", "--replay", "replay.jsonl"],
                                  cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  env=environment())
        while True:
            line = server.stdout.readline()
            if not line:
                raise SystemExit("the arena did not start")
            if line.startswith("arena: listening"):
                break
        player = subprocess.Popen([zephy], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.communicate(timeout=600)
        player.wait(timeout=60)
        if server.returncode != 0:
            raise SystemExit("the lockstep game failed")
        return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--zephy", required=True)
    parser.add_argument("--games", type=int, default=40)
    parser.add_argument("--duration", type=float, default=60)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    builds = {"Linux": os.path.abspath(args.linux), "Windows (Wine)": os.path.abspath(args.windows)}
    cores = os.cpu_count()
    rows = {name: {} for name in builds}
    for _ in range(args.runs):
        for name, arena in builds.items():
            for threads in (1, cores):
                seconds = fast_seconds(arena, args.games, threads)
                key = "fast, %d thread%s" % (threads, "" if threads == 1 else "s")
                rows[name][key] = min(rows[name].get(key, seconds), seconds)
            seconds = lockstep_seconds(arena, os.path.abspath(args.zephy), args.duration)
            rows[name]["lockstep"] = min(rows[name].get("lockstep", seconds), seconds)
    print("%d fast-mode games of 200 decisions; a lockstep game of %g s against zephy; best of %d runs, %d cores"
          % (args.games, args.duration, args.runs, cores))
    print("%-16s %20s %20s %16s" % ("build", "fast, 1 thread", "fast, %d threads" % cores, "lockstep game"))
    for name, row in rows.items():
        one, many = row["fast, 1 thread"], row["fast, %d threads" % cores]
        print("%-16s %13.1f games/s %13.1f games/s %14.2f s" % (name, args.games / one, args.games / many,
                                                               row["lockstep"]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
