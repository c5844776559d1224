#!/usr/bin/env python3
"""Soak: every kind of abuser at once against honest players, for minutes, on loopback.

Honest players ask for the state and blow a small wind once per 0.801 s and time each reply.
Abusers, each reconnecting whenever it is dropped: tiny-wind senders, clients that flood
GET_STATE and never read, garbage senders, one-byte drippers and a crowd of idle connections.
A spectator samples the world every few seconds. Prints one JSON line per sample and a summary:
the honest players' worst and 99th-percentile reply, how far the game clock fell behind, the
arena's resident memory over time, the cloud count and the drift of the total mass from
what the start and the joins account for (every successful NAME adds a storm of mass 50).

With --hammer N, N more clients ask GET_STATE back to back, as fast as the arena answers them
(the load of tests/e2e/arena_load_e2e.py; --world load gives that test's world, the default
one capped at 106 clouds). The goal, whose verdict ends the summary: the game clock never more
than --max-lag-ms (100) behind. That test judges only what must be right under its load; how
far the clock falls behind is this benchmark's, since on a busy machine it measures the machine.

Usage: soak.py --arena build/arena/arena [--minutes 10] [--hammer 50 --world load --idle-crowd 150]
       (not part of the test suite)"""
import argparse
import json
import socket
import statistics
import subprocess
import threading
import time

PLAYER_MASS = 50
STEP_SECONDS = 0.801 / 40


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.names = 0
        self.replies = []
        self.dropped = {}
        self.hammered = 0

    def named(self):
        with self.lock:
            self.names += 1

    def drop(self, kind):
        with self.lock:
            self.dropped[kind] = self.dropped.get(kind, 0) + 1


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=30)


def read_block(reader):
    lines = []
    while True:
        line = reader.readline()
        if not line:
            return None
        lines.append(line.rstrip("\n"))
        if lines[-1] == "END_STATE" or lines[-1].startswith("ERROR"):
            return lines


def name(sock, reader, who, tally):
    sock.sendall(("NAME %s\n" % who).encode())
    if reader.readline().strip() == "OK":
        tally.named()
        return True
    return False


def honest(port, index, stop, tally):
    sock = connect(port)
    reader = sock.makefile("r", newline="\n")
    name(sock, reader, "honest-%d" % index, tally)
    while not stop.is_set():
        start = time.monotonic()
        sock.sendall(b"GET_STATE\n")
        if read_block(reader) is None:
            tally.drop("honest")
            return
        middle = time.monotonic()
        sock.sendall(b"WIND 1 0\n")
        reader.readline()
        end = time.monotonic()
        with tally.lock:
            tally.replies += [middle - start, end - middle]
        time.sleep(max(0.0, 0.801 - (end - start)))


def hammer(port, index, stop, tally):
    """Asks for the state again as soon as the last block is in."""
    sock = connect(port)
    reader = sock.makefile("r", newline="\n")
    name(sock, reader, "hammer-%d" % index, tally)
    while not stop.is_set():
        sock.sendall(b"GET_STATE\n")
        if read_block(reader) is None:
            tally.drop("hammer")
            return
        with tally.lock:
            tally.hammered += 1


def forever(kind, port, stop, tally, body):
    """Runs an abuser's body, reconnecting whenever the arena drops it."""
    while not stop.is_set():
        try:
            sock = connect(port)
            body(sock, stop)
        except OSError:
            pass
        tally.drop(kind)
        time.sleep(0.05)


def tiny(tally):
    def body(sock, stop):
        reader = sock.makefile("r", newline="\n")
        name(sock, reader, "tiny", tally)
        while not stop.is_set():
            sock.sendall(b"WIND 0.01 0\n")
            if not reader.readline():
                return
    return body


def flood(sock, stop):
    burst = b"GET_STATE\n" * 1000
    while not stop.is_set():
        sock.sendall(burst)


def garbage(sock, stop):
    while not stop.is_set():
        sock.sendall(b"\x01\x02 nonsense \xff\n" * 100)
        if not sock.recv(65536):
            return


def drip(sock, stop):
    while not stop.is_set():
        sock.sendall(b"G")
        time.sleep(1)


def idle_crowd(port, stop, tally, count):
    crowd = []
    while not stop.is_set():
        crowd = [s for s in crowd if s.fileno() >= 0]
        while len(crowd) < count and not stop.is_set():
            try:
                crowd.append(connect(port))
            except OSError:
                tally.drop("idle")
                break
        for s in list(crowd):
            s.setblocking(False)
            try:
                if s.recv(4096) == b"":
                    s.close()
                    crowd.remove(s)
                    tally.drop("idle")
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                crowd.remove(s)
                tally.drop("idle")
        time.sleep(1)
    for s in crowd:
        s.close()


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024


