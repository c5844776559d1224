#!/usr/bin/env python3
"""The live view under load, on loopback: 100 spectators of a running game, 80 reading every
event as it comes and 20 that never read a byte, for a while. Every spectator that never
reads must be dropped; no reader may be: each must keep its stream to the end, see the
frames in order (a jump ahead only through a fresh hello, never back) and follow the game on
past the moment the silent ones are gone. The arena's memory must stay bounded and the game
must end cleanly. How far the game's clock falls behind with so many watching is measured by
bench/live_bench.mjs, not judged here: on a busy machine it says more about the machine."""
import argparse
import json
import multiprocessing
import re
import selectors
import socket
import threading
import time

import arena_process
from checks import verdict

READERS, SILENT = 80, 20
# Processes that read the readers' streams (the first reader is read by this one): eighty
# spectators are eighty programs, and one process reading them all would starve on a busy
# machine where they would not, and be rightly dropped by the arena for it.
READING_PROCESSES = 8
# Frames after which a spectator that reads nothing must be gone: its share of the kernel's
# buffers is a dozen frames, and 5 s are 50 frames of a game that keeps up with the clock.
SILENT_GONE_WITHIN = 400
# A frame's own index without parsing a dozen kilobytes of JSON 800 times a second: its
# top-level "k", the last "k" that "players" or "sent" follows (the frame's other keys and
# everything nested in them come before it). A message where it is not found is parsed
# whole, and the first reader, which parses every frame, checks that the two agree.
FRAME_INDEX = re.compile(r'"k":(\d+),"(?:players|sent)":')


