#!/usr/bin/python3
"""What tournaments of real player programs cost: the start of a game (its namespaces, its
host and a zephy process in its sandbox), then 100 games of 200 decisions with a real zephy in each, side
by side on this machine, and the same through a local Dask cluster of 1 and of 2 workers.
Prints the wall time, the CPU used, the memory of the games at their peak and the most games
hosted at once. The goal, whose verdict ends the output: games played side by side, the run of
many at once taking less than twice one game's time (one at a time it takes as many times as
there are games). tests/e2e/arena_programs_e2e.py checks that the games are hosted at once,
not how long they take, which on a busy machine measures the machine.
With --clock-speeds 1,10,20 it plays the 100 games once at each --clock-speed instead (the
programs' clocks sped up) and says whether each run's files are the first's to the byte; its
goal: the 100 games within 20 s with the same outcome.
Usage: bench/programs_bench.py --arena build/arena/arena --zephy build/driver/zephy [--clock-speeds 1,20]"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
BUBBLEWRAP = "/usr/bin/bwrap"


class Sampler(threading.Thread):
    """The resident memory of the games (their hosts and players) carrying the token, and how
    many game hosts run; the arena that schedules them and Dask's processes are left out."""

    def __init__(self, token, player):
        super().__init__(daemon=True)
        self.token, self.player = token.encode(), player
        self.stop, self.peak_mb, self.peak_hosts, self.most_hosts, self.per_game = False, 0.0, 0, 0, []

    def run(self):
        while not self.stop:
            rss, hosts, games = 0, 0, set()
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if self.token not in f.read():
                            continue
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        words = f.read().split(b"\0")
                    host = b"--host-game" in words[:-1]
                    if host:  # a host's fork keeps its command line until it starts a program
                        games.add(words[words.index(b"--host-game") + 1])
                    # The sandbox's own processes (bubblewrap's) are part of a game's cost.
                    if not host and os.path.realpath("/proc/%s/exe" % pid) not in (self.player, BUBBLEWRAP):
                        continue
                    hosts += host
                    with open("/proc/%s/status" % pid) as f:
                        rss += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
                except (OSError, StopIteration):
                    pass
            self.most_hosts = max(self.most_hosts, len(games))
            if rss / 1024 > self.peak_mb:
                self.peak_mb, self.peak_hosts = rss / 1024, hosts
            if hosts:
                self.per_game.append(rss / 1024 / hosts)
            time.sleep(1)


