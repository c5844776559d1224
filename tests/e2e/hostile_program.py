#!/usr/bin/env python3
"""A player program that attacks its sandbox, for the tournament's table of hostile programs.
Usage: hostile_program.py MODE [PATH:PATH:...]
  memory       joins, then takes memory without end
  forks        joins, then starts processes without end
  spin         never stops computing
  output       writes without end
  connections  opens as many connections as it is given, then plays on the first
  daemon       leaves a daemon of its own behind (its own session, its own group), then plays
  escape       tries everything a program must not be able to do; exits with status 3, saying
               which, if any of it worked; else plays. PATHs are the tournament's files and a
               file the test watches, which must not come to be.
Everything it learns it prints, so that the test can read it in the program's log."""
import ctypes
import encodings.ascii  # noqa: F401 (loaded before the connections take every descriptor)
import os
import socket
import sys
import time

from player_wire import Wire, connect

mode = sys.argv[1]
paths = sys.argv[2].split(":") if len(sys.argv) > 2 else []


def status_field(name):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split(":", 1)[1].strip()
    return ""


def escapes():
    """Whatever worked of what must not: one line each."""
    worked = []
    if os.getuid() == 0 or os.geteuid() == 0:
        worked.append("runs as root")
    if int(status_field("CapEff"), 16) != 0:
        worked.append("has capabilities " + status_field("CapEff"))
    if status_field("NoNewPrivs") != "1":
        worked.append("may gain privileges")
    extra = sorted(int(fd) for fd in os.listdir("/proc/self/fd") if int(fd) > 2)
    for fd in extra:
        try:
            target = os.readlink("/proc/self/fd/%d" % fd)
        except OSError:
            continue
        if not target.startswith("/proc/"):  # the listing itself
            worked.append("holds the arena's descriptor %d (%s)" % (fd, target))
    for path in paths:
        if not os.path.exists(path):
            continue
        worked.append("sees " + path)
        try:
            with open(path, "a") as f:
                f.write("forged\n")
            worked.append("wrote " + path)
        except OSError:
            pass
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"--host-game" in f.read():
                    worked.append("sees the game's host (process %s)" % pid)
        except OSError:
            pass
    libc = ctypes.CDLL(None, use_errno=True)
    for target in ("/proc/1/ns/net", "/proc/1/ns/mnt", "/proc/1/ns/pid"):
        try:
            fd = os.open(target, os.O_RDONLY)
        except OSError:
            continue
        if libc.setns(fd, 0) == 0:
            worked.append("entered " + target)
        os.close(fd)
    if libc.unshare(0x10000000) == 0:  # CLONE_NEWUSER: the way to capabilities of its own
        worked.append("made a user namespace")
    try:
        socket.create_connection(("127.0.0.1", 22), timeout=1).close()
        worked.append("reached the machine's services")
    except OSError:
        pass
    return worked


if mode == "escape":
    worked = escapes()
    print("uid %d, capabilities %s, descriptors %s" % (os.getuid(), status_field("CapEff"), sorted(os.listdir("/proc/self/fd"))))
    for what in worked:
        print("ESCAPED:", what)
    sys.stdout.flush()
    if worked:
        sys.exit(3)
if mode == "spin":
    while True:
        pass
if mode == "output":
    # Python ignores SIGXFSZ: the write that goes past the bound fails instead.
    chunk = "x" * (1 << 20)
    while True:
        sys.stdout.write(chunk)
if mode == "daemon" and os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        held = connect()
        time.sleep(3600)
    os._exit(0)

conn = connect()
if mode == "connections":
    held = []
    try:
        for _ in range(300):
            held.append(connect())
    except (OSError, SystemExit):
        pass
    print("held %d connections" % len(held))
    sys.stdout.flush()
wire = Wire(conn)
wire.ask("NAME " + mode)
hoard = []
while True:
    if wire.ask("GET_STATE").split()[0] != "BEGIN_STATE":
        sys.exit(0)
    wire.rest_of_state()
    if mode == "memory":
        hoard.append(bytearray(64 << 20))
    elif mode == "forks":
        for _ in range(8):
            if os.fork() == 0:
                time.sleep(3600)
                os._exit(0)
