#!/usr/bin/env python3
"""The real zephy (or zephy.exe under Wine) against a scripted server on 127.0.0.1:1986."""
import re
import time

import scripted
from scripted import Failure

TICKS = 3
# One GET_STATE per tick is answered with this block: a lone target to chase.
BLOCK = b"BEGIN_STATE %d\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"


def expect(condition, message, out="", err=""):
    if not condition:
        raise Failure("%s\n--- stdout ---\n%s--- stderr ---\n%s" % (message, out, err))


def ticks_and_closes(player):
    def script(conn, lines):
        commands, arrivals = [lines.read()], []
        conn.sendall(b"OK\n")
        for tick in range(1, TICKS + 1):
            commands.append(lines.read())
            arrivals.append(time.monotonic())
            if tick == TICKS:
                conn.sendall(b"BEGIN_STATE 3\nYOU 0\nTHUNDER")  # hang up mid-block
                break
            conn.sendall(BLOCK % tick)
            commands.append(lines.read())
            conn.sendall(b"OK\n")
        return commands, arrivals

    out, err, code, (commands, arrivals) = scripted.run(player, script)
    wind = "WIND 35.294113 0.000000"
    expected = ["NAME zephy"] + ["GET_STATE", wind] * (TICKS - 1) + ["GET_STATE"]
    expect(commands == expected, "commands %r, expected %r" % (commands, expected), out, err)
    gaps = [round((b - a) * 1000, 1) for a, b in zip(arrivals, arrivals[1:])]
    # The player's clock counts whole milliseconds: allow one of granularity.
    expect(min(gaps) >= 800, "GET_STATE gaps %r ms, expected at least 801" % gaps, out, err)
    expect(code == 0, "exit status %d" % code, out, err)
    want = ["WSAStartup result: 0", "socket up and running"] + ["35.2941 0 35.2941"] * (TICKS - 1) + ["WSACleanup done"]
    expect(out.splitlines() == want, "console %r" % out.splitlines(), out, err)
    expect(err == "closed\n", "error log %r, expected 'closed'" % err, out, err)
    return "GET_STATE gaps %s ms" % gaps


def no_server(player):
    process = scripted.start(player)
    out, err = scripted.finish(process)
    lines = out.splitlines()
    code = 10061 if player.endswith(".exe") else 111  # connection refused: WSAECONNREFUSED, ECONNREFUSED
    expect(lines == ["WSAStartup result: 0", "could not connect socket: %d" % code, "WSACleanup done"],
           "console %r" % lines, out, err)
    expect(process.returncode == 0, "exit status %d" % process.returncode, out, err)
    return lines


if __name__ == "__main__":
    scripted.main({"ticks_and_closes": ticks_and_closes, "no_server": no_server})
