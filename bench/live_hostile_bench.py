#!/usr/bin/env python3
"""The live view under hostile loads, on loopback: how much the arena's memory grows under
each (its resident size sampled from /proc, against its quiet size with the view open and the
page served once), the CPU it spends, and how soon a new visitor gets the page whole while
1,000 connections drip their requests a byte a second. Each load's clients come from
addresses of their own in 127.0.0.0/8 and are opened again as soon as the arena cuts them.

Loads: many-range requests (half of the clients reading the replies, half never); endless
header lines; bodies that never end; clients that ask for the page and the stream and never
read; the slowloris; and all of them at once. The goal: under 64 MB more than the quiet size
under every load, and the visitor served within a few seconds.

Usage: python3 bench/live_hostile_bench.py build/arena/arena [--seconds 15]"""
import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import live_hostile as hostile  # noqa: E402

GOAL_MB = 64
RANGES = hostile.range_request(2600).replace(b"Connection: close", b"Connection: keep-alive")
HEADER_LINE = b"X-Filler: " + b"a" * 500 + b"\r\n"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sender(payload, amount):
    """Sends `payload` again and again, as much as the socket takes up to `amount` bytes a round."""
    def behave(conn):
        sent = 0
        try:
            while sent < amount:
                sent += conn.send(payload)
        except BlockingIOError:
            pass
        return True
    return behave


def reader_of_ranges(conn):
    """Takes what came (dropping it) and asks again."""
    try:
        while conn.recv(1 << 20):
            pass
    except BlockingIOError:
        pass
    conn.send(RANGES)
    return True


def loads(port):
    """Each load as crowds to start: (name, [crowd, ...])."""
    def crowd(count, per_address, network, opening, behave, interval):
        return hostile.Crowd(port, hostile.loopback_sources(count, per_address, network), opening, behave, interval)
    return [
        ("many ranges, 16 reading and 16 never reading", lambda: [
            crowd(16, 4, "127.2", RANGES, reader_of_ranges, 0.05),
            crowd(16, 4, "127.3", RANGES * 20, hostile.never_read, 1.0)]),
        ("endless header lines, 64 connections", lambda: [
            crowd(64, 8, "127.4", b"GET / HTTP/1.1\r\n", sender(HEADER_LINE, 1 << 16), 0.05)]),
        ("endless bodies, 32 connections", lambda: [
            crowd(32, 8, "127.5", b"POST / HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n", sender(b"x" * 65536, 1 << 18),
                  0.05)]),
        ("never reading: 100 asking the page 50 times, 150 the stream", lambda: [
            crowd(100, 10, "127.6", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n" * 50, hostile.never_read, 1.0),
            crowd(150, 10, "127.7", b"GET /live HTTP/1.1\r\nHost: x\r\n\r\n", hostile.never_read, 1.0)]),
        ("slowloris, 1,000 connections", lambda: [hostile.slowloris(port, 1000)]),
    ]


def run_load(arena_pid, port, name, make, seconds, quiet_mb, visits, cap_mb):
    crowds = make()
    cpu_start = cpu_seconds(arena_pid)
    for c in crowds:
        c.start()
    for c in crowds:
        c.ready.wait(60)
    start = time.monotonic()
    rss, served, capped = [], [], False
    next_visit = start + 1
    while time.monotonic() - start < seconds:
        now_mb, _ = hostile.memory_mb(arena_pid)
        rss.append(now_mb)
        if now_mb > cap_mb:
            capped = True
            break
        if visits and time.monotonic() >= next_visit and len(served) < visits:
            took = hostile.served_within(port, 60, source="127.0.0.1")
            served.append(took if took is not None else float("inf"))
            next_visit = time.monotonic() + 1
        time.sleep(0.2)
    cpu = cpu_seconds(arena_pid) - cpu_start
    elapsed = time.monotonic() - start
    opened = sum(c.opened for c in crowds)
    for c in crowds:
        c.stop()
    result = {"load": name, "rss_max_mb": round(max(rss), 1), "growth_mb": round(max(rss) - quiet_mb, 1),
              "arena_cpu_percent": round(100 * cpu / max(elapsed, 1e-9), 1), "connections_opened": opened}
    if capped:
        result["stopped_at_cap_mb"] = cap_mb
    if served:
        result["visitor_served_s"] = {"median": round(statistics.median(served), 3), "max": round(max(served), 3),
                                      "visits": len(served)}
    # A visitor after the load, once the crowd has gone.
    status, said, got = hostile.visit(port)
    result["visitor_after"] = status if said == got else "%s, %s of %s bytes" % (status, got, said)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("arena")
    parser.add_argument("--seconds", type=float, default=15, help="how long each load lasts")
    parser.add_argument("--visits", type=int, default=10, help="visitors timed during the slowloris and all at once")
    parser.add_argument("--cap-mb", type=float, default=4096, help="a load is stopped once the arena holds this much")
    args = parser.parse_args()
    hostile.raise_fd_limit()
    arena, port = hostile.start_arena(args.arena)
    results = []
    try:
        status, said, got = hostile.visit(port)
        time.sleep(2)
        quiet_mb, quiet_hwm = hostile.memory_mb(arena.pid)
        print(json.dumps({"quiet_rss_mb": round(quiet_mb, 1), "quiet_hwm_mb": round(quiet_hwm, 1),
                          "first_visit": status}), flush=True)
        every = loads(port)
        for name, make in every:
            timed = args.visits if "slowloris" in name else 0
            results.append(run_load(arena.pid, port, name, make, args.seconds, quiet_mb, timed, args.cap_mb))
            print(json.dumps(results[-1]), flush=True)
            time.sleep(3)
        together = lambda: [c for _, make in every for c in make()]  # noqa: E731
        results.append(run_load(arena.pid, port, "all at once", together, args.seconds, quiet_mb, args.visits,
                                args.cap_mb))
        print(json.dumps(results[-1]), flush=True)
        _, hwm = hostile.memory_mb(arena.pid)
    finally:
        hostile.arena_process.stop(arena)
    worst = max(r["growth_mb"] for r in results)
    slowest = max((r["visitor_served_s"]["max"] for r in results if "visitor_served_s" in r), default=None)
    print("quiet %.1f MB, peak %.1f MB (VmHWM); worst growth %.1f MB (goal: under %d MB): %s; slowest visitor "
          "among the dripping connections %s s" % (quiet_mb, hwm, worst, GOAL_MB, "met" if worst < GOAL_MB else "missed",
                                                   slowest))


if __name__ == "__main__":
    main()
