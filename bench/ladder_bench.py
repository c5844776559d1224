#!/usr/bin/env python3
"""The league at play for a while (an hour's soak): games per hour with the real zephy, the
league's memory over the run, its write-ahead log's largest size and the bytes each game
takes on disk. A league of several zephy entries (the same program, so that games can
be played side by side: every game has a program in it and a program plays one game at a
time) and the built-in opponents plays with its pages served; every --sample seconds the
league's own memory (VmRSS of the `arena ladder run` process, not of its games) and the
games recorded and the sizes of the database and its log are read. Prints one JSON object:
the games, games per hour, the memory at the start, at its highest, at the end and its
growth after the first ten minutes (MB a minute and in all, each minute's lowest), the database's size, the log's
largest, the bytes of a game's result and of a kept replay, and the memory by the minute.
--keep-replays is handed to the league (its default otherwise).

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
    try:
        with open("/proc/%d/status" % pid) as status:
            return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024
    except (OSError, StopIteration):
        return None  # the league ended (stopped by hand, or failed) between two looks


def read(league, query):
    # Read only, as a visitor would: the bench writes nothing to the league it measures.
    db = sqlite3.connect("file:%s?mode=ro" % league, uri=True)
    try:
        return db.execute(query).fetchone()
    finally:
        db.close()


def games_in(league):
    return read(league, "SELECT count(*) FROM games")[0]


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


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
    parser.add_argument("--keep-replays", default=None)
    parser.add_argument("--folder", default=None, help="keep the league here (default: a temporary folder)")
    args = parser.parse_args()
    arena, zephy = os.path.abspath(args.arena), os.path.abspath(args.zephy)
    with tempfile.TemporaryDirectory(dir=args.folder) as work:
        league = os.path.join(work, "league.db")
        entries = [["zephy-%d=%s" % (i + 1, zephy)] for i in range(args.zephys)]
        entries += [["--builtin", kind] for kind in ("pilot", "chaser", "drifter", "idle")]
        for entry in entries:
            subprocess.run([arena, "ladder", "--league", league, "add"] + entry, check=True, capture_output=True)
        log = open(os.path.join(work, "league.log"), "w", buffering=1)
        service = subprocess.Popen([arena, "ladder", "--league", league, "run", "--http", "0", "--at-once",
                                    str(args.at_once), "--decisions", str(args.decisions), "--clock-speed",
                                    str(args.clock_speed)] +
                                   (["--keep-replays", args.keep_replays] if args.keep_replays else []),
                                   stdout=log, stderr=subprocess.STDOUT)
        start = time.monotonic()
        samples, largest_log = [], 0
        # The first sample once the league says it plays: before, the process is not yet the arena.
        while service.poll() is None and "league:" not in open(log.name).read():
            time.sleep(0.05)
        try:
            while time.monotonic() - start < args.seconds and service.poll() is None:
                rss = rss_mb(service.pid)
                if rss is not None:
                    samples.append((time.monotonic() - start, rss, games_in(league)))
                largest_log = max(largest_log, size(league + "-wal"))
                time.sleep(args.sample)
            rss = rss_mb(service.pid)
            if rss is not None:
                samples.append((time.monotonic() - start, rss, games_in(league)))
            database = size(league) + size(league + "-wal")
            results, replays, kept, replay_total = read(
                league, "SELECT avg(length(results)), avg(length(replay)), count(replay), "
                "coalesce(sum(length(replay)), 0) FROM games")
        finally:
            service.send_signal(signal.SIGINT)
            service.wait(timeout=120)
            log.close()
        elapsed, _, games = samples[-1]
        # Games per hour from the first recorded game on: the start-up is not the league's pace.
        first = next((s for s in samples if s[2] > 0), samples[-1])
        pace = (games - first[2]) / (elapsed - first[0]) * 3600 if elapsed > first[0] else 0
        # Each minute's lowest memory: what the league holds, without the buffers of a game
        # being recorded at that moment (a replay read and packed comes and goes).
        by_minute = {}
        for t, rss, _ in samples:
            by_minute[int(t // 60)] = min(rss, by_minute.get(int(t // 60), rss))
        by_minute = [round(by_minute[m], 1) for m in sorted(by_minute)]
        # The growth once the league is under way: from its eleventh minute to its last whole one.
        settled = by_minute[10] if len(by_minute) > 12 else by_minute[0]
        minutes = max(len(by_minute) - 2 - (10 if len(by_minute) > 12 else 0), 0)
        growth = by_minute[-2] - settled if len(by_minute) > 1 else 0
        print(json.dumps({
            "seconds": round(elapsed, 1), "games": games, "games_per_hour": round(pace),
            "decisions": args.decisions, "clock_speed": args.clock_speed, "at_once": args.at_once,
            "cores": os.cpu_count(), "rss_start_mb": round(samples[0][1], 1),
            "rss_max_mb": round(max(s[1] for s in samples), 1), "rss_end_mb": round(samples[-1][1], 1),
            "rss_growth_after_10_min_mb": round(growth, 2),
            "rss_growth_mb_per_minute": round(growth / minutes, 4) if minutes > 0 else None,
            "database_mb": round(database / 2**20, 2), "largest_log_mb": round(largest_log / 2**20, 2),
            "bytes_per_game": round(database / games) if games else None,
            # All but the replays: what each game adds for good, whichever replays are kept.
            "bytes_per_game_but_replays": round((database - replay_total) / games) if games else None,
            "result_bytes_per_game": round(results or 0), "kept_replay_bytes": round(replays or 0),
            "replays_kept": kept, "rss_lowest_by_minute_mb": by_minute,
            "exit_status": service.returncode}))


if __name__ == "__main__":
    main()
