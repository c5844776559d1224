#!/usr/bin/env python3
"""A starter kit's bot against the real arena, in lockstep on a port of its own, game after game:
it must join, blow winds, explain each decision (a note and a line on the page), play to the end,
leave with status 0, and place ahead of the built-in opponents named by --beat on average.

  kits_e2e.py --arena build/arena/arena --name pybot -- python3 kits/python/bot.py

The bot is given the port as its first argument, or in ARENA_PORT when --port-by-env.
--measure plays the games and prints every player's mean place instead of judging them.
--absorbed expects the bot to lose its thunderstorm in every game (--arena-args makes such a
world) and to stay connected, asking for states, until the arena closes the game."""
import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time


def fail(message, *logs):
    print("FAIL:", message)
    for name, text in logs:
        print("--- %s ---\n%s" % (name, text))
    sys.exit(1)


def play(args, seed, work, by_env):
    """One game: (the replay's lines, the results, the logs); fails the test on any misstep."""
    replay = os.path.join(work, "seed-%d.jsonl" % seed)
    results = os.path.join(work, "seed-%d.json" % seed)
    arena = subprocess.Popen(
        [args.arena, "--lockstep", "--wait-players", "1", "--port", "0", "--seed", str(seed),
         "--duration", str(args.duration), "--bots", args.bots, "--replay", replay, "--results", results]
        + shlex.split(args.arena_args),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    arena_out = ""
    while True:
        line = arena.stdout.readline()
        arena_out += line
        if not line or line.startswith("arena: listening on "):
            break
    if not line:
        arena.wait()
        fail("seed %d: the arena did not start" % seed, ("arena", arena_out))
    port = line.strip().rsplit(":", 1)[1]
    env = dict(os.environ)
    env.pop("ARENA_PORT", None)
    command = list(args.bot)
    if by_env:
        env["ARENA_PORT"] = port
    else:
        command.append(port)
    bot_log = os.path.join(work, "bot-%d.log" % seed)
    with open(bot_log, "w") as log:
        bot = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, text=True, env=env)
    # A lockstep game waits for nobody but the bot, so its pace is the machine's: the game has
    # stalled only once no frame has come for --timeout seconds, however long it takes in all.
    ended = wait_while_moving(bot, replay, args.timeout)
    if ended:
        try:
            rest, _ = arena.communicate(timeout=args.timeout)
            arena_out += rest
        except subprocess.TimeoutExpired:
            ended = False
    if not ended:
        for process in (arena, bot):  # the arena first: a bot that leaves would let the game run on
            process.kill()
            process.communicate()
        fail("seed %d: the game did not end; %s" % (seed, where_it_stopped(replay, args.name)), ("arena", arena_out))
    with open(bot_log) as log:
        bot_out = log.read()
    logs = [("bot", bot_out), ("arena", arena_out)]
    if bot.returncode != 0 or arena.returncode != 0:
        fail("seed %d: exit status bot %d, arena %d" % (seed, bot.returncode, arena.returncode), *logs)
    with open(replay) as f:
        frames = [json.loads(text) for text in f]
    with open(results) as f:
        return frames, json.load(f), logs


def wait_while_moving(process, replay, stall):
    """Whether the process ended while the game's replay kept growing: False once `stall`
    seconds pass with no new byte in it."""
    size, since = -1, time.monotonic()
    while True:
        try:
            process.wait(timeout=1)
            return True
        except subprocess.TimeoutExpired:
            pass
        now = os.path.getsize(replay) if os.path.exists(replay) else 0
        if now != size:
            size, since = now, time.monotonic()
        elif time.monotonic() - since > stall:
            return False


