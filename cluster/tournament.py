#!/usr/bin/python3
"""A tournament of the arena across machines: its seeds are cut into shards, each shard is
played as a task on a Dask cluster (arena --fast on the worker, which returns its per-game
lines), and the games are summed up here into the same files and table as one machine
would write (arena --tally). A worker that dies mid-shard has its shard played again
elsewhere; every seed is counted once.

  cluster/tournament.py --seed 1 --games 100 --results out/t.json -- --decisions 200 --player build/driver/zephy
  cluster/tournament.py --scheduler tcp://10.0.0.5:8786 ... -- ...

Without --scheduler (or --scheduler-file) a local cluster of --local-workers processes is
started and stopped. The arena (--arena) and every --player command must be found at the
same paths on every worker."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import uuid

# Options of the arena that this driver sets itself, shard by shard.
OWN = {"--seed", "--games", "--results", "--tally", "--replay", "--replay-seeds", "--fast", "--progress"}


def play_shard(arena, options, first_seed, games):
    """On a worker: plays seeds first_seed.. first_seed+games-1; returns their result lines."""
    import socket  # on the worker
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "shard.json")
        run = subprocess.run([arena, "--fast", "--seed", str(first_seed), "--games", str(games), "--results", results,
                              "--progress", "0"] + list(options), capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("arena on %s failed (status %d) for seeds %d..%d:\n%s" % (
                socket.gethostname(), run.returncode, first_seed, first_seed + games - 1, run.stderr[-4000:]))
        with open(os.path.join(work, "shard.games.jsonl")) as f:
            lines = f.read().splitlines()
    if len(lines) != games:
        raise RuntimeError("seeds %d..%d gave %d games" % (first_seed, first_seed + games - 1, len(lines)))
    return {"first_seed": first_seed, "lines": lines, "worker": socket.gethostname() + ":" + str(os.getpid())}


def shards(first_seed, games, per_shard):
    return [(s, min(per_shard, first_seed + games - s)) for s in range(first_seed, first_seed + games, per_shard)]


def connect(args):
    from distributed import Client, LocalCluster
    if args.scheduler_file:
        return Client(scheduler_file=args.scheduler_file), None
    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.local_workers, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    return Client(cluster), cluster


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (tcp://host:8786)")
    parser.add_argument("--scheduler-file", help="the scheduler's file, as dask scheduler --scheduler-file writes it")
    parser.add_argument("--local-workers", type=int, default=2, help="without a scheduler: local worker processes")
    parser.add_argument("--arena", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../build/arena/arena"),
                        help="the arena, at this path on every worker too")
    parser.add_argument("--seed", type=int, required=True, help="the first seed")
    parser.add_argument("--games", type=int, required=True)
    parser.add_argument("--shard-games", type=int, default=10, help="games per task")
    parser.add_argument("--results", required=True, help="the tournament's file; its games file goes beside it")
    parser.add_argument("options", nargs=argparse.REMAINDER, help="-- and the arena's tournament options")
    args = parser.parse_args()
    options = args.options[1:] if args.options[:1] == ["--"] else args.options
    clash = sorted(OWN & {o.split("=")[0] for o in options})
    if clash:
        parser.error("set by the driver, not after --: " + ", ".join(clash))
    if args.games < 1 or args.shard_games < 1 or args.seed < 0:
        parser.error("--games and --shard-games must be at least 1, --seed at least 0")
    arena = os.path.abspath(args.arena)

    from distributed import as_completed
    client, cluster = connect(args)
    started = time.monotonic()
    try:
        work = shards(args.seed, args.games, args.shard_games)
        print("cluster: %d games in %d shards on %s" % (args.games, len(work), client.scheduler.address), flush=True)
        # Keys that say which seeds a task plays, for whoever watches the scheduler.
        run = uuid.uuid4().hex[:8]
        futures = [client.submit(play_shard, arena, options, s, n, key="seeds-%d-%d-%s" % (s, s + n - 1, run), retries=2)
                   for s, n in work]
        lines = {}
        for done, future in enumerate(as_completed(futures), 1):
            shard = future.result()
            for text in shard["lines"]:
                lines[json.loads(text)["seed"]] = text  # by seed: a shard played twice counts once
            print("cluster: seeds %d.. done by %s (%d of %d shards, %.0f s)" % (
                shard["first_seed"], shard["worker"], done, len(work), time.monotonic() - started), flush=True)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    # Summed up here, exactly as one machine would have written it.
    with tempfile.TemporaryDirectory() as work_dir:
        merged = os.path.join(work_dir, "merged.jsonl")
        with open(merged, "w") as f:
            for seed in sorted(lines):
                f.write(lines[seed] + "\n")
        tally = subprocess.run([arena, "--fast", "--seed", str(args.seed), "--games", str(args.games),
                                "--results", args.results, "--tally", merged] + options)
    sys.exit(tally.returncode)


if __name__ == "__main__":
    main()
