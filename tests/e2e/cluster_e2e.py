#!/usr/bin/python3
"""A tournament across a Dask cluster started here (a scheduler and two worker processes on
loopback): the merged results equal one machine's for the same seeds byte for byte, also
when one worker is killed while it plays a shard. Everything started is ended by its id."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "../../cluster/tournament.py")
# Games long enough that a shard takes a while: the kill lands in the middle of one.
OPTIONS = ["--decisions", "20000", "--threads", "1", "--bots", "chaser,pilot,idle"]
GAMES, SHARD = 12, 2


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            fail("%s did not appear" % path)
        time.sleep(0.1)


def start(command, log):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def single_machine(arena, work):
    os.makedirs(os.path.join(work, "single"))
    results = os.path.join(work, "single", "results.json")
    run = subprocess.run([arena, "--fast", "--seed", "1", "--games", str(GAMES), "--results", results] + OPTIONS,
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        fail("one machine: status %d\n%s" % (run.returncode, run.stderr))
    return results


def busy_shard(client, name):
    """The seeds the named worker is playing now, once it plays some."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        workers = client.scheduler_info()["workers"]
        address = next(a for a, w in workers.items() if w.get("name") == name)
        keys = [str(k) for k in client.processing().get(address, []) if str(k).startswith("seeds-")]
        if keys:
            return keys[0].split("-")[1]
        time.sleep(0.05)
    fail("%s never played a shard" % name)


def on_cluster(arena, work, scheduler_file, victim):
    """Runs the driver; once the first shard is in, kills the victim worker in the middle of
    another. Returns what the driver printed and the first seed of the shard it was playing."""
    from distributed import Client
    watcher = Client(scheduler_file=scheduler_file)
    os.makedirs(os.path.join(work, "cluster"))
    results = os.path.join(work, "cluster", "results.json")
    driver = subprocess.Popen([sys.executable, DRIVER, "--scheduler-file", scheduler_file, "--arena", arena,
                               "--seed", "1", "--games", str(GAMES), "--shard-games", str(SHARD),
                               "--results", results, "--"] + OPTIONS,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    printed, killed_after, lost = [], None, None
    deadline = time.monotonic() + 300
    for line in driver.stdout:
        printed.append(line)
        if killed_after is None and "done by" in line:
            lost = busy_shard(watcher, "worker-a")
            os.kill(victim.pid, signal.SIGKILL)
            killed_after = len([p for p in printed if "done by" in p])
        if time.monotonic() > deadline:
            driver.kill()
            fail("the driver did not end:\n" + "".join(printed))
    driver.wait(timeout=60)
    watcher.close()
    if driver.returncode != 0:
        fail("the driver failed (%d):\n%s" % (driver.returncode, "".join(printed)))
    return results, printed, killed_after, lost


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    args = parser.parse_args()
    arena = os.path.abspath(args.arena)
    with tempfile.TemporaryDirectory() as work:
        scheduler_file = os.path.join(work, "scheduler.json")
        log = open(os.path.join(work, "cluster.log"), "w")
        started = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                          "--scheduler-file", scheduler_file], log)]
        try:
            wait_for(scheduler_file, 60)
            workers = [start(["dask-worker", "--scheduler-file", scheduler_file, "--nthreads", "1", "--no-nanny",
                              "--no-dashboard", "--name", name, "--local-directory", work], log)
                       for name in ("worker-a", "worker-b")]
            started += workers
            single = single_machine(arena, work)
            results, printed, killed_after, lost = on_cluster(arena, work, scheduler_file, workers[0])
            shards_done = sum("done by" in p for p in printed)
            if killed_after is None or shards_done != GAMES // SHARD or killed_after >= shards_done:
                fail("the worker was not killed mid-run:\n" + "".join(printed))
            # The shard it was playing was played again by the other worker, and counted once.
            again = [p for p in printed if p.startswith("cluster: seeds %s.. done by" % lost)]
            if len(again) != 1 or str(workers[1].pid) not in again[0]:
                fail("the shard of seed %s was not played again elsewhere:\n%s" % (lost, "".join(printed)))
            if workers[0].poll() is None:
                fail("the killed worker still runs")
            for name in ("results.json", "results.games.jsonl"):
                with open(single[:-len("results.json")] + name, "rb") as a, open(results[:-len("results.json")] + name, "rb") as b:
                    if a.read() != b.read():
                        fail("%s differs between one machine and the cluster" % name)
            with open(results) as f:
                if json.load(f)["games"] != GAMES:
                    fail("not every game counted")
        finally:
            for p in started:
                if p.poll() is None:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
            log.close()
    print("ok: %d games in %d shards on two workers; one killed while it played seeds %s.., which the other played "
          "again: the same files as one machine" % (GAMES, GAMES // SHARD, lost))


if __name__ == "__main__":
    main()
