#!/usr/bin/env python3
"""The live view against hostile clients, on loopback. `table`: requests that break its limits
(ranges, header lines too long, too many or never ending, bodies, other methods and paths, a
request dripped past its deadline, too many connections from one address) are each answered
with a refusal or cut off, and after each a fresh visitor still gets the whole page.
`slowloris`: while 1,000 connections drip their requests a byte a second (opened again as
soon as the arena cuts them), a new visitor is still served, within a bound generous enough
for a busy machine. How much memory the arena takes under such loads, and how soon the
visitor is served, is measured by bench/live_hostile_bench.py, not judged here."""
import argparse
import socket
import time

import live_hostile as hostile
from checks import verdict

# The arena's limits, as its live view sets them.
HEADER_BYTES = 8 * 1024
HEADER_FIELDS = 64
PER_ADDRESS = 16
REQUEST_SECONDS = 5
WORDS = b": the arena serves only / and /live\n"


def ask(port, request, source="127.0.0.1"):
    conn = hostile.connect(port, source)
    try:
        conn.sendall(request)
        return hostile.read_all(conn)
    finally:
        conn.close()


def refused_with(status, request):
    """A request answered with `status` and the view's words, and then closed."""
    def case(port, page):
        reply = ask(port, request)
        head, body = hostile.split_reply(reply)
        if hostile.status_of(reply) != status:
            return "answered %r" % reply[:60]
        if body != str(status).encode() + WORDS:
            return "said %r" % body[:80]
        if "\r\nConnection: close" not in head:
            return "kept the connection: %r" % head
        return None
    return case


