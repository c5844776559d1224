#!/usr/bin/env python3
"""A player program in a few lines of Python, for tournaments of player programs: it speaks the
protocol on 127.0.0.1:1986. Usage: scripted_player.py MODE [NAME]
  play        asks for the state every turn and now and then blows a small wind
  hang        joins, then never asks for anything again
  crash       plays three turns, then dies of SIGABRT
  never       never connects
  flood       joins, then sends nothing but lines the server refuses
  slow        starts slowly (2 s), then plays
  name_abort  sends its NAME and dies of SIGABRT at once, without waiting for the answer
  abort       connects and dies of SIGABRT before it names itself
  name_twice  names itself twice on its connection, then plays
  two         names itself on a second connection too (and must be refused there), then plays
  paced       plays as a real-time bot does: sleeps 0.801 s (time.sleep) before each state"""
import os
import signal
import sys
import time

from player_wire import Wire, connect

mode = sys.argv[1] if len(sys.argv) > 1 else "play"
name = sys.argv[2] if len(sys.argv) > 2 else "scripted"
if mode == "never":
    time.sleep(3600)
if mode == "slow":
    time.sleep(2)

conn = connect()
wire = Wire(conn)
ask = wire.ask
if mode in ("name_abort", "abort"):
    if mode == "name_abort":
        wire.send("NAME " + name)
    os.kill(os.getpid(), signal.SIGABRT)
ask("NAME " + name)
if mode == "name_twice" and ask("NAME " + name) != "ERROR already named":
    sys.exit(3)
if mode == "two":
    second = Wire(connect())
    second.send("NAME " + name)
    if not second.lines.readline().startswith("ERROR "):
        sys.exit(3)  # a second seat, or a second player, for one program
if mode == "hang":
    time.sleep(3600)
if mode == "flood":
    while True:
        conn.sendall(b"NOT_A_COMMAND\n" * 64)
        time.sleep(0.01)
turn = 0
while True:
    if mode == "paced":
        time.sleep(0.801)
    if ask("GET_STATE").split()[0] != "BEGIN_STATE":
        sys.exit(0)
    wire.rest_of_state()
    turn += 1
    if mode == "crash" and turn == 3:
        os.kill(os.getpid(), signal.SIGABRT)
    if turn % 4 == 0:
        ask("WIND 2.5 -1.5")
