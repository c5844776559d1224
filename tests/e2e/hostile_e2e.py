#!/usr/bin/env python3
"""The real zephy against a hostile or broken server: whatever arrives, it must not crash,
must send nothing but finite winds, must exit 0, and must say what the situation calls for."""
import math
import socket
import struct
import time

import scripted
from scripted import Failure

CHASE = b"BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"


def play(player, ticks, after_name=b"OK\n"):
    """Answers NAME, then each GET_STATE with the next of `ticks` (and WINDs with OK). A tick
    is bytes to send, or a function of the connection; when it returns True the game ends
    there. After the last tick the server closes."""
    def script(conn, lines):
        received = [lines.read()]
        if after_name is None:
            return received
        conn.sendall(after_name)
        pending = list(ticks)
        while True:
            command = lines.read()
            if command is None:
                return received
            received.append(command)
            if command.startswith("WIND"):
                conn.sendall(b"OK\n")
            elif pending:
                answer = pending.pop(0)
                if callable(answer):
                    if answer(conn):
                        return received
                else:
                    conn.sendall(answer)
            else:
                return received
    return scripted.run(player, script)


def check(out, err, code, received, error="closed\n"):
    """`error`: what the error log must hold; a tuple allows several."""
    lines = out.splitlines()
    if code != 0:
        raise Failure("exit status %d\n%s%s" % (code, out, err))
    if not lines or lines[0] != "WSAStartup result: 0" or lines[-1] != "WSACleanup done":
        raise Failure("start-up or shutdown line missing:\n" + out)
    if err not in (error if isinstance(error, tuple) else (error,)):
        raise Failure("error log %r, expected %r" % (err, error))
    for command in received:
        if command and command.startswith("WIND"):
            numbers = command.split()[1:]
            if len(numbers) != 2 or not all(math.isfinite(float(n)) for n in numbers):
                raise Failure("a wind that is not finite went out: %r" % command)
    return lines


def expect_lines(lines, wanted):
    for line in wanted:
        if line not in lines:
            raise Failure("console line %r missing from:\n%s" % (line, "\n".join(lines)))


def carriage_returns(player):
    block = b"BEGIN_STATE 1\nY\rOU 0\nTHUNDER\rSTORM 0 0 0 0 1\r00\r\nRAIN\rCLOUD 30 0 0 0 40\nEND_\rSTATE\r\n"
    out, err, code, received = play(player, [block])
    expect_lines(check(out, err, code, received), ["35.2941 0 35.2941"])
    if "WIND 35.294113 0.000000" not in received:
        raise Failure("wind not sent: %r" % received)


def long_lines(player):
    long_line = b"FOO " + b"x" * 5000 + b"\n"
    ticks = [b"BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\n" + long_line + b"RAINCLOUD 30 0 0 0 40\nEND_STATE\n",
             b"RAINCLOUD " + b"1 " * 2500 + b"\n", CHASE]
    out, err, code, received = play(player, ticks)
    # The pieces of the long line are read as lines of later ticks, so zephy falls behind the
    # server's replies; when the server hangs up, zephy either reads the end ("closed") or
    # its next GET_STATE finds the connection gone (a failed send, and an orderly stop).
    lines = check(out, err, code, received, error=("closed\n", ""))
    expect_lines(lines, ["no own cloud in state 0, not steering"])
    if err == "":
        expect_lines(lines, ["socket send failed: 32, disabling socket"])


def short_cloud_line(player):
    # Our cloud has only x and y: mass 0, nothing to chase, a heavier cloud on course.
    out, err, code, received = play(player, [b"BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 1 2\nRAINCLOUD 30 0 -1 0 40\nEND_STATE\n"])
    lines = check(out, err, code, received)
    expect_lines(lines, ["-0 -0 0"])  # a wind of nothing is shown, never sent
    if any(c.startswith("WIND") for c in received):
        raise Failure("a wind went out: %r" % received)


