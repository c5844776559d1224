#!/usr/bin/env python3
"""Runs the real zephy binary against a scripted server on 127.0.0.1:1986."""
import argparse
import re
import socket
import subprocess
import sys
import time

PORT = 1986
TICKS = 3
# The server answers one GET_STATE per tick with this block: a lone target to chase.
BLOCK = b"BEGIN_STATE %d\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n"


def fail(message, out="", err=""):
    print("FAIL:", message)
    print("--- player stdout ---\n" + out + "--- player stderr ---\n" + err)
    sys.exit(1)


def finish(player, timeout=20):
    """Waits for the player; kills only this process, and only if it hangs."""
    try:
        out, err = player.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        player.kill()
        out, err = player.communicate()
        fail("player did not exit", out, err)
    return out, err


class Lines:
    def __init__(self, conn):
        self.conn, self.pending = conn, b""

    def read(self):
        while b"\n" not in self.pending:
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()


def ticks_and_closes(player_path):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(1)
    listener.settimeout(20)
    player = subprocess.Popen([player_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    commands, arrivals = [], []
    try:
        conn, _ = listener.accept()
        conn.settimeout(20)
        lines = Lines(conn)
        commands.append(lines.read())
        conn.sendall(b"OK\n")
        for tick in range(1, TICKS + 1):
            command = lines.read()
            arrivals.append(time.monotonic())
            commands.append(command)
            if tick == TICKS:
                conn.sendall(b"BEGIN_STATE 3\nYOU 0\nTHUNDER")  # hang up mid-block
                break
            conn.sendall(BLOCK % tick)
            commands.append(lines.read())
            conn.sendall(b"OK\n")
        conn.close()
    except (socket.timeout, OSError) as error:
        player.kill()
        out, err = player.communicate()
        fail("server script: %r (commands so far %r)" % (error, commands), out, err)
    finally:
        listener.close()
    out, err = finish(player)
    wind = "WIND 35.294113 0.000000"
    expected = ["NAME zephy"] + ["GET_STATE", wind] * (TICKS - 1) + ["GET_STATE"]
    if commands != expected:
        fail("commands %r, expected %r" % (commands, expected), out, err)
    gaps = [round((b - a) * 1000, 1) for a, b in zip(arrivals, arrivals[1:])]
    # The player's clock counts whole milliseconds: allow one of granularity.
    if min(gaps) < 800:
        fail("GET_STATE gaps %r ms, expected at least 801" % gaps, out, err)
    if player.returncode != 0:
        fail("exit status %d" % player.returncode, out, err)
    want = ["WSAStartup result: 0", "socket up and running"] + ["35.2941 0 35.2941"] * (TICKS - 1) + ["WSACleanup done"]
    if out.splitlines() != want:
        fail("console %r, expected %r" % (out.splitlines(), want), out, err)
    if err != "closed\n":
        fail("error log %r, expected 'closed'" % err, out, err)
    print("ok: GET_STATE gaps %s ms" % gaps)


def no_server(player_path):
    player = subprocess.Popen([player_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = finish(player)
    lines = out.splitlines()
    if len(lines) != 3 or lines[0] != "WSAStartup result: 0" or lines[2] != "WSACleanup done":
        fail("console %r" % lines, out, err)
    match = re.fullmatch(r"could not connect socket: (\d+)", lines[1])
    if not match or int(match.group(1)) == 0:
        fail("connect failure line %r" % lines[1], out, err)
    if player.returncode != 0:
        fail("exit status %d" % player.returncode, out, err)
    print("ok:", lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--player", required=True)
    parser.add_argument("--scenario", choices=["ticks_and_closes", "no_server"], required=True)
    args = parser.parse_args()
    {"ticks_and_closes": ticks_and_closes, "no_server": no_server}[args.scenario](args.player)


if __name__ == "__main__":
    main()