def sample(port):
    for _ in range(100):  # while the abusers keep the server full, a place comes free soon
        sock = connect(port)
        sock.sendall(b"GET_STATE\n")
        lines = read_block(sock.makefile("r", newline="\n"))
        sock.close()
        if lines and lines[0].startswith("BEGIN_STATE"):
            break
        time.sleep(0.1)
    frame = int(lines[0].split()[1])
    masses = [float(l.split()[5]) for l in lines if l.startswith(("THUNDERSTORM ", "RAINCLOUD "))]
    return frame, len(masses), sum(masses)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--honest", type=int, default=5)
    parser.add_argument("--idle-crowd", type=int, default=200)
    parser.add_argument("--every", type=float, default=10, help="seconds between samples")
    parser.add_argument("--hammer", type=int, default=0, help="clients asking GET_STATE back to back")
    parser.add_argument("--world", choices=["soak", "load"], default="soak",
                        help="soak: 3000 x 3000 with 1,000 rain clouds; load: the default world capped at 106 clouds")
    parser.add_argument("--max-lag-ms", type=float, default=100, help="the goal for the game clock")
    args = parser.parse_args()

    world = {"soak": ["--seed", "9", "--width", "3000", "--height", "3000", "--rain", "1000"],
             "load": ["--seed", "4", "--max-clouds", "106"]}[args.world]
    arena = subprocess.Popen([args.arena, "--port", "0", "--duration", "1000000", "--idle-timeout", "20"] + world,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    port = None
    while port is None:
        line = arena.stdout.readline()
        if line.startswith("arena: listening on"):
            port = int(line.rsplit(":", 1)[1])
    threading.Thread(target=lambda: arena.stdout.read(), daemon=True).start()  # keep its pipe empty

    tally = Tally()
    stop = threading.Event()
    start_frame, start_clouds, start_mass = sample(port)
    wall_start = time.monotonic()
    threads = [threading.Thread(target=honest, args=(port, i, stop, tally)) for i in range(args.honest)]
    threads += [threading.Thread(target=hammer, args=(port, i, stop, tally)) for i in range(args.hammer)]
    for kind, body, count in (("tiny", tiny(tally), 3), ("flood", flood, 3), ("garbage", garbage, 3),
                              ("drip", drip, 3)):
        threads += [threading.Thread(target=forever, args=(kind, port, stop, tally, body)) for _ in range(count)]
    threads.append(threading.Thread(target=idle_crowd, args=(port, stop, tally, args.idle_crowd)))
    for t in threads:
        t.daemon = True
        t.start()

    samples = []
    end = wall_start + args.minutes * 60
    try:
        run(port, arena, tally, wall_start, start_frame, start_mass, end, samples, args)
    finally:
        stop.set()
        arena.terminate()
        arena.wait(timeout=30)
    summarise(tally, samples, start_clouds, args)


def run(port, arena, tally, wall_start, start_frame, start_mass, end, samples, args):
    while time.monotonic() < end:
        time.sleep(args.every)
        frame, clouds, mass = sample(port)
        elapsed = time.monotonic() - wall_start
        lag_ms = (elapsed / STEP_SECONDS - (frame - start_frame)) * STEP_SECONDS * 1000
        with tally.lock:
            expected = start_mass + tally.names * PLAYER_MASS
            worst = max(tally.replies, default=0)
        row = {"t": round(elapsed), "rss_mb": round(rss_mb(arena.pid), 1), "clouds": clouds, "lag_ms": round(lag_ms, 1),
               "mass_drift": round(mass - expected, 6), "honest_worst_ms": round(worst * 1000, 1),
               "dropped": dict(tally.dropped)}
        samples.append(row)
        print(json.dumps(row), flush=True)


def summarise(tally, samples, start_clouds, args):
    replies = sorted(tally.replies)
    summary = {
        "minutes": args.minutes, "honest_replies": len(replies),
        "honest_worst_ms": round(replies[-1] * 1000, 1) if replies else None,
        "honest_p99_ms": round(replies[int(0.99 * (len(replies) - 1))] * 1000, 1) if replies else None,
        "honest_median_ms": round(statistics.median(replies) * 1000, 2) if replies else None,
        "max_lag_ms": max(s["lag_ms"] for s in samples), "rss_mb_first": samples[0]["rss_mb"],
        "rss_mb_max": max(s["rss_mb"] for s in samples), "rss_mb_last": samples[-1]["rss_mb"],
        "clouds_max": max(s["clouds"] for s in samples), "start_clouds": start_clouds,
        "max_abs_mass_drift": max(abs(s["mass_drift"]) for s in samples),
        "dropped": tally.dropped, "hammer_replies_per_second": round(tally.hammered / (args.minutes * 60)),
    }
    print(json.dumps({"summary": summary}))
    met = summary["max_lag_ms"] <= args.max_lag_ms
    print("goal: the game clock within %g ms of the ideal throughout: %s (at worst %.1f ms behind)"
          % (args.max_lag_ms, "met" if met else "missed", summary["max_lag_ms"]))


if __name__ == "__main__":
    main()
