#!/usr/bin/python3
"""Stands in for the arena on a cluster's workers: plays each shard with the real arena, then
spoils the games of one shard as its case says; a tally it leaves to the real arena as it is.
Its own options come among the arena's (after the driver's --):

  --fake-real ARENA   the real arena
  --fake-case CASE    how the shard of --fake-shard goes wrong (one of CASES)
  --fake-shard SEED   the first seed of that shard
  --fake-hold FILE    wait for FILE to exist before playing anything
  --fake-stall-under PID  started by the process PID, never play (for half an hour at most)"""
import json
import os
import subprocess
import sys
import time


def with_game(index, change):
    """A change of the index-th line's game (parsed and written again)."""
    def spoil(lines):
        game = json.loads(lines[index])
        change(game)
        lines[index] = json.dumps(game).encode()
        return lines
    return spoil


def set_seed(value):
    return lambda game: game.__setitem__("seed", value)


def places_swapped(game):
    """The first two players whose masses differ exchange their places."""
    players = game["players"]
    a = players[0]
    b = next(p for p in players[1:] if p["final_mass"] != a["final_mass"])
    a["place"], b["place"] = b["place"], a["place"]


def replaced(index, text):
    def spoil(lines):
        lines[index] = text
        return lines
    return spoil


# The spoilt shard's games file, from its lines (bytes, without their line ends).
CASES = {
    "not-json": replaced(1, b"the arena says hello"),
    "not-utf8": replaced(1, b'{"seed": "\xff\xfe"}'),
    "cut-short": lambda lines: [lines[0], lines[1][:len(lines[1]) // 2]],
    "array": replaced(0, b"[3, 4]"),
    "no-seed": with_game(0, lambda game: game.pop("seed")),
    "seed-text": with_game(0, set_seed("3")),
    "seed-fraction": with_game(0, set_seed(3.5)),
    "seed-true": with_game(0, set_seed(True)),
    "seed-of-another-shard": with_game(1, set_seed(5)),
    "seed-twice": lambda lines: [lines[0], lines[0]],
    "too-few": lambda lines: lines[:1],
    "too-many": lambda lines: lines + [lines[0]],
    "places": with_game(1, places_swapped),
}
# Cases in how the shard is played rather than in what it gives back.
PLAYED = {"arena-fails", "other-bots"}


def main():
    argv, own = [], {}
    args = iter(sys.argv[1:])
    for a in args:
        if a.startswith("--fake-"):
            own[a] = next(args)
        else:
            argv.append(a)
    real = own["--fake-real"]
    if "--tally" in argv:
        os.execv(real, [real] + argv)
    if own.get("--fake-stall-under") == str(os.getppid()):
        time.sleep(1800)
        sys.exit(1)
    if "--fake-hold" in own:
        deadline = time.monotonic() + 1800
        while not os.path.exists(own["--fake-hold"]) and time.monotonic() < deadline:
            time.sleep(0.05)
    case = own.get("--fake-case")
    if case is None or argv[argv.index("--seed") + 1] != own["--fake-shard"]:
        os.execv(real, [real] + argv)
    if case not in CASES and case not in PLAYED:
        sys.exit("cluster_fake_arena: no case " + case)
    if case == "arena-fails":
        print("arena: the disk is full", file=sys.stderr)
        sys.exit(3)
    if case == "other-bots":
        at = argv.index("--bots") + 1
        argv[at] = argv[at].replace("idle", "drifter")
    status = subprocess.call([real] + argv)
    if status != 0 or case not in CASES:
        sys.exit(status)
    results = argv[argv.index("--results") + 1]
    games = results[:-len(".json")] + ".games.jsonl"
    with open(games, "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    with open(games, "wb") as f:
        f.write(b"".join(line + b"\n" for line in CASES[case](lines)))


if __name__ == "__main__":
    main()
