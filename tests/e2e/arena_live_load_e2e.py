#!/usr/bin/env python3
"""The live view under load, for a bounded time, on loopback: 100 spectators of a running game,
80 reading every event as it comes and 20 that never read a byte. The game's clock must not
notice them, the readers must see the game as it goes, the arena's memory must stay bounded and
the spectators that never read must be dropped."""
import argparse
import json
import socket
import threading
import time

import arena_process
from checks import verdict

READERS, SILENT = 80, 20


def open_stream(port, rcvbuf=None):
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    conn.connect(("127.0.0.1", port))
    conn.sendall(b"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    return conn


class Reader(threading.Thread):
    """Reads one stream to its end, keeping what the frames tell: their number, the game time
    and when the game made them."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.conn = open_stream(port)
        self.frames, self.hellos, self.made, self.error = 0, 0, [], None

    def run(self):
        pending = b""
        try:
            while True:
                chunk = self.conn.recv(65536)
                if not chunk:
                    return
                pending += chunk
                while b"\n\n" in pending:
                    block, pending = pending.split(b"\n\n", 1)
                    self.take(block.decode("utf-8", "replace"))
        except OSError as error:
            self.error = error

    def take(self, block):
        # The body is chunked: chunk sizes stand on lines of their own between the events.
        kind = data = None
        for line in block.split("\n"):
            line = line.rstrip("\r")
            if line.startswith("event: "):
                kind = line[7:]
            elif line.startswith("data: "):
                data = line[6:]
        if kind == "hello":
            self.hellos += 1
        elif kind == "frame" and data:
            frame = json.loads(data)
            self.frames += 1
            self.made.append((frame["sent"], frame["f"][1]))


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024


def closed_by_peer(conn):
    """Whether the arena has closed this connection: what it sent is read first."""
    conn.setblocking(False)
    try:
        while True:
            chunk = conn.recv(1 << 20)
            if not chunk:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--seconds", type=float, default=25)
    parser.add_argument("--max-lag-ms", type=float, default=60)
    parser.add_argument("--max-rss-mb", type=float, default=96, help="0: memory is not judged")
    args = parser.parse_args()

    # Many rain clouds make every frame a few kilobytes: the silent ones' buffers fill soon.
    arena, port = arena_process.start([args.arena, "--port", "0", "--http", "0", "--seed", "4", "--duration", "100000",
                                       "--width", "2000", "--height", "2000", "--rain", "600"])
    http_port = int(arena.stdout.readline().rsplit(":", 1)[1].strip().rstrip("/"))
    problems = []
    try:
        first = Reader(http_port)
        first.start()
        time.sleep(1)
        readers = [Reader(http_port) for _ in range(READERS - 1)]
        for r in readers:
            r.start()
        silent = [open_stream(http_port, rcvbuf=4096) for _ in range(SILENT)]
        rss_start = rss_mb(arena.pid)
        time.sleep(args.seconds)
        rss_end = rss_mb(arena.pid)
        dropped = sum(closed_by_peer(s) for s in silent)
        readers.append(first)
        # How far the game's clock fell behind the wall clock while it was watched: the
        # frames' making times against their game times, from the first frame seen.
        made = first.made
        drift = [(m - made[0][0]) - (t - made[0][1]) * 1000 for m, t in made]
        lag_end = max(drift[-10:]) if len(drift) >= 10 else float("inf")
        found = {"frames_seen_by_first": first.frames, "frames_least": min(r.frames for r in readers),
                 "reader_errors": sum(r.error is not None for r in readers), "skips_to_present": sum(r.hellos - 1 for r in readers),
                 "lag_end_ms": round(lag_end, 1), "lag_max_ms": round(max(drift), 1) if drift else None,
                 "silent_dropped": dropped, "rss_start_mb": round(rss_start, 1), "rss_end_mb": round(rss_end, 1)}
        print(json.dumps(found))
        expected = args.seconds / (5 * 0.801 / 40)  # a frame every 5 steps
        if first.frames < 0.9 * expected:
            problems.append("the first reader saw %d frames of about %d" % (first.frames, expected))
        if found["frames_least"] < 0.5 * expected:
            problems.append("a reader saw only %d frames" % found["frames_least"])
        if found["reader_errors"]:
            problems.append("readers lost their streams")
        if lag_end > args.max_lag_ms:
            problems.append("the game's clock fell %.1f ms behind" % lag_end)
        if dropped != SILENT:
            problems.append("only %d of the %d silent spectators were dropped" % (dropped, SILENT))
        if args.max_rss_mb and rss_end > args.max_rss_mb:
            problems.append("the arena holds %.1f MB" % rss_end)
        for s in silent:
            s.close()
    finally:
        rest = arena_process.stop(arena)
    if arena.returncode != 0 or "game over" not in rest:
        problems.append("the arena did not end cleanly")
    verdict(problems)


if __name__ == "__main__":
    main()
