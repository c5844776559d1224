#!/usr/bin/env python3
"""The real zephy (or zephy.exe under Wine) against a scripted server on 127.0.0.1:1986."""
import time

import scripted
from scripted import Failure

TICKS = 8
# One GET_STATE per tick is answered with this block: a lone target to chase.
BLOCK = b"BEGIN_STATE %d\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"
PERIOD_MS = 801
# The first tick's WIND reply comes this late: longer than a period, so that the second tick
# starts as soon as it has the reply, and the pacing runs on from that late start.
HELD_REPLY_S = 1.5
# How far the player's clock may read behind real time. On Linux a monotonic clock read in
# whole milliseconds: 1 ms. The Windows build paces with timeGetTime, exact to the
# millisecond on Windows; under Wine it is a tick count refreshed now and then, seen up to
# 170 ms stale on a busy machine, which lets a tick start that much early in real time.
CLOCK_SLACK_MS = {"linux": 1, "wine": 250}


def expect(condition, message, out="", err=""):
    if not condition:
        raise Failure("%s\n--- stdout ---\n%s--- stderr ---\n%s" % (message, out, err))


# What a server can hold the pacing to. zephy starts a tick once its millisecond clock reads
# at least 801 ms past the previous tick's start (driver/tick_loop.cpp), and never before it
# has the reply to the previous tick's last command (here the WIND). Its clock counts whole
# milliseconds, so readings n ms apart are more than n - 1 ms apart in real time (more than
# n - CLOCK_SLACK_MS for a clock that may read stale). Hence, with X the server's time just
# before it sends the reply that lets tick m start:
#     GET_STATE k arrives no earlier than X + (k - m) * 801 ms - slack, for every k > m.
# Timed on the player's own clock (scripted.player_clock), the bound has no other slack. Each
# delay on the way (zephy or the server scheduled late, a request slow in transit) only makes
# arrivals later, so a busy machine cannot fail a player that paces right. The gap between
# two GET_STATEs alone proves nothing: the server cannot know how late the first one was.
# What the bound catches: a player that keeps to a schedule fixed in advance and makes up for
# the held reply sends the next GET_STATE some 100 ms after the reply instead of 801; one ticking
# every 800 ms falls most of a millisecond further behind at each tick, when its sleeps end
# on time (Linux, quiet). Where sleeps run a millisecond long (Wine, or a busy machine), such
# a player is not early at all, and no server could tell.
def pacing_problems(reply_sent, first, arrivals, slack_ms):
    """Against the bound above; returns (problems, ms to spare at each tick after `first`)."""
    problems, spare = [], []
    for k in range(first + 1, len(arrivals)):
        earliest = reply_sent + ((k - first) * PERIOD_MS - slack_ms) / 1000
        spare.append(round((arrivals[k] - earliest) * 1000, 1))
        if arrivals[k] < earliest:
            problems.append("GET_STATE %d came %.1f ms after the reply that let tick %d start, earlier than "
                            "%d x 801 ms - %d ms" % (k, (arrivals[k] - reply_sent) * 1000, first, k - first, slack_ms))
    return problems, spare


def ticks_and_closes(player):
    clock = scripted.player_clock(player)

    def script(conn, lines):
        commands, arrivals, held_reply_sent = [lines.read()], [], None
        conn.sendall(b"OK\n")
        for tick in range(TICKS):
            commands.append(lines.read())
            arrivals.append(clock())
            if tick == TICKS - 1:
                conn.sendall(b"BEGIN_STATE %d\nYOU 0\nTHUNDER" % TICKS)  # hang up mid-block
                break
            conn.sendall(BLOCK % (tick + 1))
            commands.append(lines.read())
            if tick == 0:
                time.sleep(HELD_REPLY_S)
                held_reply_sent = clock()
            conn.sendall(b"OK\n")
        return commands, arrivals, held_reply_sent

    out, err, code, (commands, arrivals, held_reply_sent) = scripted.run(player, script)
    wind = "WIND 35.294113 0.000000"
    expected = ["NAME zephy"] + ["GET_STATE", wind] * (TICKS - 1) + ["GET_STATE"]
    expect(commands == expected, "commands %r, expected %r" % (commands, expected), out, err)
    slack = CLOCK_SLACK_MS["wine" if player.endswith(".exe") else "linux"]
    problems, spare = pacing_problems(held_reply_sent, 1, arrivals, slack)
    expect(not problems, "; ".join(problems), out, err)
    expect(code == 0, "exit status %d" % code, out, err)
    want = ["WSAStartup result: 0", "socket up and running"] + ["35.2941 0 35.2941"] * (TICKS - 1) + ["WSACleanup done"]
    expect(out.splitlines() == want, "console %r" % out.splitlines(), out, err)
    expect(err == "closed\n", "error log %r, expected 'closed'" % err, out, err)
    return "GET_STATE 2 to %d: ms to spare %s" % (TICKS - 1, spare)


def no_server(player):
    process = scripted.start(player)
    out, err = scripted.finish(process, timeout=scripted.START_SECONDS)
    lines = out.splitlines()
    code = 10061 if player.endswith(".exe") else 111  # connection refused: WSAECONNREFUSED, ECONNREFUSED
    expect(lines == ["WSAStartup result: 0", "could not connect socket: %d" % code, "WSACleanup done"],
           "console %r" % lines, out, err)
    expect(process.returncode == 0, "exit status %d" % process.returncode, out, err)
    return lines


if __name__ == "__main__":
    scripted.main({"ticks_and_closes": ticks_and_closes, "no_server": no_server})
