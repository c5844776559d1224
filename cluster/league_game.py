#!/usr/bin/python3
"""One game of a league played on a Dask cluster: what `arena ladder run --scheduler ADDR`
starts in place of a game's arena. It is given the arena's arguments for the game, exactly
as the league would run them here:

  cluster/league_game.py --scheduler ADDR --arena ARENA --folder FOLDER -- ARGUMENT...

and plays them as one task on a worker, with FOLDER (where the league wants the game's
files) replaced by a temporary folder of the worker's. The files the game leaves there (its
games file and its replay) come back and are written into FOLDER here, as if the arena had
run here; the status is the arena's. A worker that dies mid-game has the game played again
on another (Dask's retries); the league records a game once, by its seed, however often it
was played. The league alone writes its database: nothing here touches it.

The arena, and every player program of the league, must be at the same path on every
worker. Whoever can reach the scheduler runs code on its workers (see tournament.py beside
this file): use a cluster of your own, tls:// with its certificates in Dask's configuration
(distributed.comm.tls.*) where others share the network."""
import argparse
import os
import subprocess
import sys
import tempfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tournament  # noqa: E402  the driver's own tools
from tournament import printable, run_arena  # noqa: E402

FAILED = 2


def play_game(arena, arguments, folder):
    """On a worker: the arena run with `folder` replaced by a folder of its own (ended if the
    task is given up, see run_arena); returns its status, what it said and the files it left."""
    import socket  # on the worker
    worker = "%s:%d" % (socket.gethostname(), os.getpid())
    with tempfile.TemporaryDirectory() as work:
        own = [work + a[len(folder):] if a == folder or a.startswith(folder + "/") else a for a in arguments]
        with open(os.path.join(work, ".said"), "w+b") as said:
            status = run_arena([arena] + own, said, subprocess.STDOUT)
            said.seek(0)
            told = said.read()[-4000:]
        files = {}
        for name in os.listdir(work):
            path = os.path.join(work, name)
            if name != ".said" and os.path.isfile(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
    return {"status": status, "said": told, "files": files, "worker": worker}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scheduler", required=True, help="the Dask scheduler's address")
    parser.add_argument("--arena", required=True, help="the arena's path, the same on every worker")
    parser.add_argument("--folder", required=True, help="where the game's files go here")
    parser.add_argument("arguments", nargs=argparse.REMAINDER, help="-- and the arena's arguments")
    args = parser.parse_args()
    arguments = args.arguments[1:] if args.arguments[:1] == ["--"] else args.arguments
    import cloudpickle
    from distributed import Client
    # The workers have no copy of the driver's module: what the task uses of it travels with it.
    cloudpickle.register_pickle_by_value(tournament)
    try:
        client = Client(args.scheduler, timeout=60)
    except (OSError, ValueError, TypeError) as error:
        print("league_game: cannot use the scheduler %s: %s" % (args.scheduler, printable(error)))
        return FAILED
    with client:
        future = client.submit(play_game, args.arena, arguments, os.path.abspath(args.folder),
                               key="league-game-%s" % uuid.uuid4().hex, retries=2, pure=False)
        try:
            done = future.result()
        except Exception as error:  # the game's task failed on every worker that took it
            print("league_game: the game failed on the cluster: %s: %s" % (type(error).__name__, printable(error)))
            return FAILED
    os.makedirs(args.folder, exist_ok=True)
    for name, data in done["files"].items():
        if os.path.basename(name) != name or name.startswith("."):
            continue  # nothing but files of the folder itself
        with open(os.path.join(args.folder, name), "wb") as f:
            f.write(data)
    sys.stdout.write("league_game: played by %s\n" % printable(done["worker"]))
    sys.stdout.write(done["said"].decode("utf-8", "replace"))
    return done["status"] if done["status"] >= 0 else FAILED


if __name__ == "__main__":
    sys.exit(main())