def where_it_stopped(replay, name):
    """Where a game that never ended stood, from the frames its replay holds."""
    frames = []
    with open(replay) as f:
        for text in f:
            try:
                frames.append(json.loads(text))
            except ValueError:
                break  # the line being written when the arena was killed
    events = [event for frame in frames for event in frame.get("events", [])]
    players = [e["player"] for e in events if e["type"] == "join" and e["name"] == name]
    absorbed = [e["step"] for e in events if e["type"] == "absorb" and e.get("player") in players]
    return "the last frame written is %s%s" % (
        max((frame["frame"] for frame in frames if "frame" in frame), default="none"),
        ", and %s was absorbed at step %d" % (name, absorbed[0]) if absorbed else "")


def check_bot(seed, name, frames, logs, absorbed):
    """The bot's player id, once its play is found to be what a kit's bot must show."""
    events = [event for frame in frames for event in frame.get("events", [])]
    joined = [e["player"] for e in events if e["type"] == "join" and e["name"] == name and e["kind"] == "network"]
    if len(joined) != 1:
        fail("seed %d: %d players named %s joined" % (seed, len(joined), name), *logs)
    player = joined[0]
    winds = [e for e in events if e["type"] == "wind" and e["player"] == player]
    notes = [e for e in events if e["type"] == "decision" and e["player"] == player and e.get("kind") == "note"]
    if not winds:
        fail("seed %d: %s never blew a wind" % (seed, name), *logs)
    if not notes:
        fail("seed %d: %s never explained a decision" % (seed, name), *logs)
    for note in notes:
        if not note.get("note") or not any(shape[0] == "line" for shape in note.get("shapes", [])):
            fail("seed %d: a decision without its note or a line: %r" % (seed, note), *logs)
    if absorbed:
        if not any(e["type"] == "absorb" and e.get("player") == player for e in events):
            fail("seed %d: %s kept its thunderstorm: this world no longer tests the absorbed" % (seed, name), *logs)
        if any(e["type"] == "leave" and e["player"] == player for e in events):
            fail("seed %d: %s left before the end of the game" % (seed, name), *logs)
    return player


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--name", required=True, help="the name the bot plays under")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--duration", type=float, default=20)
    parser.add_argument("--bots", default="idle,chaser")
    parser.add_argument("--beat", default="idle,chaser", help="strategies whose mean place the bot must beat")
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds of wall time a game may go without a new frame")
    parser.add_argument("--arena-args", default="", help="more options for the arena (one string)")
    parser.add_argument("--absorbed", action="store_true")
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("bot", nargs="+", help="the bot's command")
    args = parser.parse_args()

    places = {}  # strategy (the bot's name, or a built-in's kind) -> places over the games
    with tempfile.TemporaryDirectory() as work:
        for index, seed in enumerate(int(s) for s in args.seeds.split(",")):
            # Every other game hands the port over in ARENA_PORT, as a tournament host may.
            frames, results, logs = play(args, seed, work, by_env=index % 2 == 1)
            if "results" not in frames[-1]:
                fail("seed %d: the replay was cut short" % seed, *logs)
            if not args.measure:
                check_bot(seed, args.name, frames, logs, args.absorbed)
            row = []
            for entry in results["players"]:
                key = args.name if entry["kind"] == "network" else entry["kind"]
                places.setdefault(key, []).append(entry["place"])
                row.append("%s %d%s" % (entry["name"], entry["place"], "" if entry["survived"] else "x"))
            print("seed %d: %s" % (seed, ", ".join(row)), flush=True)

    mean = {key: sum(p) / len(p) for key, p in places.items()}
    for key, value in sorted(mean.items(), key=lambda kv: kv[1]):
        print("%-10s mean place %.2f over %d entries" % (key, value, len(places[key])))
    if args.measure:
        return
    if args.absorbed:
        print("PASS")
        return
    if args.name not in mean:
        fail("%s has no place in the results" % args.name)
    for rival in args.beat.split(","):
        if rival and not mean[args.name] < mean.get(rival, float("inf")):
            fail("%s's mean place %.2f is not ahead of %s's %.2f" % (args.name, mean[args.name], rival, mean[rival]))
    print("PASS")


if __name__ == "__main__":
    main()
