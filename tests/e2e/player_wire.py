"""What every scripted player program of the tests says on the wire: it connects to the game
on 127.0.0.1:1986 (retrying while the game starts) and asks one line at a time."""
import socket
import sys
import time


def connect():
    """A connection to the game, or exit status 1 when none comes within 10 s."""
    deadline = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection(("127.0.0.1", 1986))
        except OSError:
            if time.monotonic() > deadline:
                sys.exit(1)
            time.sleep(0.05)


class Wire:
    def __init__(self, conn):
        self.conn = conn
        self.lines = conn.makefile("r", encoding="ascii", newline="\n")

    def send(self, command):
        self.conn.sendall((command + "\n").encode("ascii"))

    def ask(self, command):
        """The reply; the program ends (status 0) when the game is over."""
        self.send(command)
        reply = self.lines.readline()
        if not reply:
            sys.exit(0)
        return reply.strip()

    def rest_of_state(self):
        """Reads to END_STATE; the program ends when the game does first."""
        while (line := self.lines.readline()) and line.strip() != "END_STATE":
            pass
        if not line:
            sys.exit(0)
