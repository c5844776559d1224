"""Helpers for end-to-end tests: a scripted game server on 127.0.0.1:1986 and the player
programs (the Linux zephy, zephy.exe under Wine, or another processor's zephy under qemu)
run against it."""
import os
import shlex
import socket
import subprocess
import tempfile
import sys
import time

PORT = 1986
# Wine's loaders for 64-bit and 32-bit Windows programs (wine64, and wine from wine32:i386).
WINE64 = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"
# How long a started player may take to connect, or (with no server) to give up and exit.
# Linux's zephy takes milliseconds; under Wine the start also brings up Wine's server and
# services, and sets up the prefix when it is new or older than Wine: 0.3 to 5 s on a quiet
# machine, 6 to 17 s beside 12 spinning shells and a build on 2 cores, 22 s there for a new
# prefix, and more under heavier load. The wait ends as soon as the player exits, so only a
# player that neither connects nor exits waits this long, and then fails.
START_SECONDS = 300


class Failure(Exception):
    pass


def player_command(path, runner=""):
    """zephy (or the arena) itself, or its .exe through Wine; after `runner`'s words, when
    given (e.g. "qemu-s390x-static -L /usr/s390x-linux-gnu")."""
    return shlex.split(runner) + ([wine_for(path), path] if path.endswith(".exe") else [path])


def wine_for(path):
    """The Wine loader for a Windows program: by the processor its PE header names."""
    with open(path, "rb") as exe:
        head = exe.read(4096)
    at = int.from_bytes(head[0x3C:0x40], "little")
    if head[:2] != b"MZ" or head[at:at + 4] != b"PE\0\0":
        raise Failure(f"{path} is not a Windows program")
    machine = int.from_bytes(head[at + 4:at + 6], "little")
    return WINE32 if machine == 0x14C else WINE64  # 0x14c: i386


def player_env():
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    return env


def player_clock(path):
    """The clock that the player's tick pacing reads, in seconds, for timing what it sends
    without any drift between the two: zephy counts CLOCK_MONOTONIC on Linux; zephy.exe
    counts QueryPerformanceCounter, which Wine takes from CLOCK_MONOTONIC_RAW."""
    if path.endswith(".exe"):
        return lambda: time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
    return time.monotonic


def listen():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(1)
    return listener


class Player:
    """A player process whose console goes to files: a script that serves it does not read
    its console meanwhile, and a crowded world prints more than a pipe holds."""

    def __init__(self, path, runner=""):
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.process = subprocess.Popen(player_command(path, runner), stdout=self.out, stderr=self.err,
                                        env=player_env())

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


def start(path, runner=""):
    return Player(path, runner)


def accept(listener, player, within=START_SECONDS):
    """The player's connection: waited for while the player runs, up to `within` seconds.
    A player that exits without connecting fails at once, with what it printed."""
    deadline = time.monotonic() + within
    listener.settimeout(0.1)
    while True:
        # Sampled before the accept: a connection made before the exit is already queued.
        exited = player.process.poll() is not None
        try:
            conn, _ = listener.accept()
            conn.settimeout(None)
            return conn
        except socket.timeout:
            pass
        if exited:
            out, err = player.communicate()
            raise Failure("player exited with status %d without connecting\n%s%s" % (player.returncode, out, err))
        if time.monotonic() > deadline:
            player.kill()
            out, err = player.communicate()
            raise Failure("player neither connected nor exited within %d s\n%s%s" % (within, out, err))


def finish(player, timeout=60):
    """Waits for the player; kills only this process, and only when it hangs."""
    try:
        out, err = player.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        player.kill()
        out, err = player.communicate()
        raise Failure("player did not exit\n" + out + err)
    return out, without_wine_lines(err)


def without_wine_lines(text):
    """What a program said, without Wine's own start-up remarks."""
    return "".join(line for line in text.splitlines(True) if not line.startswith("wine:"))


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


def run(path, script, timeout=60, runner=""):
    """Runs the player against `script(conn, lines)`; returns (stdout, stderr, returncode, script's result).
    The player has START_SECONDS to connect; then `timeout` seconds for each line the script
    waits for, and again to exit once the script is done."""
    listener = listen()
    player = start(path, runner)
    result = None
    try:
        conn = accept(listener, player)
        conn.settimeout(timeout)
        try:
            result = script(conn, Lines(conn))
        finally:
            conn.close()
    except socket.timeout:
        player.kill()
        out, err = player.communicate()
        raise Failure("server script: the connection stood still for %d s\n%s%s" % (timeout, out, err))
    except OSError as error:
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
