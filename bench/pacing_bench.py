#!/usr/bin/env python3
"""Tick pacing of a zephy build: a scripted server on 127.0.0.1:1986 answers every GET_STATE
with a small world and records when each request arrives; prints the gaps' median, 99th
percentile and maximum, and the player's CPU time (it should sleep, not spin, between ticks).
Usage: pacing_bench.py PLAYER [TICKS]   (PLAYER may be zephy.exe, run under Wine)"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import scripted  # noqa: E402

BLOCK = b"BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


def main():
    player, ticks = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100
    clock = scripted.player_clock(player)
    listener = scripted.listen()
    process = scripted.start(player)
    conn = scripted.accept(listener, process)
    lines = scripted.Lines(conn)
    lines.read()
    conn.sendall(b"OK\n")
    arrivals, cpu = [], float("nan")
    while len(arrivals) < ticks:
        command = lines.read()
        if command == "GET_STATE":
            arrivals.append(clock())
            conn.sendall(BLOCK)
        elif command and command.startswith("WIND"):
            conn.sendall(b"OK\n")
    cpu = cpu_seconds(process.process.pid)
    conn.close()
    listener.close()
    scripted.finish(process)
    gaps = sorted((b - a) * 1000 for a, b in zip(arrivals, arrivals[1:]))
    p99 = gaps[min(len(gaps) - 1, int(round(0.99 * (len(gaps) - 1))))]
    print("%s: %d gaps, median %.2f ms, p99 %.2f ms, max %.2f ms, min %.2f ms; player CPU %.3f s over %.0f s"
          % (os.path.basename(player), len(gaps), statistics.median(gaps), p99, gaps[-1], gaps[0], cpu,
             arrivals[-1] - arrivals[0]))


if __name__ == "__main__":
    main()
