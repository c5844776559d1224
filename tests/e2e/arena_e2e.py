#!/usr/bin/env python3
"""The real zephy against the real arena on 127.0.0.1:1986, in lockstep, to the end of a game.
Either of them may be the Windows build (a .exe, run under Wine), and zephy a build for
another processor (run under qemu, --runner): the game is the same to the byte."""
import argparse
import difflib
import glob
import json
import os
import subprocess
import sys
import tempfile

import scripted


def fail(message, *logs):
    print("FAIL:", message)
    for name, text in logs:
        print("--- %s ---\n%s" % (name, text))
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--player", required=True)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--runner", default="",
                        help="the command that runs the player, e.g. 'qemu-s390x-static -L /usr/s390x-linux-gnu'")
    parser.add_argument("--golden", help="zephy's whole transcript of this game as it must stay, byte for byte")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "results.json")
        arena = subprocess.Popen(
            scripted.player_command(args.arena) + ["--seed", "11", "--lockstep", "--duration", "6", "--wait-players", "1",
             "--bots", "idle,drifter,chaser", "--transcripts", work, "--results", results,
             "--replay", os.path.join(work, "replay.jsonl")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=scripted.player_env())
        arena_out = ""
        while True:
            line = arena.stdout.readline()
            arena_out += line
            if not line or line.startswith("arena: listening"):
                break
        if not line:
            arena.wait()
            fail("the arena did not start", ("arena", arena_out + arena.stderr.read()))
        player = subprocess.Popen(scripted.player_command(args.player, args.runner),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=scripted.player_env())
        try:
            player_out, player_err = player.communicate(timeout=60)
            rest, arena_err = arena.communicate(timeout=30)
            arena_out += rest
        except subprocess.TimeoutExpired:
            player.kill()
            arena.kill()
            player.communicate()
            arena.communicate()
            fail("the game did not end", ("arena", arena_out))
        # Wine's own start-up remarks are not the programs'.
        player_err, arena_err = (scripted.without_wine_lines(text) for text in (player_err, arena_err))
        logs = [("zephy stdout", player_out), ("zephy stderr", player_err), ("arena", arena_out + arena_err)]

        if player.returncode != 0 or arena.returncode != 0:
            fail("exit status zephy %d, arena %d" % (player.returncode, arena.returncode), *logs)
        lines = player_out.splitlines()
        if lines[:2] != ["WSAStartup result: 0", "socket up and running"] or lines[-1] != "WSACleanup done":
            fail("zephy's console", *logs)
        if player_err != "closed\n":
            fail("zephy's error log %r" % player_err, *logs)

        transcript = ""
        for path in glob.glob(os.path.join(work, "connection-*.log")):
            with open(path) as f:
                text = f.read()
            if "< NAME zephy" in text:
                transcript = text
        exchanges = [line.split(None, 1)[1] for line in transcript.splitlines()]
        if "< NAME zephy" not in exchanges or exchanges[exchanges.index("< NAME zephy") + 1] != "> OK":
            fail("zephy was not welcomed", ("transcript", transcript), *logs)
        winds = [i for i, line in enumerate(exchanges) if line.startswith("< WIND ")]
        gets = exchanges.count("< GET_STATE")
        if gets < 5 or not winds:
            fail("%d GET_STATE and %d WIND" % (gets, len(winds)), ("transcript", transcript), *logs)
        refused = [exchanges[i + 1] for i in winds if exchanges[i + 1] != "> OK"]
        if refused:
            fail("winds refused: %r" % refused, ("transcript", transcript), *logs)

        # What zephy and the arena say to each other does not change by a byte, whatever
        # the arena offers clients that ask for more: a lockstep game is the same to the bit.
        if args.golden:
            with open(args.golden) as f:
                golden = f.read()
            if transcript != golden:
                diff = "".join(difflib.unified_diff(golden.splitlines(True), transcript.splitlines(True),
                                                    "golden", "this game", n=1))
                fail("zephy's transcript differs from %s" % args.golden, ("diff", diff[:4000]), *logs)

        with open(results) as f:
            outcome = {p["name"]: p for p in json.load(f)["players"]}
        zephy = outcome["zephy"]
        if zephy["survived"] and zephy["final_mass"] == zephy["start_mass"]:
            fail("zephy's winds did not change its cloud", ("results", json.dumps(zephy)), *logs)
        if "game over" not in arena_out or "zephy" not in arena_out:
            fail("no scoreboard", *logs)

        # The arena works out every one of zephy's winds again from the block it sent, with
        # the same steering: each must come out the same.
        checks = []
        with open(os.path.join(work, "replay.jsonl")) as f:
            for line in f:
                for event in json.loads(line).get("events", []):
                    if event["type"] == "decision" and event["player"] == zephy["id"]:
                        checks.append(event)
        if len(checks) != len(winds) or any(e.get("check") != "match" for e in checks):
            fail("%d winds, decisions worked out again: %s" % (len(winds), json.dumps(checks)[:2000]), *logs)
        print("ok: %d GET_STATE, %d winds accepted, each worked out again alike; zephy %s"
              % (gets, len(winds), json.dumps(zephy)))


if __name__ == "__main__":
    main()
