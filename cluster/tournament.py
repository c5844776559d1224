#!/usr/bin/python3
"""A tournament of the arena across machines: its seeds are cut into shards, each shard is
played as a task on a Dask cluster (arena --fast on the worker, which returns its per-game
lines), and the games are summed up here into the same files and table as one machine
would write (arena --tally). A worker that dies mid-shard has its shard played again
elsewhere; every seed is counted once.

  cluster/tournament.py --seed 1 --games 100 --results out/t.json -- --decisions 200 --player build/driver/zephy
  cluster/tournament.py --scheduler tls://10.0.0.5:8786 --tls-ca-file ca.pem --tls-cert me.pem --tls-key me.key ...

Without --scheduler (or --scheduler-file) a local cluster of --local-workers processes is
started and stopped. The arena (--arena) and every --player command must be found at the
same paths on every worker.

What is safe where. Whoever may submit tasks to a Dask cluster runs code as its workers'
users, and whoever controls the cluster runs code in this driver (results come back
pickled): use only a cluster you own, reachable by no one else.
  - The local cluster is that: scheduler and workers listen on 127.0.0.1 only, speak TLS
    with a certificate made for this run alone (held by this driver and the worker
    processes it starts, never written where others may read it), and refuse every peer
    without it, other local users included. They serve no pages: no dashboard, and the
    HTTP listener each Dask node starts is closed once the cluster is up. The certificate
    needs python3-cryptography.
  - With --scheduler or --scheduler-file, securing the cluster is its owner's business.
    A tcp:// scheduler is neither encrypted nor authenticated: anyone who reaches its port
    runs code on the workers, so keep it on a private network (this driver warns). For a
    tls:// scheduler give the certificates with --tls-ca-file, --tls-cert and --tls-key,
    or in Dask's configuration (distributed.comm.tls.*); a scheduler file holds only the
    address, never certificates.
Whatever the cluster, the games a worker sends back are checked here (each line a game of
its shard's seeds, every seed once) and the arena's tally, which checks every game against
the tournament's settings, has the last word.

Status: the tally's, or 2 when the driver fails (a shard's games that are not games, an
arena that fails on a worker, a scheduler out of reach)."""
import argparse
import json
import logging
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import uuid

# Options of the arena that this driver sets itself, shard by shard.
OWN = {"--seed", "--games", "--results", "--tally", "--replay", "--replay-seeds", "--fast", "--progress"}
FAILED = 2  # as the arena's own status for input it refuses


class Refused(Exception):
    """The run cannot go on; its message is one line that names what failed."""


def printable(text):
    """A worker's word, kept on one line of plain characters."""
    return "".join(c if c.isprintable() else "?" for c in str(text))[:400]


def dies_with_this_process():
    """On Linux, what a child runs before the arena: it is killed (SIGKILL) when the thread that
    started it ends, which the kernel counts as its parent. That thread is the task's, and it
    stays in run_arena until the arena has ended (a Python thread cannot be ended from outside):
    so the arena dies when the worker process dies, however that ends, SIGKILL included. None
    elsewhere."""
    if not sys.platform.startswith("linux"):
        return None
    import ctypes
    prctl = ctypes.CDLL(None, use_errno=True).prctl  # looked up here: the child only calls it
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    prctl.restype = ctypes.c_int
    parent = os.getpid()

    def child():
        if prctl(1, signal.SIGKILL, 0, 0, 0) != 0:  # PR_SET_PDEATHSIG
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")
        if os.getppid() != parent:  # the worker died before the line above
            os._exit(127)
    return child


def given_up_check():
    """On a Dask worker, what tells whether the task running in this thread is given up: its
    worker is closing (it lost its scheduler, or is being shut down: Dask then waits up to 30 s
    for a running task before it ends the process) or the task was cancelled (its client let
    it go, or went away). Dask never interrupts a running task: its arena would play on for
    nobody. Outside a worker, never."""
    try:
        from distributed import get_worker
        from distributed.worker import thread_state
        worker, key = get_worker(), thread_state.key
    except (ImportError, ValueError, AttributeError):
        return lambda: False

    def given_up():
        if worker.status.name in ("closing", "closed", "failed"):
            return True
        task = worker.state.tasks.get(key)
        return task is None or task.state == "cancelled"
    return given_up


