#!/usr/bin/python3
"""A league whose games are played on a Dask cluster started here (a scheduler and two
workers on loopback): one worker is killed (SIGKILL) while it plays a game, which the other
plays again; the league records every game once, its database sound, and the games are the
very games the same league plays on this machine alone (its exported lines byte for byte).
Everything started is ended by its id."""
import argparse
import json
import os
import signal
import sqlite3
import subprocess
import tempfile
import time

from cluster_e2e import DEADLINE, end_on_terminate, fail, left, start, status_of, stop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "../../cluster/league_game.py")
GAMES = 6
# One game at a time, so that who meets whom follows from the games alone, and the two
# leagues play the same games.
RUN = ["run", "--games", str(GAMES), "--at-once", "1", "--seats", "2", "--unsafe-programs"]
PACE = []  # the games' length and zephy's clock, from the command line


def parent_of(pid):
    status = status_of(pid)
    return status[0] if status else None


def seed_played_by(worker, arena):
    """The seed of the game the worker's arena plays now, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or parent_of(int(entry)) != worker:
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().decode().split("\0")
        except OSError:
            continue
        if argv[0] == arena and "--seed" in argv:
            return int(argv[argv.index("--seed") + 1])
    return None


def league_of(arena, zephy, folder):
    league = os.path.join(folder, "league.db")
    os.makedirs(folder)
    for entry in (["zephy-1=" + zephy], ["zephy-2=" + zephy], ["--builtin", "pilot"], ["--builtin", "chaser"]):
        subprocess.run([arena, "ladder", "--league", league, "add"] + entry, check=True, capture_output=True)
    return league


def on_cluster(arena, zephy, work, address, workers):
    """The league played on the cluster; once a worker plays a game, that worker is killed.
    Returns the league's file, what it said and the seed of the game the worker was playing."""
    league = league_of(arena, zephy, os.path.join(work, "cluster"))
    service = subprocess.Popen([arena, "ladder", "--league", league] + RUN + PACE +
                               ["--scheduler", address, "--cluster-script", SCRIPT],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=work,
                               start_new_session=True)  # stop() ends its session
    lost = None
    try:
        while lost is None and service.poll() is None and time.monotonic() < DEADLINE[0]:
            for worker in workers:
                lost = seed_played_by(worker.pid, arena)
                if lost is not None:
                    os.kill(worker.pid, signal.SIGKILL)
                    break
            time.sleep(0.02)
        out, _ = service.communicate(timeout=left())
    finally:
        stop(service)
    if lost is None:
        fail("no worker was seen playing a game:\n" + out)
    if service.returncode != 0:
        fail("the league on the cluster failed (%d):\n%s" % (service.returncode, out))
    return league, out, lost


def exported(arena, league):
    return subprocess.run([arena, "ladder", "--league", league, "export"], check=True, capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    parser.add_argument("--decisions", type=int, default=40)
    parser.add_argument("--clock-speed", type=int, default=4,
                        help="zephy's clock sped up so that a game takes seconds (1 under the sanitizers)")
    parser.add_argument("--patience", type=float, default=1700, help="seconds the whole test may take")
    args = parser.parse_args()
    end_on_terminate()
    DEADLINE[0] = time.monotonic() + args.patience
    PACE[:] = ["--decisions", str(args.decisions), "--clock-speed", str(args.clock_speed)]
    arena, zephy = os.path.realpath(args.arena), os.path.realpath(args.zephy)
    with tempfile.TemporaryDirectory() as work:
        scheduler_file = os.path.join(work, "scheduler.json")
        log = open(os.path.join(work, "cluster.log"), "w")
        started = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                          "--scheduler-file", scheduler_file], log)]
        try:
            wait_for(scheduler_file)
            with open(scheduler_file) as f:
                address = json.load(f)["address"]
            workers = [start(["dask-worker", address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
                              "--name", name, "--local-directory", work], log) for name in ("worker-a", "worker-b")]
            started += workers
            league, out, lost = on_cluster(arena, zephy, work, address, workers)
            if sum(w.poll() is None for w in workers) != 1:
                fail("not exactly one worker was killed")
        finally:
            for p in started:
                stop(p)
            log.close()
        with sqlite3.connect(league) as db:
            integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
            seeds = sorted(row[0] for row in db.execute("SELECT seed FROM games"))
        if integrity != "ok":
            fail("the database is not sound: " + integrity)
        if seeds != list(range(1, GAMES + 1)):
            fail("the games recorded are seeds %s, not 1..%d once each:\n%s" % (seeds, GAMES, out))
        if out.count("game of seed %d over" % lost) != 1:
            fail("the game of seed %d, lost with its worker, was not played again once:\n%s" % (lost, out))
        # The same league on this machine alone plays the same games.
        alone = league_of(arena, zephy, os.path.join(work, "alone"))
        subprocess.run([arena, "ladder", "--league", alone] + RUN + PACE, check=True, capture_output=True, timeout=left())
        if exported(arena, alone) != exported(arena, league):
            fail("the cluster's games differ from this machine's:\n%s\n%s" % (exported(arena, league).decode(),
                                                                            exported(arena, alone).decode()))
    print("ok: %d games on two workers, one killed while it played seed %d, which the other played again; "
          "each game once, the same games as on one machine" % (GAMES, lost))


if __name__ == "__main__":
    main()