def open_stream(port, rcvbuf=None):
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    conn.connect(("127.0.0.1", port))
    conn.sendall(b"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    return conn


class Stream:
    """One reader's stream as it is read: the frames' indices in order, each jump ahead
    only after a fresh hello, and whether the arena ended the stream."""

    def __init__(self, port, keep_times=False):
        self.conn = open_stream(port)
        self.conn.setblocking(False)
        self.pending = b""
        self.hellos = self.frames = 0
        self.last_k = -1       # the newest frame seen, from a hello or a frame
        self.expected = None   # the index the next frame must have
        self.disorder = []     # what broke the order, as found
        self.ended = False     # the arena closed the stream
        self.error = None
        self.keep_times = keep_times
        self.made = []         # (when the game made it, its game time), for the first reader only

    def take(self, chunk):
        self.pending += chunk
        # Each message ends with a blank line; the chunked body's size lines fall in between.
        while True:
            end = self.pending.find(b"\n\n")
            if end < 0:
                return
            block, self.pending = self.pending[:end].decode("utf-8", "replace"), self.pending[end + 2:]
            kind_at, data_at = block.find("event: "), block.find("\ndata: ")
            if kind_at < 0 or data_at < 0:
                continue  # a comment (": still here") or the response's head
            kind, data = block[kind_at + 7:data_at], block[data_at + 7:]
            if kind == "hello":
                self.hello(json.loads(data))
            elif kind == "frame":
                self.frame(data)

    def hello(self, hello):
        self.hellos += 1
        k = hello["frame"]["k"] if hello.get("frame") else -1
        if k < self.last_k:
            self.disorder.append("a hello at frame %d after frame %d" % (k, self.last_k))
        self.last_k = max(self.last_k, k)
        self.expected = k + 1

    def frame(self, data):
        found = FRAME_INDEX.findall(data)
        parsed = None
        if self.keep_times or not found:
            parsed = json.loads(data)
        k = parsed["k"] if parsed is not None else int(found[-1])
        if parsed is not None and found and int(found[-1]) != k:
            self.disorder.append("frame %d read as frame %s without parsing it" % (k, found[-1]))
        self.frames += 1
        if self.expected is None:
            self.disorder.append("frame %d before any hello" % k)
        elif k != self.expected:
            self.disorder.append("frame %d where %d was due" % (k, self.expected))
        self.expected = k + 1
        self.last_k = max(self.last_k, k)
        if self.keep_times:
            self.made.append((parsed["sent"], parsed["f"][1]))


def read_streams(streams, stopping, told=lambda stream: None):
    """Reads the streams as fast as the bytes come until stopping() or all have ended: a reader
    that cannot keep up is one the arena rightly skips ahead, not one this process starves.
    told(stream) follows every change of a stream."""
    selector = selectors.DefaultSelector()
    for s in streams:
        selector.register(s.conn, selectors.EVENT_READ, s)
    while not stopping() and selector.get_map():
        for key, _ in selector.select(timeout=0.2):
            stream = key.data
            try:
                chunk = stream.conn.recv(65536)
            except BlockingIOError:
                continue
            except OSError as error:
                stream.error = error
                chunk = b""
            if chunk:
                stream.take(chunk)
            else:
                stream.ended = stream.error is None
                selector.unregister(stream.conn)
            told(stream)


# What each reader's stream has shown so far, shared with the reading processes.
SHARED = ("last_k", "frames", "hellos", "ended", "errors", "disorders")


class ReadingProcess(multiprocessing.Process):
    """Opens some of the readers' streams and reads them; what each shows goes into the
    shared counters at its own index, its first disorders onto the queue at the end."""

    def __init__(self, port, indices, shared, stop, disorders):
        super().__init__(daemon=True)
        self.port, self.indices, self.shared, self.stop, self.disorders = port, indices, shared, stop, disorders

    def run(self):
        streams = [Stream(self.port) for _ in self.indices]
        at = {id(s): i for s, i in zip(streams, self.indices)}

        def told(stream):
            i = at[id(stream)]
            for name in SHARED:
                self.shared[name][i] = {"ended": int(stream.ended), "errors": int(stream.error is not None),
                                        "disorders": len(stream.disorder)}.get(name, getattr(stream, name, 0))

        for s in streams:
            told(s)
        read_streams(streams, self.stop.is_set, told)
        self.disorders.put([s.disorder[:3] for s in streams if s.disorder])


class Readers:
    """The first reader, read on a thread here (its frames' times are kept), and the others,
    read by processes of their own."""

    def __init__(self, port):
        self.port, self.first, self.lock, self.stopping = port, Stream(port, keep_times=True), threading.Lock(), False
        self.thread = threading.Thread(target=read_streams, args=([self.first], lambda: self.stopping), daemon=True)
        self.shared = {name: multiprocessing.Array("q", READERS, lock=False) for name in SHARED}
        self.shared["last_k"][:] = [-1] * READERS
        self.stop, self.disorder_queue, self.processes = multiprocessing.Event(), multiprocessing.Queue(), []

    def start_first(self):
        self.thread.start()

    def start_others(self):
        others = list(range(1, READERS))
        for n in range(READING_PROCESSES):
            process = ReadingProcess(self.port, others[n::READING_PROCESSES], self.shared, self.stop,
                                     self.disorder_queue)
            process.start()
            self.processes.append(process)

    def column(self, name):
        first = {"ended": int(self.first.ended), "errors": int(self.first.error is not None),
                 "disorders": len(self.first.disorder)}.get(name, getattr(self.first, name, 0))
        return [first] + list(self.shared[name][1:])

    def least_k(self):
        return min(self.column("last_k"))

    def newest_k(self):
        return max(self.column("last_k"))

    def finish(self):
        """Stops every reader; returns the first disorders found, by stream."""
        self.stopping = True
        self.stop.set()
        disorders = [self.first.disorder[:3]] if self.first.disorder else []
        for _ in self.processes:
            disorders += self.disorder_queue.get(timeout=120)
        for process in self.processes:
            process.join(timeout=30)
        self.thread.join()
        return disorders


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:")) / 1024


def held_by_arena(http_port, clients):
    """Which of these connections (by the client's port) the arena still holds open. The arena's
    side is looked up in the kernel's table, so that nothing is read for a spectator that must
    not read: once the arena lets one go, its side leaves ESTABLISHED (FIN_WAIT1 behind the
    bytes that spectator never took, then gone), while the spectator's own side cannot learn
    of it before it reads."""
    established = set()
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            local, remote, state = fields[1], fields[2], fields[3]
            if int(local.split(":")[1], 16) == http_port and state == "01":
                established.add(int(remote.split(":")[1], 16))
    return [c for c in clients if c in established]


def wait_until(condition, patience, arena_pid, rss):
    """Waits for the condition, sampling the arena's memory meanwhile; patience only bounds a
    hang, it is no goal."""
    deadline = time.monotonic() + patience
    while not condition():
        rss.append(rss_mb(arena_pid))
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def wait_while_moving(condition, progress, patience, arena_pid, rss):
    """Waits for the condition as long as progress() keeps changing: on a busy machine the game
    may crawl, and how long it takes is no fault; only `patience` seconds without any change
    is a hang."""
    last, since = progress(), time.monotonic()
    while not condition():
        rss.append(rss_mb(arena_pid))
        now = progress()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since > patience:
            return False
        time.sleep(0.2)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--seconds", type=float, default=25, help="how long the 100 spectators watch")
    parser.add_argument("--patience", type=float, default=60,
                        help="seconds without any progress that make a hang, however busy the machine")
    parser.add_argument("--max-rss-mb", type=float, default=96, help="0: memory is not judged")
    args = parser.parse_args()

    # Many rain clouds make every frame a dozen kilobytes: the silent ones' buffers fill soon.
    arena, port = arena_process.start([args.arena, "--port", "0", "--http", "0", "--seed", "4", "--duration", "100000",
                                       "--width", "2000", "--height", "2000", "--rain", "600"])
    http_port = int(arena.stdout.readline().rsplit(":", 1)[1].strip().rstrip("/"))
    problems, rss = [], []
    try:
        readers = Readers(http_port)
        first = readers.first
        readers.start_first()
        if not wait_until(lambda: first.frames > 0, args.patience, arena.pid, rss):
            problems.append("the first reader saw no frame")
        readers.start_others()
        # Every reader has its stream before the silent ones come.
        wait_until(lambda: min(readers.column("hellos")) > 0, args.patience, arena.pid, rss)
        silent = [open_stream(http_port, rcvbuf=4096) for _ in range(SILENT)]
        silent_from = readers.newest_k()
        rss_start = rss_mb(arena.pid)
        watch_end = time.monotonic() + args.seconds
        wait_until(lambda: time.monotonic() > watch_end, args.seconds + 1, arena.pid, rss)

        # A spectator that never reads is dropped once it has taken nothing for a while: its
        # buffers are full after a few frames, the arena's wait for it ends 5 s later. However
        # slowly the game goes, it must be gone before the game has made a few hundred more.
        silent_ports = [s.getsockname()[1] for s in silent]
        wait_while_moving(lambda: not held_by_arena(http_port, silent_ports)
                          or readers.newest_k() > silent_from + SILENT_GONE_WITHIN,
                          readers.newest_k, args.patience, arena.pid, rss)
        dropped = SILENT - len(held_by_arena(http_port, silent_ports))

        # Every reader follows the game on past that moment: each reaches a frame the newest
        # reader has seen by now, and none stands still on the way.
        present = readers.newest_k()
        caught_up = wait_while_moving(lambda: readers.least_k() >= present, readers.least_k, args.patience,
                                      arena.pid, rss)
        disordered = readers.finish()

        made = first.made
        drift = [(m - made[0][0]) - (t - made[0][1]) * 1000 for m, t in made] if made else []
        found = {"frames_seen_by_first": first.frames, "frames_least": min(readers.column("frames")),
                 "present_k": present, "least_k": readers.least_k(),
                 "reader_errors": sum(readers.column("errors")),
                 "readers_ended": sum(readers.column("ended")),
                 "skips_to_present": sum(h - 1 for h in readers.column("hellos")), "silent_dropped": dropped,
                 "rss_start_mb": round(rss_start, 1), "rss_max_mb": round(max(rss), 1),
                 # Information only: how far the game's clock was behind the wall clock.
                 "lag_end_ms": round(max(drift[-10:]), 1) if drift else None,
                 "lag_max_ms": round(max(drift), 1) if drift else None}
        print(json.dumps(found))
        if found["reader_errors"] or found["readers_ended"]:
            problems.append("%d readers lost their streams (%d with an error)"
                            % (found["reader_errors"] + found["readers_ended"], found["reader_errors"]))
        if disordered:
            problems.append("%d readers saw frames out of order: %s" % (len(disordered), "; ".join(disordered[0][:3])))
        if not caught_up:
            problems.append("a reader stopped following the game: frame %d, the present %d"
                            % (found["least_k"], present))
        if dropped != SILENT:
            problems.append("only %d of the %d silent spectators were dropped" % (dropped, SILENT))
        if args.max_rss_mb and max(rss) > args.max_rss_mb:
            problems.append("the arena held %.1f MB" % max(rss))
        for s in silent:
            s.close()
    finally:
        rest = arena_process.stop(arena)
    if arena.returncode != 0 or "game over" not in rest:
        problems.append("the arena did not end cleanly")
    verdict(problems)


if __name__ == "__main__":
    main()
