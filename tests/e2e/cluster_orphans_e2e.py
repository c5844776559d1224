#!/usr/bin/python3
"""A shard's arena on a Dask cluster (a scheduler and one worker under its nanny, on
loopback) ends with whatever ends the shard, and takes its game's host and programs with
it. The arena plays one game of a program that never joins and leaves a child of its own
running; once that child runs, one of CASES is killed (SIGKILL), and every process of the
arena's tree must be gone soon after (zombies count as gone): far sooner than the game
would end (ten minutes) or Dask would end the worker's process by itself (30 s after its
scheduler is lost). The cases run in this order on the one cluster: the nanny starts the
killed worker again, and the shard is played anew there for the last case. Everything
started is ended by its id."""
import argparse
import os
import signal
import sys
import tempfile
import time

from cluster_e2e import DEADLINE, alive, descendants, end_on_terminate, fail, start, status_of, stop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "../../cluster/tournament.py")
# The one game's program: it never joins (the arena would wait ten minutes for it), and what
# it starts is a process of its own, which the sandbox must end with it.
CHILD = "sleep 611"
OPTIONS = ["--player", "absent=sh -c '%s & exec sleep 612'" % CHILD, "--join-timeout", "600", "--decisions", "50",
           "--bots", "idle", "--unsafe-programs"]
# What is killed while the arena plays, and which driver's shard it plays then (a driver of
# its own, or the one before, whose shard is played again).
CASES = [
    ("the driver", "new driver"),      # its tasks are let go: cancelled on the worker
    ("the worker", "new driver"),      # the process that runs the task, under its nanny
    ("the scheduler", "same driver"),  # the worker closes
]
# Seconds the arena's tree has to be gone: half of Dask's own wait for a running task.
GONE = 15


def arena_of(arena, seed, nanny):
    """(the arena playing the seed under a worker process of this nanny, that worker), or None.
    Other tests may play the same seeds with the same arena at the same time."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().decode().split("\0")
        except OSError:
            continue
        if (argv[0] == arena and "--seed" in argv and "--host-game" not in argv and
                argv[argv.index("--seed") + 1:][:1] == [str(seed)]):
            status = status_of(int(entry))
            worker = status_of(status[0]) if status is not None else None
            if worker is not None and worker[0] == nanny:
                return int(entry), status[0]
    return None


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().decode().replace("\0", " ").strip()
    except OSError:
        return ""


def playing(arena, seed, nanny, not_under, driver):
    """Once the arena of the seed runs under a worker of the nanny other than `not_under` and
    its program's child runs too: the arena's whole tree (pid -> start time) and the worker's
    pid."""
    while time.monotonic() < DEADLINE[0]:
        if driver.poll() is not None:
            fail("the driver of seed %d ended (status %d) before its arena was seen playing" % (seed, driver.returncode))
        found = arena_of(arena, seed, nanny)
        if found and found[1] != not_under:
            tree = descendants(found[0])
            if any(command_of(pid) == CHILD for pid in tree):
                return tree, found[1]
        time.sleep(0.05)
    fail("no arena of seed %d with its program's child running" % seed)


def gone_after(tree, what):
    """Waits for every process of the tree to be gone, and returns how long that took; ends
    any left (they are the test's)."""
    killed = time.monotonic()
    while time.monotonic() < killed + GONE:
        if not any(alive(pid, started) for pid, started in tree.items()):
            return time.monotonic() - killed
        time.sleep(0.05)
    left_over = ["%d %s" % (pid, command_of(pid)[:80]) for pid, started in tree.items() if alive(pid, started)]
    for pid, started in tree.items():
        if alive(pid, started):
            os.kill(pid, signal.SIGKILL)
    fail("%d s after %s was killed, the arena's processes still run: %s" % (GONE, what, "; ".join(left_over)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--patience", type=float, default=300, help="seconds the whole test may take")
    args = parser.parse_args()
    end_on_terminate()
    DEADLINE[0] = time.monotonic() + args.patience
    arena = os.path.realpath(args.arena)
    started, trees, took = [], [], []
    with tempfile.TemporaryDirectory() as work:
        log = open(os.path.join(work, "cluster.log"), "w")
        scheduler_file = os.path.join(work, "scheduler.json")
        try:
            scheduler = start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                               "--scheduler-file", scheduler_file], log)
            started.append(scheduler)
            wait_for(scheduler_file)
            nanny = start(["dask-worker", "--scheduler-file", scheduler_file, "--nthreads", "1", "--no-dashboard",
                           "--local-directory", work], log)
            started.append(nanny)
            driver, seed, worker = None, 0, None
            for what, whose in CASES:
                if whose == "new driver":
                    seed += 1
                    results = os.path.join(work, "seed-%d" % seed, "results.json")
                    driver = start([sys.executable, DRIVER, "--scheduler-file", scheduler_file, "--arena", arena,
                                    "--seed", str(seed), "--games", "1", "--shard-games", "1", "--results", results,
                                    "--"] + OPTIONS, log)
                    started.append(driver)
                tree, worker = playing(arena, seed, nanny.pid, worker if whose == "same driver" else None, driver)
                trees.append(tree)
                victim = {"the driver": driver.pid, "the worker": worker, "the scheduler": scheduler.pid}[what]
                os.kill(victim, signal.SIGKILL)
                took.append("%s (%d processes, %.1f s)" % (what, len(tree), gone_after(tree, what)))
        finally:
            # What runs under them now (an arena has a session of its own), and the trees seen.
            for p in started:
                if p.poll() is None:
                    trees.append(descendants(p.pid))
            for p in started:
                stop(p)
            for tree in trees:
                for pid, began in tree.items():
                    if alive(pid, began):
                        os.kill(pid, signal.SIGKILL)
            log.close()
    print("ok: the arena and its game's processes ended with %s" % ", ".join(took))


if __name__ == "__main__":
    main()