def run_arena(command, stdout, stderr):
    """On a worker: runs the arena to its end and returns its status (a negative one: the signal
    that killed it). The arena runs in a process group of its own with its game hosts, whose
    programs die with them: the group is killed when this task is interrupted, or given up
    (then Dask is told to play the task elsewhere, which costs none of its retries), and the
    arena with the worker process if that is killed. Raises OSError or
    subprocess.SubprocessError when it cannot start."""
    run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, start_new_session=True,
                           preexec_fn=dies_with_this_process())
    given_up = given_up_check()
    try:
        while True:
            try:
                return run.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                if given_up():
                    from distributed import Reschedule
                    raise Reschedule() from None
    except BaseException:
        if run.returncode is None:  # not yet waited for: the group is still its
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        raise


def play_shard(arena, options, first_seed, games):
    """On a worker: plays seeds first_seed..first_seed+games-1; returns its games file as it is."""
    import socket  # on the worker
    worker = "%s:%d" % (socket.gethostname(), os.getpid())
    shard = "seeds %d..%d on %s" % (first_seed, first_seed + games - 1, worker)
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "shard.json")
        command = [arena, "--fast", "--seed", str(first_seed), "--games", str(games), "--results", results,
                   "--progress", "0"] + list(options)
        with open(os.path.join(work, "stderr"), "w+b") as errors:
            try:
                status = run_arena(command, subprocess.DEVNULL, errors)
            except (OSError, subprocess.SubprocessError) as error:
                raise RuntimeError("%s: cannot start %s: %s" % (shard, arena, error)) from None
            if status != 0:
                errors.seek(0)
                said = [line for line in errors.read()[-4000:].decode("utf-8", "replace").splitlines() if line.strip()]
                how = "status %d" % status if status > 0 else "killed by signal %d" % -status
                raise RuntimeError("%s: the arena failed (%s): %s" % (shard, how, said[-1] if said else "it said nothing"))
        try:
            with open(os.path.join(work, "shard.games.jsonl"), "rb") as f:
                data = f.read()
        except OSError as error:
            raise RuntimeError("%s: the arena wrote no games: %s" % (shard, error.strerror)) from None
    return {"first_seed": first_seed, "games": games, "data": data, "worker": worker}


def games_of_shard(first_seed, games, worker, data):
    """The lines of a shard's games file by seed, each checked to be a JSON object whose seed is
    one of the shard's, every seed once; whatever else a game must be the tally checks.
    Raises Refused naming the shard and the line."""
    last_seed = first_seed + games - 1
    shard = "seeds %d..%d from %s" % (first_seed, last_seed, printable(worker))
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    by_seed = {}
    for number, raw in enumerate(lines, 1):
        def refuse(why):
            raise Refused("%s: line %d is not a game: %s" % (shard, number, why))
        if number > games:
            refuse("the shard has %d game%s" % (games, "" if games == 1 else "s"))
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            refuse("not UTF-8")
        try:
            game = json.loads(text)
        except json.JSONDecodeError as error:
            refuse("not JSON (%s at column %d)" % (error.msg, error.colno))
        except (ValueError, RecursionError):
            refuse("not JSON")
        if not isinstance(game, dict):
            refuse("not a JSON object")
        if "seed" not in game:
            refuse("no seed")
        seed = game["seed"]
        if type(seed) is not int:  # bool is an int to Python, not to JSON
            refuse("its seed is not an integer: %s" % printable(json.dumps(seed))[:40])
        if not first_seed <= seed <= last_seed:
            refuse("seed %d is not one of the shard's" % seed)
        if seed in by_seed:
            refuse("seed %d again (line %d)" % (seed, by_seed[seed][0]))
        by_seed[seed] = (number, text)
    if len(lines) < games:
        missing = min(set(range(first_seed, last_seed + 1)) - set(by_seed))
        raise Refused("%s: %d line%s for %d games (none of seed %d)" % (
            shard, len(lines), "" if len(lines) == 1 else "s", games, missing))
    return {seed: text for seed, (_, text) in by_seed.items()}


def shards(first_seed, games, per_shard):
    return [(s, min(per_shard, first_seed + games - s)) for s in range(first_seed, first_seed + games, per_shard)]


def abandoned_wait(record):
    """Whether a log record is asyncio's word on a timed wait that nobody awaits any more: Dask's
    batched stream leaves one behind when its client closes, reported once it is collected."""
    error = record.exc_info[1] if record.exc_info else None
    return record.getMessage().startswith("Future exception was never retrieved") and isinstance(error, TimeoutError)