def many_ranges(port, page):
    # As many ranges as fit under the limit, each the whole page: the page once, whole.
    request = hostile.range_request((HEADER_BYTES - 200) // 3)
    reply = ask(port, request)
    head, body = hostile.split_reply(reply)
    if hostile.status_of(reply) != 200 or body != page:
        return "answered %r with %d bytes of body" % (reply[:40], len(body))
    return None


def endless_lines(line, status):
    """A request whose header lines never end: answered `status` and cut off, once the arena
    has read what it allows."""
    def case(port, page):
        conn = hostile.connect(port)
        try:
            reply, sent, _ = hostile.send_until_answered(conn, hostile.endless(b"GET / HTTP/1.1\r\n", line))
        finally:
            conn.close()
        if hostile.status_of(reply) != status:
            return "answered %r after %d bytes" % (reply[:60], sent)
        return None
    return case


def dripped(port, page):
    # A byte every half second: cut off at its deadline, not reset by each byte.
    conn = hostile.connect(port)
    try:
        reply, sent, seconds = hostile.send_until_answered(conn, hostile.drip(b"GET / HTTP/1.1\r\nHost: x\r\n"),
                                                           interval=0.5, patience=120)
    finally:
        conn.close()
    if hostile.status_of(reply) not in (408, None):
        return "answered %r" % reply[:60]
    if seconds < REQUEST_SECONDS - 1 or sent >= 240:
        return "cut off after %.1f s and %d bytes" % (seconds, sent)
    return None


def closed_within(conn, seconds):
    """Whether the other side hangs up within `seconds`, having said nothing."""
    conn.settimeout(max(seconds, 0.01))
    try:
        return conn.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def crowded_address(port, page):
    # Three times the connections one address may keep, none sending a byte: each beyond the
    # limit makes the one of the address that has waited longest give way (closed at once),
    # so a visitor from that address is served, as one from elsewhere is, and the address
    # never holds more than its limit.
    source, count = "127.0.0.3", 3 * PER_ADDRESS
    opened = time.monotonic()
    conns = [hostile.connect(port, source) for _ in range(count)]
    try:
        for visitor in ("127.0.0.1", source):
            status, said, got = hostile.visit(port, visitor)
            if status != 200 or said != got:
                return "a visitor from %s got %s meanwhile" % (visitor, status)
        # Before the deadline of the ones kept: the visitor from the address took one more place.
        cut_by = opened + REQUEST_SECONDS - 0.5
        gave_way = [closed_within(conn, cut_by - time.monotonic()) for conn in conns[:count - PER_ADDRESS + 1]]
        if not all(gave_way):
            return "only %d of the %d that waited longest gave way before their deadline" % (
                sum(gave_way), len(gave_way))
        return None
    finally:
        for conn in conns:
            conn.close()


CASES = [
    ("many ranges", many_ranges),
    ("a request line over the limit",
     refused_with(414, b"GET /" + b"a" * HEADER_BYTES + b" HTTP/1.1\r\nHost: x\r\n\r\n")),
    ("a header line over the limit",
     refused_with(431, b"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + b"a" * HEADER_BYTES + b"\r\n\r\n")),
    ("endless header lines", endless_lines(b"X-Filler: " + b"a" * 500 + b"\r\n", 431)),
    ("endless short header lines", endless_lines(b"X-A: b\r\n", 431)),
    ("too many headers",
     refused_with(431, b"GET / HTTP/1.1\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(HEADER_FIELDS + 1)) + b"\r\n")),
    ("a body", refused_with(413, b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")),
    ("a chunked body",
     refused_with(413, b"GET /live HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")),
    ("a POST", refused_with(405, b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
    ("a DELETE of the stream", refused_with(405, b"DELETE /live HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
    ("an unknown path", refused_with(404, b"GET /replay.jsonl HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
    ("not HTTP", refused_with(400, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 64 + b"\r\n\r\n")),
    ("a request dripped past its deadline", dripped),
    ("more connections from one address than allowed", crowded_address),
]


def table(port):
    problems = []
    status, said, got = hostile.visit(port)
    if status != 200 or said != got:
        return ["the page was not served before anything else: %s" % status]
    page = hostile.split_reply(ask(port, hostile.PAGE_REQUEST))[1]
    for name, case in CASES:
        try:
            problem = case(port, page)
        except OSError as error:
            problem = "the client failed: %s" % error
        if problem:
            problems.append("%s: %s" % (name, problem))
        status, said, got = hostile.visit(port)
        if status != 200 or said != got:
            problems.append("after %s, a visitor got %s (%s of %s bytes)" % (name, status, got, said))
        print("%-50s %s" % (name, problem or "ok"), flush=True)
    return problems


def slowloris(port, count, patience):
    limit = hostile.raise_fd_limit()
    if limit < count + 100:
        count = limit - 100
        print("only %d dripping connections: this process may open %d descriptors" % (count, limit))
    crowd = hostile.slowloris(port, count)
    crowd.start()
    try:
        # The crowd drips, and is opened again as the arena cuts it, for two rounds at least.
        until = time.monotonic() + patience * 3
        while crowd.rounds < 2 and time.monotonic() < until:
            time.sleep(0.05)
        if crowd.rounds < 2:
            return ["the crowd of %d dripped %d rounds in %d s, not 2" % (count, crowd.rounds, patience * 3)]
        seconds = hostile.served_within(port, patience)
        print("%d dripping connections (%d opened, %d cut so far); a visitor served in %s s"
              % (count, crowd.opened, crowd.cut, "%.2f" % seconds if seconds is not None else "never"))
        if seconds is None:
            return ["a visitor was not served within %d s among %d dripping connections" % (patience, count)]
        return []
    finally:
        crowd.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--scenario", choices=["table", "slowloris"], required=True)
    parser.add_argument("--connections", type=int, default=1000)
    parser.add_argument("--patience", type=float, default=20,
                        help="seconds a visitor may take to be served among the dripping connections")
    args = parser.parse_args()
    hostile.raise_fd_limit()  # the arena inherits it
    arena, port = hostile.start_arena(args.arena)
    try:
        problems = table(port) if args.scenario == "table" else slowloris(port, args.connections, args.patience)
    except (OSError, socket.timeout) as error:
        problems = ["the test's client failed: %s" % error]
    finally:
        rest = hostile.arena_process.stop(arena)
    if arena.returncode != 0 or "game over" not in rest:
        problems.append("the arena did not end cleanly: %s" % rest[-300:])
    verdict(problems)


if __name__ == "__main__":
    main()
