#!/usr/bin/python3
"""A tournament across a Dask cluster started here (a scheduler and two worker processes on
loopback): a shard whose games are not games is refused, named, with status 2 and no
traceback; the merged results equal one machine's for the same seeds byte for byte, also
when one worker is killed while it plays a shard, and the arena that worker ran dies with
it. Then the driver's own local cluster: every socket of it listens on 127.0.0.1 only,
none serves a page, and a client without the run's certificate is refused. Everything
started is ended by its id."""
import argparse
import http.client
import json
import os
import queue
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "../../cluster/tournament.py")
FAKE = os.path.join(HERE, "cluster_fake_arena.py")
# The tournament played on one machine and on the cluster.
OPTIONS = ["--decisions", "20000", "--threads", "1", "--bots", "chaser,pilot,idle"]
GAMES, SHARD = 12, 2
# Short games, where only what the driver makes of them matters.
SHORT = ["--decisions", "50", "--threads", "1", "--bots", "chaser,pilot,idle"]

# A worker gives back the games of seeds 3..4 (of seeds 1..6, two a shard) spoilt as the fake
# arena's case says: who refuses them (the driver before the tally, or the tally), with what
# status, and what the driver says after naming that shard.
BAD_SHARDS = [
    ("not-json", "driver", 2, r"line 2 is not a game: not JSON \(Expecting value at column 1\)"),
    ("not-utf8", "driver", 2, r"line 2 is not a game: not UTF-8"),
    ("cut-short", "driver", 2, r"line 2 is not a game: not JSON \(.+\)"),
    ("array", "driver", 2, r"line 1 is not a game: not a JSON object"),
    ("no-seed", "driver", 2, r"line 1 is not a game: no seed"),
    ("seed-text", "driver", 2, r'line 1 is not a game: its seed is not an integer: "3"'),
    ("seed-fraction", "driver", 2, r"line 1 is not a game: its seed is not an integer: 3\.5"),
    ("seed-true", "driver", 2, r"line 1 is not a game: its seed is not an integer: true"),
    ("seed-of-another-shard", "driver", 2, r"line 2 is not a game: seed 5 is not one of the shard's"),
    ("seed-twice", "driver", 2, r"line 2 is not a game: seed 3 again \(line 1\)"),
    ("too-few", "driver", 2, r"1 line for 2 games \(none of seed 4\)"),
    ("too-many", "driver", 2, r"line 3 is not a game: the shard has 2 games"),
    ("arena-fails", "driver", 2, r"the arena failed \(status 3\): arena: the disk is full"),
    # Whole games whose places contradict their masses, or played with other opponents: the
    # tally's to refuse, with its status and words.
    ("places", "tally", 2, r"the tally refused them \(status 2\): arena: \S.*"),
    ("other-bots", "tally", 2, r"the tally refused them \(status 2\): arena: \S.*"),
]
# Paths that Dask's nodes serve pages at, when they serve any (the sitemap even without routes).
PAGES = ["/", "/status", "/health", "/metrics", "/info/main/workers.html", "/json/identity.json", "/sitemap.json"]
# A busy machine plays many times slower than a quiet one: no step has patience of its own,
# every wait takes what is left of the test's (--patience), which only bounds a hang.
DEADLINE = [0.0]


def left():
    """Seconds of the test's patience still left (one at least, so that a wait still looks)."""
    return max(1.0, DEADLINE[0] - time.monotonic())


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def end_on_terminate():
    """A SIGTERM (ctest or the busy stage stopped) ends the test through its `finally`
    blocks, which end what it started: Dask's processes have sessions of their own, and
    would outlive it otherwise."""
    signal.signal(signal.SIGTERM, lambda number, _frame: sys.exit(128 + number))


def wait_for(path):
    while not os.path.exists(path):
        if time.monotonic() > DEADLINE[0]:
            fail("%s did not appear" % path)
        time.sleep(0.1)