def odd_numbers(player):
    spellings = [b"nan", b"inf", b"-inf", b"1e39", b"-0", b"0x10", b"", b"-nan", b"1e-50", b"infinity"]
    ticks = []
    for i, word in enumerate(spellings):
        ticks.append(b"BEGIN_STATE %d\nYOU 0\nTHUNDERSTORM 0 0 0 0 %s\nRAINCLOUD 30 0 0 0 40\n"
                     b"RAINCLOUD %s 5 1 1 3\nTHUNDERSTORM 20 %s 0 0 200\nEND_STATE\n" % (i, word, word, word))
    out, err, code, received = play(player, ticks)
    check(out, err, code, received)


def you_lines(player):
    body = b"THUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"
    ticks = [b"BEGIN_STATE 1\nYOU -1\n" + body, b"BEGIN_STATE 2\nYOU 99999\n" + body,
             b"BEGIN_STATE 3\nYOU \n" + body, b"BEGIN_STATE 4\nYOU 4294967296\n" + body,
             b"BEGIN_STATE 5\nYOU 7\nYOU 0\n" + body, b"BEGIN_STATE 6\nYOU\n" + body]
    out, err, code, received = play(player, ticks)
    lines = check(out, err, code, received)
    expect_lines(lines, ["no own cloud in state %d, not steering" % n for n in (1, 2, 3, 4, 6)])
    if received.count("WIND 35.294113 0.000000") != 1:
        raise Failure("expected exactly one wind (tick 5): %r" % received)


def huge_block(player):
    clouds = b"".join(b"RAINCLOUD %d %d 0 0 0.5\n" % (i % 1000, i // 1000) for i in range(99999))
    block = b"BEGIN_STATE 1\nYOU 0\nTHUNDERSTORM 5000 5000 0 0 100\n" + clouds + b"END_STATE\n"
    out, err, code, received = play(player, [block])
    check(out, err, code, received)
    if received.count("GET_STATE") != 2:
        raise Failure("expected a second tick after the big block: %r" % received[:5])


def endless_block(player):
    def endless(conn):
        conn.sendall(b"BEGIN_STATE 1\nYOU 0\n")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            conn.sendall(b"FOO bar\n" * 100)
            time.sleep(0.01)
        return True
    out, err, code, received = play(player, [endless])
    check(out, err, code, received)


def drip(player):
    def slowly(conn):
        for byte in CHASE:
            conn.sendall(bytes([byte]))
            time.sleep(0.01)
    out, err, code, received = play(player, [slowly])
    expect_lines(check(out, err, code, received), ["35.2941 0 35.2941"])


def close_before_name_reply(player):
    out, err, code, received = play(player, [], after_name=None)
    lines = check(out, err, code, received)
    if lines != ["WSAStartup result: 0", "socket up and running", "WSACleanup done"]:
        raise Failure("console %r" % lines)


def close_mid_line(player):
    out, err, code, received = play(player, [lambda conn: conn.sendall(b"BEGIN_STA") or True])
    check(out, err, code, received)


def close_mid_block(player):
    out, err, code, received = play(player, [lambda conn: conn.sendall(b"BEGIN_STATE 1\nYOU 0\nRAINCLOUD 1 2") or True])
    check(out, err, code, received)


def close_awaiting_wind_reply(player):
    def script(conn, lines):
        received = [lines.read()]
        conn.sendall(b"OK\n")
        received.append(lines.read())
        conn.sendall(CHASE)
        received.append(lines.read())  # the WIND, left without a reply
        return received
    out, err, code, received = scripted.run(player, script)
    expect_lines(check(out, err, code, received), ["35.2941 0 35.2941"])
    if received[-1] != "WIND 35.294113 0.000000":
        raise Failure("no wind before the hang-up: %r" % received)


def reset(player):
    def rst(conn):
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        return True  # closing now sends a reset instead of an orderly end
    out, err, code, received = play(player, [rst])
    check(out, err, code, received, error="failed\n")


SCENARIOS = {f.__name__: f for f in (carriage_returns, long_lines, short_cloud_line, odd_numbers, you_lines,
                                     huge_block, endless_block, drip, close_before_name_reply, close_mid_line,
                                     close_mid_block, close_awaiting_wind_reply, reset)}

if __name__ == "__main__":
    scripted.main({name: (lambda f, name=name: lambda p: f(p) or name)(f) for name, f in SCENARIOS.items()})
