#!/usr/bin/env python3
"""The league at play for a while: games per hour with the real zephy, and the league's
memory over the run. A league of several zephy entries (the same program, so that games can
be played side by side: every game has a program in it and a program plays one game at a
time) and the built-in opponents plays with its pages served; every --sample seconds the
league's own memory (VmRSS of the `arena ladder run` process, not of its games) and the
games recorded are read. Prints one JSON object: the games, games per hour, the memory at
the start, at its highest and at the end, the database's size, and the memory by the
minute.

  bench/ladder_bench.py --arena build/arena/arena --zephy build/driver/zephy --seconds 3600
"""
import argparse
import json
import os
import signal
import sqlite3
import subprocess
import tempfile
import time


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024


def games_in(league):
    with sqlite3.connect(league) as db:
        return db.execute("SELECT count(*) FROM games").fetchone()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--zephys", type=int, default=4, help="zephy entries (games at once, at most)")
    parser.add_argument("--at-once", type=int, default=4)
    parser.add_argument("--decisions", type=int, default=200)
    parser.add_argument("--clock-speed", type=int, default=20)
    parser.add_argument("--sample", type=float, default=5)
    args = parser.parse_args()
    arena, zephy = os.path.abspath(args.arena), os.path.abspath(args.zephy)
    with tempfile.TemporaryDirectory() as work:
        league = os.path.join(work, "league.db")
        entries = [["zephy-%d=%s" % (i + 1, zephy)] for i in range(args.zephys)]
        entries += [["--builtin", kind] for kind in ("pilot", "chaser", "drifter", "idle")]
        for entry in entries:
            subprocess.run([arena, "ladder", "--league", league, "add"] + entry, check=True, capture_output=True)
        log = open(os.path.join(work, "league.log"), "w", buffering=1)
        service = subprocess.Popen([arena, "ladder", "--league", league, "run", "--http", "0", "--at-once",
                                    str(args.at_once), "--decisions", str(args.decisions), "--clock-speed",
                                    str(args.clock_speed)], stdout=log, stderr=subprocess.STDOUT)
        start = time.monotonic()
        samples = []
        # The first sample once the league says it plays: before, the process is not yet the arena.
        while service.poll() is None and "league:" not in open(log.name).read():
            time.sleep(0.05)
        try:
            while time.monotonic() - start < args.seconds and service.poll() is None:
                samples.append((time.monotonic() - start, rss_mb(service.pid), games_in(league)))
                time.sleep(args.sample)
            samples.append((time.monotonic() - start, rss_mb(service.pid), games_in(league)))
        finally:
            service.send_signal(signal.SIGINT)
            service.wait(timeout=120)
            log.close()
        elapsed, _, games = samples[-1]
        # Games per hour from the first recorded game on: the start-up is not the league's pace.
        first = next((s for s in samples if s[2] > 0), samples[-1])
        pace = (games - first[2]) / (elapsed - first[0]) * 3600 if elapsed > first[0] else 0
        by_minute = [round(s[1], 1) for i, s in enumerate(samples)
                     if i == 0 or int(s[0] // 60) != int(samples[i - 1][0] // 60)]
        print(json.dumps({
            "seconds": round(elapsed, 1), "games": games, "games_per_hour": round(pace),
            "decisions": args.decisions, "clock_speed": args.clock_speed, "at_once": args.at_once,
            "cores": os.cpu_count(), "rss_start_mb": round(samples[0][1], 1),
            "rss_max_mb": round(max(s[1] for s in samples), 1), "rss_end_mb": round(samples[-1][1], 1),
            "database_mb": round(sum(os.path.getsize(league + end) for end in ("", "-wal")
                                     if os.path.exists(league + end)) / 2**20, 2), "rss_by_minute_mb": by_minute,
            "exit_status": service.returncode}))


if __name__ == "__main__":
    main()
