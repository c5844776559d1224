"""Helpers for end-to-end tests: a scripted game server on 127.0.0.1:1986 and the player
programs (the Linux zephy, or zephy.exe under Wine) run against it."""
import os
import socket
import subprocess
import tempfile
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


class Player:
    """A player process whose console goes to files: a script that serves it does not read
    its console meanwhile, and a crowded world prints more than a pipe holds."""

    def __init__(self, path):
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.process = subprocess.Popen(player_command(path), stdout=self.out, stderr=self.err, env=player_env())

    @property
    def returncode(self):
        return self.process.returncode

    def kill(self):
        self.process.kill()

    def communicate(self, timeout=None):
        self.process.wait(timeout=timeout)
        return self._read(self.out), self._read(self.err)

    @staticmethod
    def _read(file):
        file.seek(0)
        return file.read().decode(errors="replace").replace("\r\n", "\n")


def start(path):
    return Player(path)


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
