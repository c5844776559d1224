"""Helpers for end-to-end tests: a scripted game server on 127.0.0.1:1986 and the player
programs (the Linux zephy, or zephy.exe under Wine) run against it."""
import os
import socket
import subprocess
import sys

PORT = 1986
WINE = "/usr/lib/wine/wine64"


class Failure(Exception):
    pass


def player_command(path):
    """zephy itself, or zephy.exe through Wine."""
    return [WINE, path] if path.endswith(".exe") else [path]


def player_env():
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    return env


def listen():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(1)
    listener.settimeout(60)
    return listener


def start(path):
    return subprocess.Popen(player_command(path), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=player_env(), text=True, errors="replace")


def finish(player, timeout=60):
    """Waits for the player; kills only this process, and only when it hangs."""
    try:
        out, err = player.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        player.kill()
        out, err = player.communicate()
        raise Failure("player did not exit\n" + out + err)
    # Wine's own start-up remarks are not the player's.
    err = "".join(line for line in err.splitlines(True) if not line.startswith("wine:"))
    return out, err


class Lines:
    """Reads whole lines from the player's connection."""

    def __init__(self, conn):
        self.conn, self.pending = conn, b""

    def read(self):
        while b"\n" not in self.pending:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()


def run(path, script, timeout=60):
    """Runs the player against `script(conn, lines)`; returns (stdout, stderr, returncode, script's result)."""
    listener = listen()
    player = start(path)
    result = None
    try:
        conn, _ = listener.accept()
        conn.settimeout(timeout)
        try:
            result = script(conn, Lines(conn))
        finally:
            conn.close()
    except (socket.timeout, OSError) as error:
        player.kill()
        out, err = player.communicate()
        raise Failure("server script: %r\n%s%s" % (error, out, err))
    finally:
        listener.close()
    out, err = finish(player, timeout)
    return out, err, player.returncode, result


def main(scenarios):
    """Runs the named scenario: argv is --player PATH --scenario NAME."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--scenario", choices=sorted(scenarios), required=True)
    args = parser.parse_args()
    try:
        message = scenarios[args.scenario](args.player)
    except Failure as failure:
        print("FAIL:", failure)
        sys.exit(1)
    print("ok:", message)