def start(command, log):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def status_of(pid):
    """(parent, state, start time) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return int(fields[1]), fields[0], int(fields[19])


def alive(pid, started):
    now = status_of(pid)
    return now is not None and now[2] == started and now[1] != "Z"


def descendants(root):
    """root and every process below it, each with its start time."""
    below = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = status_of(int(entry))
            if st is not None:
                below.setdefault(st[0], []).append((int(entry), st[2]))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += [p for p, _ in below.get(pid, [])]
    return {pid: status_of(pid)[2] for pid in found if status_of(pid) is not None}


def arenas_of(worker, arena):
    """The arenas the worker process runs now: pid -> (start time, first seed)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        st = status_of(pid)
        try:
            if st is None or st[0] != worker:
                continue
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = f.read().decode().split("\0")
        except OSError:
            continue
        if arena in argv[:2]:  # itself, or the script its interpreter runs
            found[pid] = (st[2], argv[argv.index("--seed") + 1])
    return found


def listening(pids):
    """The listening TCP sockets of these processes: (table, local address, port, pid)."""
    owner = {}
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                except OSError:
                    continue
                if target.startswith("socket:["):
                    owner[target[len("socket:["):-1]] = pid
        except OSError:
            pass
    found = []
    for table in ("tcp", "tcp6"):
        with open("/proc/net/" + table) as f:
            next(f)
            for row in f:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in owner:  # LISTEN
                    address, port = fields[1].split(":")
                    found.append((table, address, int(port, 16), owner[fields[9]]))
    return found


def run_driver(arguments):
    """The driver's status, output and errors; it is killed if it runs over the test's patience."""
    driver = subprocess.Popen([sys.executable, DRIVER] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, start_new_session=True)
    try:
        out, err = driver.communicate(timeout=left())
    except subprocess.TimeoutExpired:
        stop(driver)
        fail("the driver did not end: %s" % arguments)
    return driver.returncode, out, err


def single_machine(arena, work):
    os.makedirs(os.path.join(work, "single"))
    results = os.path.join(work, "single", "results.json")
    try:
        run = subprocess.run([arena, "--fast", "--seed", "1", "--games", str(GAMES), "--results", results] + OPTIONS,
                             capture_output=True, text=True, timeout=left())
    except subprocess.TimeoutExpired:
        fail("one machine: the tournament did not end")
    if run.returncode != 0:
        fail("one machine: status %d\n%s" % (run.returncode, run.stderr))
    return results


def bad_shards(arena, fake, work, scheduler_file, workers):
    """Each case of BAD_SHARDS through the driver: refused, the shard named, no traceback, no results."""
    pids = {str(w.pid) for w in workers}
    for case, refuser, status, says in BAD_SHARDS:
        results = os.path.join(work, "bad", case, "results.json")
        os.makedirs(os.path.dirname(results))
        got, out, err = run_driver(["--scheduler-file", scheduler_file, "--arena", fake, "--seed", "1", "--games", "6",
                                    "--shard-games", "2", "--results", results, "--", "--fake-real", arena,
                                    "--fake-case", case, "--fake-shard", "3"] + SHORT)
        told = "%s: status %d\n%s%s" % (case, got, out, err)
        if got != status:
            fail("%s: status %d, not %d\n%s" % (case, got, status, told))
        if "Traceback" in out + err:
            fail("%s: a traceback\n%s" % (case, told))
        # One line, beside the warning that the test's cluster is plain TCP.
        words = [line for line in err.splitlines() if not line.startswith("cluster: warning: tcp://")]
        said = re.fullmatch(r"cluster: seeds 3\.\.4 (?:from|on) [^\s:]+:(\d+): " + says, words[0]) if words else None
        if said is None or len(words) != 1:
            fail("%s: the driver's errors are not one line /%s/\n%s" % (case, says, told))
        if said.group(1) not in pids:
            fail("%s: %s is not one of the workers %s\n%s" % (case, said.group(1), sorted(pids), told))
        written = sorted(os.listdir(os.path.dirname(results)))
        if refuser == "driver" and written:
            fail("%s: the tally ran all the same: %s" % (case, written))
        if any(os.path.getsize(os.path.join(os.path.dirname(results), name)) > 0 for name in written):
            fail("%s: results written all the same: %s" % (case, written))