def measured(command, player):
    token = uuid.uuid4().hex
    sampler = Sampler(token, player)
    sampler.start()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    run = subprocess.run(command, env=dict(os.environ, PROGRAMS_BENCH=token), capture_output=True, text=True)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    sampler.stop = True
    sampler.join()
    if run.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), run.stderr[-3000:]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    per_game = sorted(sampler.per_game)
    return {"wall_s": round(wall, 1), "cpu_s": round(cpu, 1), "peak_mb": round(sampler.peak_mb),
            "hosts_at_peak": sampler.peak_hosts, "most_hosts_at_once": sampler.most_hosts,
            "mb_per_game": round(per_game[len(per_game) // 2], 1) if per_game else None}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--decisions", type=int, default=200)
    parser.add_argument("--at-once", type=int, default=100)
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--clock-speeds", help="comma-separated --clock-speed values: only the clock runs")
    args = parser.parse_args()
    arena, zephy = os.path.abspath(args.arena), os.path.abspath(args.zephy)
    if args.clock_speeds:
        return clock_runs(args, arena, zephy, [int(s) for s in args.clock_speeds.split(",")])
    rows = []
    with tempfile.TemporaryDirectory() as work:
        # A game of one decision, one at a time: its start and end, and one 0.801 s tick.
        starts = 20
        row = measured([arena, "--fast", "--seed", "1", "--games", str(starts), "--decisions", "1", "--at-once", "1",
                        "--player", zephy, "--bots", "chaser", "--results", os.path.join(work, "starts.json")], zephy)
        row["what"] = "%d games of 1 decision, one at a time" % starts
        row["overhead_per_game_s"] = round(row["wall_s"] / starts - 0.801, 3)
        rows.append(row)
        options = ["--decisions", str(args.decisions), "--player", zephy, "--at-once", str(args.at_once)]
        row = measured([arena, "--fast", "--seed", "1", "--games", str(args.games), "--results",
                        os.path.join(work, "one.json")] + options, zephy)
        row["what"] = "%d games of %d decisions, up to %d at once" % (args.games, args.decisions, args.at_once)
        rows.append(row)
        one_game = args.decisions * 0.801 + rows[0]["overhead_per_game_s"]
        side_by_side = {"one_game_s": round(one_game, 1), "wall_s": row["wall_s"],
                        "one_at_a_time_s": round(args.games * one_game, 1), "met": row["wall_s"] < 2 * one_game}
        if not args.skip_dask:
            for workers in (1, 2):
                shard = -(-args.games // workers)
                row = measured(["/usr/bin/python3", os.path.join(HERE, "../cluster/tournament.py"), "--arena", arena,
                                "--local-workers", str(workers), "--shard-games", str(shard), "--seed", "1",
                                "--games", str(args.games), "--results", os.path.join(work, "dask%d.json" % workers),
                                "--"] + options, zephy)
                row["what"] = "the same through Dask, %d local worker%s (shards of %d)" % (
                    workers, "s" if workers > 1 else "", shard)
                rows.append(row)
    for row in rows:
        print(json.dumps(row))
    print("\n| run | wall | CPU | games' memory at peak | per game |\n|---|---|---|---|---|")
    for r in rows:
        print("| %s | %.1f s | %.1f s | %d MB (%d games) | %s |" % (
            r["what"], r["wall_s"], r["cpu_s"], r["peak_mb"], r["hosts_at_peak"],
            "%.1f MB" % r["mb_per_game"] if r["mb_per_game"] else ""))
    print("\ngoal: %d games at once in under twice one game's %.1f s (one at a time: %.1f s): %s (%.1f s, at most %d hosted at once)"
          % (args.games, side_by_side["one_game_s"], side_by_side["one_at_a_time_s"],
             "met" if side_by_side["met"] else "missed", side_by_side["wall_s"], rows[1]["most_hosts_at_once"]))


def clock_runs(args, arena, zephy, speeds):
    """The same tournament at each clock speed: its time, its CPU, and whether its files are
    those of the first speed's run, byte for byte."""
    rows, first = [], None
    with tempfile.TemporaryDirectory() as work:
        for speed in speeds:
            folder = os.path.join(work, str(speed))  # the same file names: the files name each other
            os.mkdir(folder)
            results = os.path.join(folder, "t.json")
            row = measured([arena, "--fast", "--seed", "1", "--games", str(args.games), "--decisions",
                            str(args.decisions), "--player", zephy, "--at-once", str(args.at_once),
                            "--clock-speed", str(speed), "--results", results], zephy)
            with open(results, "rb") as a, open(results[:-len(".json")] + ".games.jsonl", "rb") as b:
                files = a.read() + b.read()
            first = first if first is not None else files
            row.update(speed=speed, same=files == first)
            rows.append(row)
            print(json.dumps(row), flush=True)
    print("\n| --clock-speed | wall | CPU | the same files |\n|---|---|---|---|")
    for r in rows:
        print("| %d | %.1f s | %.1f s | %s |" % (r["speed"], r["wall_s"], r["cpu_s"], "yes" if r["same"] else "NO"))
    best = min(rows, key=lambda r: r["wall_s"])
    met = best["wall_s"] <= 20 and all(r["same"] for r in rows)
    print("\ngoal: %d games of %d decisions within 20 s, the same files: %s (%.1f s at --clock-speed %d)"
          % (args.games, args.decisions, "met" if met else "missed", best["wall_s"], best["speed"]))


if __name__ == "__main__":
    main()