def local_cluster(workers, directory):
    """Scheduler and workers on 127.0.0.1, speaking TLS with a certificate of this run's own,
    serving no pages."""
    import dask
    from distributed import Nanny, Scheduler, SpecCluster
    from distributed.security import Security
    try:
        security = Security.temporary()
    except ImportError:
        raise Refused("the local cluster needs python3-cryptography for its certificate") from None
    common = {"host": "127.0.0.1", "protocol": "tls://", "security": security,
              # Every node starts an HTTP listener: on loopback, without a dashboard or any route
              # (it would still list its routes, none), and closed once it is up (without_pages).
              "dashboard": False, "dashboard_address": "127.0.0.1:0"}
    # The workers take the configuration along to their processes.
    with dask.config.set({"distributed.scheduler.http.routes": [], "distributed.worker.http.routes": []}):
        return SpecCluster(
            scheduler={"cls": Scheduler, "options": dict(common, port=0)},
            workers={"local-%d" % i: {"cls": Nanny, "options": dict(common, nthreads=1, local_directory=directory,
                                                                      silence_logs=logging.ERROR)}
                     for i in range(workers)},
            security=security, silence_logs=logging.ERROR, name="tournament")


def stop_pages(dask_scheduler=None, dask_worker=None):
    (dask_scheduler or dask_worker).http_server.stop()


def without_pages(client):
    """The local cluster's HTTP listeners closed: the scheduler's, the workers', and those of
    the workers that a nanny starts again."""
    from distributed.diagnostics.plugin import WorkerPlugin

    class NoPages(WorkerPlugin):
        name = "tournament-no-pages"

        def setup(self, worker):
            stop_pages(dask_worker=worker)

    client.run_on_scheduler(stop_pages)
    client.register_worker_plugin(NoPages())  # applied to every worker before it returns


def connect(args, directory):
    from distributed import Client
    security = None
    if args.tls_ca_file or args.tls_cert or args.tls_key:
        from distributed.security import Security
        security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                            tls_client_key=args.tls_key, require_encryption=True)
    try:
        if args.scheduler_file:
            return Client(scheduler_file=args.scheduler_file, security=security), None
        if args.scheduler:
            return Client(args.scheduler, security=security), None
    except TypeError as error:  # what Dask makes of a tls:// address without certificates
        raise Refused("cannot use the scheduler %s without certificates: give --tls-ca-file, --tls-cert and "
                      "--tls-key (%s)" % (args.scheduler or args.scheduler_file, printable(error))) from None
    except (OSError, ValueError) as error:  # unreachable, refused, not an address
        raise Refused("cannot use the scheduler %s: %s" % (
            args.scheduler or args.scheduler_file, printable(str(error).splitlines()[0] if str(error) else error))) from None
    cluster = local_cluster(args.local_workers, directory)
    client = Client(cluster)
    without_pages(client)
    return client, cluster


def failure_of(error, first_seed, games):
    """A task's exception as one line that names its shard."""
    said = (str(error).strip().splitlines() or [type(error).__name__])[0]
    if said.startswith("seeds "):  # play_shard's own
        return printable(said)
    if type(error).__name__ == "KilledWorker":
        said = "every worker that played it died"
    return printable("seeds %d..%d: %s: %s" % (first_seed, first_seed + games - 1, type(error).__name__, said))