def on_cluster(arena, fake, work, scheduler_file, victim):
    """Runs the driver, its arena the fake one, which stalls under the victim worker and plays
    the real one elsewhere. Once the first shard is in, kills the victim while its arena stalls,
    and sees that arena die with it. Returns what the driver printed, after how many shards
    the kill came and the first seed of the shard the victim was playing."""
    os.makedirs(os.path.join(work, "cluster"))
    results = os.path.join(work, "cluster", "results.json")
    driver = subprocess.Popen([sys.executable, DRIVER, "--scheduler-file", scheduler_file, "--arena", fake,
                               "--seed", "1", "--games", str(GAMES), "--shard-games", str(SHARD),
                               "--results", results, "--", "--fake-real", arena,
                               "--fake-stall-under", str(victim.pid)] + OPTIONS,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    printed, killed_after, lost = [], None, None
    try:
        for line in driver.stdout:
            printed.append(line)
            if killed_after is None and "done by" in line:
                arenas = arenas_of(victim.pid, fake)
                while not arenas and time.monotonic() < DEADLINE[0]:
                    time.sleep(0.05)
                    arenas = arenas_of(victim.pid, fake)
                if not arenas:
                    fail("worker-a never ran an arena:\n" + "".join(printed))
                os.kill(victim.pid, signal.SIGKILL)
                killed_after = len([p for p in printed if "done by" in p])
                lost = next(iter(arenas.values()))[1]
                # It would stall half an hour: gone within minutes, or left behind.
                until = time.monotonic() + min(left(), 600)
                while any(alive(pid, started) for pid, (started, _) in arenas.items()):
                    if time.monotonic() > until:
                        for pid, (started, _) in arenas.items():
                            if alive(pid, started):
                                os.kill(pid, signal.SIGKILL)
                        fail("the arena %s outlived the worker killed under it" % sorted(arenas))
                    time.sleep(0.05)
            if time.monotonic() > DEADLINE[0]:
                fail("the driver did not end:\n" + "".join(printed))
        driver.wait(timeout=left())
    finally:
        stop(driver)
    if driver.returncode != 0:
        fail("the driver failed (%d):\n%s" % (driver.returncode, "".join(printed)))
    return results, printed, killed_after, lost


def refused_without_certificate(port):
    """Whether a TLS client with no certificate gets nothing from this port: no handshake, or
    none completed, or the connection closed before a byte of an answer."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=left()) as raw:
            with context.wrap_socket(raw) as tls:
                tls.sendall(b"\0" * 64)
                return tls.recv(1) == b""
    except (ssl.SSLError, ConnectionError):
        return True


def http_answers(port):
    """What a plain HTTP client is answered at PAGES on this port: [(path, status)], none when
    it does not speak HTTP (a TLS listener hangs up)."""
    answers = []
    for path in PAGES:
        try:
            page = http.client.HTTPConnection("127.0.0.1", port, timeout=left())
            page.request("GET", path)
            answers.append((path, page.getresponse().status))
            page.close()
        except (OSError, http.client.HTTPException):
            pass
    return answers


def dask_client_refused(address, **kwargs):
    """Whether Dask's own client, as the user running this test, fails to connect."""
    from distributed import Client
    try:
        client = Client(address, timeout=10, **kwargs)
    except Exception:
        return True
    client.close()
    return False


def local_cluster_is_private(arena, fake, work):
    """The driver's own cluster while it plays (its arenas held until the checks are done)."""
    from distributed.security import Security
    hold = os.path.join(work, "hold")
    results = os.path.join(work, "local", "results.json")
    os.makedirs(os.path.dirname(results))
    driver = subprocess.Popen([sys.executable, DRIVER, "--local-workers", "2", "--arena", fake, "--seed", "1",
                               "--games", "4", "--shard-games", "2", "--results", results, "--",
                               "--fake-real", arena, "--fake-hold", hold] + SHORT,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in driver.stdout] + [lines.put(None)], daemon=True).start()
    printed, seen = [], {}
    try:
        address = None
        while address is None:
            try:
                line = lines.get(timeout=left())
            except queue.Empty:
                line = None
            if line is None:
                fail("the local cluster did not start:\n" + "".join(printed))
            printed.append(line)
            address = re.search(r" on (\S+)$", line.strip()) if line.startswith("cluster: ") else None
        address = address.group(1)
        if not address.startswith("tls://127.0.0.1:"):
            fail("the local scheduler is at %s" % address)
        # The scheduler (in the driver) and two worker processes listen.
        while True:
            seen = descendants(driver.pid)
            sockets = listening(seen)
            if len({pid for _, _, _, pid in sockets}) >= 3 or time.monotonic() > DEADLINE[0]:
                break
            time.sleep(0.2)
        if len({pid for _, _, _, pid in sockets}) < 3:
            fail("fewer than three processes of the local cluster listen: %s" % sockets)
        wide = [s for s in sockets if s[0] != "tcp" or s[1] != "0100007F"]
        if wide:
            fail("the local cluster listens beyond 127.0.0.1: %s" % wide)
        # Not one speaks HTTP; each wants the certificate.
        for _, _, port, pid in sockets:
            answers = http_answers(port)
            if answers:
                fail("port %d (process %d) answers HTTP: %s" % (port, pid, answers))
            if not refused_without_certificate(port):
                fail("port %d (process %d) answers a client without the certificate" % (port, pid))
        # Dask's own clients, as the same user: one with another run's certificate, one without TLS.
        if not dask_client_refused(address, security=Security.temporary()):
            fail("a client with another certificate was let in")
        if not dask_client_refused("tcp://" + address[len("tls://"):]):
            fail("a client without TLS was let in")
        with open(hold, "w"):
            pass
        driver.wait(timeout=left())
        while True:
            line = lines.get(timeout=left())
            if line is None:
                break
            printed.append(line)
        if driver.returncode != 0:
            fail("the driver's local cluster failed (%d):\n%s" % (driver.returncode, "".join(printed)))
        with open(results) as f:
            if json.load(f)["games"] != 4:
                fail("not every game of the local cluster counted")
        while any(alive(pid, started) for pid, started in seen.items()):
            if time.monotonic() > DEADLINE[0]:
                fail("processes of the local cluster outlived the driver: %s" % sorted(
                    pid for pid, started in seen.items() if alive(pid, started)))
            time.sleep(0.1)
    finally:
        stop(driver)
    return len(sockets)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--patience", type=float, default=1700, help="seconds the whole test may take")
    args = parser.parse_args()
    end_on_terminate()
    DEADLINE[0] = time.monotonic() + args.patience
    arena = os.path.realpath(args.arena)
    with tempfile.TemporaryDirectory() as work:
        # A copy, executable whatever the checkout kept of its mode.
        fake = os.path.join(work, "fake_arena")
        shutil.copy(FAKE, fake)
        os.chmod(fake, 0o755)
        scheduler_file = os.path.join(work, "scheduler.json")
        log = open(os.path.join(work, "cluster.log"), "w")
        started = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                          "--scheduler-file", scheduler_file], log)]
        try:
            wait_for(scheduler_file)
            workers = [start(["dask-worker", "--scheduler-file", scheduler_file, "--nthreads", "1", "--no-nanny",
                              "--no-dashboard", "--name", name, "--local-directory", work], log)
                       for name in ("worker-a", "worker-b")]
            started += workers
            single = single_machine(arena, work)
            bad_shards(arena, fake, work, scheduler_file, workers)
            results, printed, killed_after, lost = on_cluster(arena, fake, work, scheduler_file, workers[0])
            shards_done = sum("done by" in p for p in printed)
            if killed_after is None or shards_done != GAMES // SHARD or killed_after >= shards_done:
                fail("the worker was not killed mid-run:\n" + "".join(printed))
            # The shard it was playing was played again by the other worker, and counted once.
            again = [p for p in printed if p.startswith("cluster: seeds %s.. done by" % lost)]
            if len(again) != 1 or not again[0].split()[5].endswith(":%d" % workers[1].pid):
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
                stop(p)
            log.close()
        sockets = local_cluster_is_private(arena, fake, work)
    print("ok: %d bad shards refused and named; %d games in %d shards on two workers, one killed (its arena with it) "
          "while it played seeds %s.., which the other played again: the same files as one machine; the local "
          "cluster's %d sockets on 127.0.0.1, no pages, no client without its certificate" % (
              len(BAD_SHARDS), GAMES, GAMES // SHARD, lost, sockets))


if __name__ == "__main__":
    main()
