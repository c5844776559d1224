#!/usr/bin/env python3
"""The arena at its file-descriptor limit (set with prlimit): connections beyond what it can
accept wait in the backlog while it pauses, rather than spinning, and a new player is served
once others have gone."""
import argparse
import os
import socket
import time

import arena_process
from checks import verdict


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / 100.0  # utime + stime, in clock ticks of 1/100 s


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    args = parser.parse_args()
    arena, port = arena_process.start(["prlimit", "--nofile=32:32", args.arena, "--port", "0", "--duration",
                                       "100000", "--idle-timeout", "0", "--max-connections", "1000"])
    problems = []
    held = []
    try:
        for _ in range(60):  # far more than 32 descriptors allow
            held.append(socket.create_connection(("127.0.0.1", port), timeout=10))
        # At its limit: every descriptor it may have is open (its connections, accepted up
        # to the limit). Then two seconds of its CPU time are watched: a window, not a wait.
        until = time.monotonic() + 600
        while len(os.listdir("/proc/%d/fd" % arena.pid)) < 32 and time.monotonic() < until:
            time.sleep(0.05)
        before = cpu_seconds(arena.pid)
        time.sleep(2)
        busy = cpu_seconds(arena.pid) - before
        if busy > 1.0:
            problems.append("the arena spun at its descriptor limit: %.2f s of CPU in 2 s" % busy)
        for s in held[:40]:
            s.close()
        player = socket.create_connection(("127.0.0.1", port), timeout=20)
        player.sendall(b"NAME late\n")
        reply = player.makefile().readline().strip()
        if reply != "OK":
            problems.append("a new player after others left got %r" % reply)
        player.close()
        print("CPU at the limit: %.2f s in 2 s; late player: %s" % (busy, reply))
    except (OSError, RuntimeError) as error:
        problems.append(str(error))
    finally:
        for s in held:
            s.close()
        arena_process.stop(arena)
    verdict(problems)


if __name__ == "__main__":
    main()
