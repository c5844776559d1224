"""Hostile clients of the arena's live view, for its test (arena_live_hostile_e2e.py) and its
benchmark (bench/live_hostile_bench.py): requests that break its limits, and loads that would
make it grow or keep newcomers out. Every address of 127.0.0.0/8 is the loopback's, so
clients can come from many addresses of their own on one machine."""
import re
import resource
import select
import socket
import threading
import time

import arena_process

PAGE_REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


def start_arena(arena, extra=()):
    """An arena with a live view on a free port; returns the process and the view's port."""
    process, _ = arena_process.start([arena, "--port", "0", "--http", "0", "--duration", "100000", *extra])
    http_port = int(process.stdout.readline().rsplit(":", 1)[1].strip().rstrip("/"))
    return process, http_port


def raise_fd_limit():
    """The soft limit on descriptors up to the hard one (no privilege needed); returns it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def memory_mb(pid):
    """The process's resident memory now and at its peak (VmRSS, VmHWM), in MB."""
    found = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("VmRSS:", "VmHWM:")):
                found[line.split(":")[0]] = int(line.split()[1]) / 1024
    return found["VmRSS"], found["VmHWM"]


def connect(port, source="127.0.0.1", timeout=20):
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.settimeout(timeout)
    conn.bind((source, 0))
    conn.connect(("127.0.0.1", port))
    return conn


def read_all(conn, patience=20, limit=None):
    """What comes until the other side hangs up, `limit` bytes have come or nothing has
    for `patience` seconds; a reset ends it too."""
    got = b""
    conn.settimeout(patience)
    while limit is None or len(got) < limit:
        try:
            chunk = conn.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        got += chunk
    return got


def status_of(reply):
    match = re.match(rb"HTTP/1\.[01] (\d{3}) ", reply)
    return int(match.group(1)) if match else None


def split_reply(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def visit(port, source="127.0.0.1", patience=20):
    """A visitor asking for the page: its status, the page's length as said and as received."""
    conn = connect(port, source, patience)
    try:
        conn.sendall(PAGE_REQUEST)
        reply = read_all(conn, patience)
    finally:
        conn.close()
    head, body = split_reply(reply)
    said = re.search(r"\r\nContent-Length: (\d+)\r\n", head + "\r\n")
    return status_of(reply), int(said.group(1)) if said else None, len(body)


def served_within(port, patience, source="127.0.0.1"):
    """Seconds until a visitor, asking again whenever it is turned away, gets the page whole;
    None when that takes longer than `patience`."""
    start = time.monotonic()
    while time.monotonic() - start < patience:
        try:
            status, said, got = visit(port, source, patience)
            if status == 200 and said == got:
                return time.monotonic() - start
        except OSError:
            pass
        time.sleep(0.05)
    return None


def range_request(parts):
    """A request for the page in `parts` ranges, each the whole page."""
    ranges = ",".join(["0-"] * parts)
    return ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=%s\r\nConnection: close\r\n\r\n" % ranges).encode()


def send_until_answered(conn, pieces, interval=0.0, patience=60):
    """Sends one piece after another (an iterator, perhaps endless), `interval` seconds apart,
    until the other side answers or hangs up; returns (what it said, bytes sent, seconds)."""
    start, sent = time.monotonic(), 0
    conn.setblocking(False)
    for piece in pieces:
        if time.monotonic() - start > patience:
            break
        readable, _, _ = select.select([conn], [], [], interval)
        if readable:
            break
        try:
            sent += conn.send(piece)
        except BlockingIOError:
            select.select([conn], [], [], 0.1)
        except OSError:
            break
    conn.setblocking(True)
    return read_all(conn, patience=20), sent, time.monotonic() - start


def endless(first, line):
    """`first`, then `line` for ever."""
    yield first
    while True:
        yield line


def drip(data):
    """The bytes one at a time, and then header bytes for ever."""
    for i in range(len(data)):
        yield data[i:i + 1]
    while True:
        yield b"X"


def loopback_sources(count, per_address, network="127.1"):
    """Source addresses for `count` connections, `per_address` of them on each address."""
    sources = []
    for i in range(count):
        k = i // per_address
        sources.append("%s.%d.%d" % (network, k // 250, k % 250 + 1))
    return sources


class Crowd(threading.Thread):
    """Many connections, each opened from its own source address and kept busy by `behave`
    (called every `interval` seconds with the connection, which is non-blocking; it returns
    False when the connection is done with). A connection the arena cut is opened again,
    so the arena faces as many as it can afford to be asked for, for as long as the crowd
    lasts. `opening` is the request sent at once on each new connection."""

    def __init__(self, port, sources, opening, behave, interval=1.0):
        super().__init__(daemon=True)
        self.port, self.sources, self.opening, self.behave, self.interval = port, sources, opening, behave, interval
        self.conns = [None] * len(sources)
        self.stopping = False
        self.opened = self.cut = 0
        self.rounds = 0  # times every connection was seen to (and opened again if cut)
        self.ready = threading.Event()

    def open(self, i):
        try:
            conn = connect(self.port, self.sources[i], timeout=5)
            conn.setblocking(False)
            if self.opening:
                conn.send(self.opening)
            self.conns[i] = conn
            self.opened += 1
        except OSError:
            self.conns[i] = None

    def gone(self, conn):
        """Whether the arena has hung up on this connection (what it said is dropped)."""
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    return True
        except BlockingIOError:
            return False
        except OSError:
            return True

    def run(self):
        for i in range(len(self.sources)):
            if self.stopping:
                return
            self.open(i)
        self.ready.set()
        while not self.stopping:
            round_start = time.monotonic()
            for i, conn in enumerate(self.conns):
                if self.stopping:
                    break
                alive = conn is not None and not self.gone(conn)
                if alive:
                    try:
                        alive = self.behave(conn) is not False
                    except OSError:
                        alive = False
                if not alive:
                    if conn is not None:
                        conn.close()
                        self.cut += 1
                    self.open(i)
            self.rounds += 1
            time.sleep(max(0.0, self.interval - (time.monotonic() - round_start)))

    def stop(self):
        self.stopping = True
        self.join()
        for conn in self.conns:
            if conn is not None:
                conn.close()


def drip_byte(conn):
    conn.send(b"X")


def never_read(_conn):
    return True


def slowloris(port, count, per_address=10):
    """`count` connections that send a request line and then a byte a second, never ending it."""
    return Crowd(port, loopback_sources(count, per_address),
                 b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", drip_byte, interval=1.0)