def play(args, options, arena, directory):
    """The shards played on the cluster: the games by seed, and which shard each came from."""
    from distributed import as_completed
    client, cluster = connect(args, directory)
    started = time.monotonic()
    futures = {}
    try:
        address = client.scheduler.address
        if cluster is None and not address.startswith("tls://"):
            print("cluster: warning: %s is neither encrypted nor authenticated: whoever reaches it runs code on "
                  "its workers" % address, file=sys.stderr, flush=True)
        work = shards(args.seed, args.games, args.shard_games)
        print("cluster: %d games in %d shards on %s" % (args.games, len(work), address), flush=True)
        # Keys that say which seeds a task plays, for whoever watches the scheduler.
        run = uuid.uuid4().hex[:8]
        futures.update({client.submit(play_shard, arena, options, s, n, key="seeds-%d-%d-%s" % (s, s + n - 1, run),
                                      retries=2): (s, n) for s, n in work})
        lines, origin = {}, {}
        for done, future in enumerate(as_completed(list(futures)), 1):
            first_seed, games = futures[future]
            try:
                shard = future.result()
            except Exception as error:
                raise Refused(failure_of(error, first_seed, games)) from None
            for seed, text in games_of_shard(first_seed, games, shard["worker"], shard["data"]).items():
                lines[seed] = text
                origin[seed] = "seeds %d..%d from %s" % (first_seed, first_seed + games - 1, printable(shard["worker"]))
            print("cluster: seeds %d.. done by %s (%d of %d shards, %.0f s)" % (
                first_seed, printable(shard["worker"]), done, len(work), time.monotonic() - started), flush=True)
        return lines, origin
    finally:
        client.cancel([f for f in futures if not f.done()])  # what is left of a run that failed
        client.close()
        if cluster is not None:
            cluster.close()


def tally(args, options, arena, lines, origin, directory):
    """Sums the games up, exactly as one machine would have written them; returns the status.
    A refusal is told as the tally tells it, with the shard of the game it names."""
    merged = os.path.join(directory, "games.jsonl")
    seeds = sorted(lines)
    with open(merged, "w") as f:
        for seed in seeds:
            f.write(lines[seed] + "\n")
    run = subprocess.run([arena, "--fast", "--seed", str(args.seed), "--games", str(args.games),
                          "--results", args.results, "--tally", merged] + options, stderr=subprocess.PIPE)
    said = [line.replace(merged, "the merged games") for line in run.stderr.decode("utf-8", "replace").splitlines()]
    status = run.returncode if run.returncode >= 0 else 128 - run.returncode
    if status == 0:
        for line in said:
            print(line, file=sys.stderr)
        return 0
    told = [line for line in said if line.strip()]
    for line in told[:-1]:
        print(line, file=sys.stderr)
    message = told[-1] if told else "it said nothing"
    # Which game it refused: the merged file's line, or a seed it names.
    line = re.search(r"the merged games line (\d+)", message)
    seed = seeds[int(line.group(1)) - 1] if line and 0 < int(line.group(1)) <= len(seeds) else None
    if seed is None:
        named = re.search(r"\bseed (\d+)", message)
        seed = int(named.group(1)) if named else None
    where = origin[seed] + ": " if seed in origin else ""
    how = "status %d" % status if run.returncode > 0 else "killed by signal %d" % -run.returncode
    print("cluster: %sthe tally refused them (%s): %s" % (where, how, printable(message)), file=sys.stderr, flush=True)
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (tls://host:8786, tcp://host:8786)")
    parser.add_argument("--scheduler-file", help="the scheduler's file, as dask scheduler --scheduler-file writes it")
    parser.add_argument("--tls-ca-file", help="with --scheduler or --scheduler-file: the cluster's certificate authority")
    parser.add_argument("--tls-cert", help="with --scheduler or --scheduler-file: this client's certificate")
    parser.add_argument("--tls-key", help="with --scheduler or --scheduler-file: this client's private key")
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
    if args.games < 1 or args.shard_games < 1 or args.seed < 0 or args.local_workers < 1:
        parser.error("--games, --shard-games and --local-workers must be at least 1, --seed at least 0")
    if (args.tls_ca_file or args.tls_cert or args.tls_key) and not (args.scheduler or args.scheduler_file):
        parser.error("--tls-* are for a cluster of --scheduler or --scheduler-file; the local one makes its own")
    if args.scheduler and args.scheduler_file:
        parser.error("--scheduler or --scheduler-file, not both")
    arena = os.path.abspath(args.arena)
    logging.getLogger("asyncio").addFilter(lambda record: not abandoned_wait(record))

    try:
        # Private to this run: the merged games, and the local workers' own files.
        with tempfile.TemporaryDirectory(prefix="tournament-") as directory:
            lines, origin = play(args, options, arena, directory)
            status = tally(args, options, arena, lines, origin, directory)
    except Refused as refusal:
        print("cluster: %s" % refusal, file=sys.stderr, flush=True)
        status = FAILED
    except KeyboardInterrupt:
        print("cluster: interrupted", file=sys.stderr, flush=True)
        status = 128 + signal.SIGINT
    sys.exit(status)


if __name__ == "__main__":
    main()
