#!/usr/bin/env python3
"""The real arena's fast mode: every option acts or is refused with status 2, a player that
cannot be placed fails the run (fast and real time), the per-game file agrees with the
table, replays of chosen seeds are those of a real-time game, and a progress line shows
where it should. No check depends on who wins."""
import argparse
import json
import math
import os
import pty
import re
import statistics
import subprocess
import tempfile

from checks import expect, fail, page_data
from replay_lines import CLOUD, replay_of

TIMEOUT = 120  # seconds any one run may take before it counts as hanging
SHORT = ["--fast", "--seed", "3", "--games", "4", "--decisions", "10"]
# A real-time game that ends at once if an option meant to be refused got through.
REAL_TIME = ["--port", "0", "--duration", "0.5", "--time-scale", "50"]
# Opponents named, so that the players' names and count do not hang on the default list.
BOTS = ["--bots", "idle,drifter,chaser,chaser"]


def run(arena, args, **popen):
    popen.setdefault("stderr", subprocess.PIPE)
    process = subprocess.Popen([arena] + args, stdout=subprocess.PIPE, text=True, **popen)
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("arena %s did not end" % " ".join(args), out, err)
    return process.returncode, out, err or ""


def read_lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


class Tournament:
    """A fast run with --results, read back."""

    def __init__(self, arena, work, args, name="results"):
        self.results_path = os.path.join(work, name + ".json")
        self.status, self.out, self.err = run(arena, args + ["--results", self.results_path])
        expect(self.status == 0, "arena %s: exit status %d" % (" ".join(args), self.status), self.out, self.err)
        with open(self.results_path) as f:
            self.summary = json.load(f)
        self.games = read_lines(os.path.join(work, name + ".games.jsonl"))

    def fail(self, message):
        fail(message, self.out, self.err)


# --- every option acts ---------------------------------------------------------------------

def seeds_and_games(t, work):
    expect("seeds 3..6, 4 games of 10 decisions" in t.out, "the header", t.out)
    expect([g["seed"] for g in t.games] == [3, 4, 5, 6] and [g["game"] for g in t.games] == [1, 2, 3, 4],
           "one line per game, in order", t.out)
    expect(t.summary["settings"]["first_seed"] == 3 and t.summary["games"] == 4, "the settings", t.out)


def decisions(t, work):
    expect(all(g["frames"] == 10 * 40 for g in t.games), "10 decisions of 40 steps each", t.out)


def bots(t, work):
    for g in t.games:
        by_id = sorted(g["players"], key=lambda p: p["id"])
        expect([(p["name"], p["kind"], p["contestant"]) for p in by_id] ==
               [("zephy", "zephy", True), ("idle-1", "idle", False), ("zephy-2", "zephy", False)],
               "the contestant, then --bots in order", json.dumps(g))
    expect(t.summary["settings"]["opponents"] == ["idle", "zephy"], "the settings", t.out)


def player_mass(t, work):
    expect(all(p["start_mass"] == 20 for g in t.games for p in g["players"]), "every storm starts at 20", t.out)


def world(t, work):
    header, frames, _ = replay_of(os.path.join(work, "seed-4.jsonl"))
    expect((header["width"], header["height"], header["rain_clouds"]) == (600, 500, 12), "the world's size", t.out)
    rain = [c for c in frames[0]["clouds"] if c[CLOUD["kind"]] == "R"]
    expect(len(rain) == 12, "%d rain clouds at the start" % len(rain), t.out)
    expect(all(len(f["clouds"]) <= 40 for f in frames), "never more than --max-clouds", t.out)
    expect(all(0 <= c[CLOUD["x"]] <= 600 and 0 <= c[CLOUD["y"]] <= 500 for f in frames for c in f["clouds"]),
           "inside the walls", t.out)


def replay_every(t, work):
    _, frames, _ = replay_of(os.path.join(work, "seed-4.jsonl"))
    steps = [f["frame"] for f in frames]
    expect(all(s % 7 == 0 for s in steps[:-1]) and steps[-1] == 400 and len(steps) == 400 // 7 + 2,
           "a frame every 7 steps, and the last", t.out)


def progress(t, work):
    lines = t.err.splitlines()
    expect(lines and lines[0] == "arena: games 0/4 (0%)", "the first progress line", t.out, t.err)
    expect(re.fullmatch(r"arena: 4 games in [0-9.]+ s, [0-9.]+ games/s", lines[-1]), "the last", t.out, t.err)


ACTING = [
    ("--seed, --games", [], seeds_and_games),
    ("--decisions", [], decisions),
    ("--bots", ["--bots", "idle,zephy"], bots),
    ("--player-mass", ["--player-mass", "20"], player_mass),
    ("--width, --height, --rain, --max-clouds", ["--width", "600", "--height", "500", "--rain", "12",
                                                  "--max-clouds", "40", "--replay", ".", "--replay-seeds", "4"], world),
    ("--replay-every", ["--replay", ".", "--replay-seeds", "4", "--replay-every", "7"], replay_every),
    ("--progress", ["--progress", "5"], progress),
]


def options_act(arena, work):
    for name, extra, check in ACTING:
        folder = os.path.join(work, re.sub(r"[^a-z]+", "-", name))
        os.mkdir(folder)
        args = [a if a != "." else folder for a in SHORT + extra]
        check(Tournament(arena, folder, args), folder)
    # Threads change how fast, never what happens.
    one, three = (Tournament(arena, work, SHORT + ["--threads", n], "threads-" + n) for n in ("1", "3"))
    expect([json.dumps(g, sort_keys=True) for g in one.games] == [json.dumps(g, sort_keys=True) for g in three.games],
           "the same games on 1 and 3 threads", one.out + three.out)


# --- or is refused --------------------------------------------------------------------------

def refused_cases(work):
    a_file = os.path.join(work, "a-file")
    with open(a_file, "w") as f:
        f.write("not a folder\n")
    in_a_file = os.path.join(a_file, "results.json")
    replays = ["--replay", work]
    return [
        (SHORT + ["--duration", "10"], "--duration: not in a fast tournament (--fast)"),
        (SHORT + ["--time-scale", "2"], "--time-scale: not in a fast tournament (--fast)"),
        (SHORT + ["--port", "0"], "--port: not in a fast tournament (--fast)"),
        (SHORT + ["--bind-any"], "--bind-any: not in a fast tournament (--fast)"),
        (SHORT + ["--max-connections", "5"], "--max-connections: not in a fast tournament (--fast)"),
        (SHORT + ["--idle-timeout", "3"], "--idle-timeout: not in a fast tournament (--fast)"),
        (SHORT + ["--lockstep"], "--lockstep: not in a fast tournament (--fast)"),
        (SHORT + ["--lockstep-step", "1"], "--lockstep-step: not in a fast tournament (--fast)"),
        (SHORT + ["--wait-players", "1"], "--wait-players: not in a fast tournament (--fast)"),
        (SHORT + ["--transcripts", work], "--transcripts: not in a fast tournament (--fast)"),
        (SHORT + ["--view", a_file], "--view: not in a fast tournament (--fast)"),
        (SHORT + ["--http", "0"], "--http: not in a fast tournament (--fast)"),
        (REAL_TIME + ["--games", "3"], "--games: not in a real-time game, only in a fast tournament (--fast)"),
        (REAL_TIME + ["--decisions", "3"], "--decisions: not in a real-time game, only in a fast tournament (--fast)"),
        (REAL_TIME + ["--threads", "2"], "--threads: not in a real-time game, only in a fast tournament (--fast)"),
        (REAL_TIME + ["--replay-seeds", "3"], "--replay-seeds: not in a real-time game, only in a fast tournament (--fast)"),
        (REAL_TIME + ["--replay-every", "3"], "--replay-every: only with --replay or --http"),
        (SHORT + ["--replay-every", "3"], "--replay-every: only with --replay or --http"),
        (SHORT + replays, "--replay: with --fast, only with --replay-seeds"),
        (SHORT + ["--replay-seeds", "3"], "--replay-seeds: needs --replay FOLDER"),
        (["--fast", "--games", "4", "--replay-seeds", "3"] + replays, "--replay-seeds: needs --seed"),
        (SHORT + ["--replay-seeds", "3,7"] + replays, "seed 7 is not one of this tournament's seeds (3..6)"),
        (SHORT + ["--replay-seeds", "2"] + replays, "seed 2 is not one of this tournament's seeds (3..6)"),
        (SHORT + ["--replay-seeds", "3", "--replay", a_file], "%s is not one" % a_file),
        (SHORT + ["--replay-seeds", "3", "--replay", "/proc"], "cannot write replays into /proc"),
        (["--fast", "--seed", str(2 ** 64 - 3), "--games", "4"], "--games: the seeds from --seed would pass"),
        (SHORT + ["--rain", "50", "--max-clouds", "40"], "--rain: more rain clouds than --max-clouds allows"),
        (SHORT + ["--results", in_a_file], "cannot write the results to %s: Not a directory" % in_a_file),
        # --player outside --fast is a trial: one lockstep game of programs, not a real-time one.
        (["--player", "./bot", "--time-scale", "50"], "--time-scale: not in a trial (--player without --fast)"),
        (["--player", "./bot", "--wait-players", "2"], "--wait-players: not in a trial (--player without --fast)"),
        (REAL_TIME + ["--tally", a_file], "--tally: not in a real-time game, only in a tally (--fast --tally)"),
        (SHORT + ["--at-once", "2"], "--at-once: only with --player"),
        (SHORT + ["--join-timeout", "2"], "--join-timeout: only with --player"),
        (SHORT + ["--turn-timeout", "2"], "--turn-timeout: only with --player"),
        (SHORT + ["--player-logs", work], "--player-logs: only with --player"),
        (SHORT + ["--player", "./bot", "--threads", "2"], "--threads: not with --player"),
        (SHORT + ["--player", "a<b>=./bot"], "is not a plain name"),
        (SHORT + ["--player", "bot="], "no command to run"),
        (SHORT + ["--tally", a_file, "--replay-seeds", "3"] + replays, "--replay-seeds: not in a tally (--fast --tally)"),
    ]


def options_refused(arena, work):
    for args, message in refused_cases(work):
        before = set(os.listdir(work))
        status, out, err = run(arena, args)
        expect(status == 2, "arena %s: exit status %d, not 2" % (" ".join(args), status), out, err)
        expect(message in err, "arena %s: no %r" % (" ".join(args), message), out, err)
        expect("listening" not in out and "strategy" not in out, "arena %s played" % " ".join(args), out, err)
        expect(set(os.listdir(work)) == before, "arena %s wrote files" % " ".join(args), out, err)


# --- a player that cannot be placed ---------------------------------------------------------

# The world's options, then who finds no room (%d: how many players there are) and why. Which
# player a crowded world turns away depends on where the rain fell.
NO_ROOM = [
    (["--width", "400", "--height", "400", "--rain", "200"], r"cannot place [a-z]+(-\d)? \(player \d of %d\)",
     "too small or too crowded"),
    (["--width", "10", "--height", "10", "--rain", "0"], r"cannot place FIRST \(player 1 of %d\)", "is too small"),
    (["--rain", "30", "--max-clouds", "31"], r"cannot place SECOND \(player 2 of %d\)", "holds its 31 clouds"),
]


def no_room_fast(arena, work):
    for world_args, who, why in NO_ROOM:
        args = ["--fast", "--seed", "1", "--games", "3", "--decisions", "5"] + BOTS + world_args
        status, out, err = run(arena, args)
        who = who.replace("FIRST", "zephy").replace("SECOND", "idle-1") % 5
        expect(status == 2, "arena %s: exit status %d, not 2" % (" ".join(args), status), out, err)
        expect(re.search(r"^arena: game 1 of 3 \(seed 1\): " + who, err, re.M) and why in err, "who and why", out, err)
        expect("strategy" not in out, "a table", out, err)


def no_room_real_time(arena, work):
    for world_args, who, why in NO_ROOM:
        args = REAL_TIME + BOTS + world_args
        who = who.replace("FIRST", "idle-1").replace("SECOND", "drifter-2") % 4
        status, out, err = run(arena, args)
        expect(status == 2, "arena %s: exit status %d, not 2" % (" ".join(args), status), out, err)
        expect(re.search(r"^arena: " + who, err, re.M) and why in err, "who and why", out, err)
        expect("listening" not in out, "a game started", out, err)
    # Without built-in opponents the game is for network players, as asked.
    status, out, err = run(arena, REAL_TIME + ["--bots", ""])
    expect(status == 0 and "game over" in out, "a game for network players only", out, err)


# --- the per-game file agrees with the table ------------------------------------------------

def strategy(player):
    if player["kind"] != "zephy":
        return player["kind"]
    return "zephy (contestant)" if player["contestant"] else "zephy (built-in)"


def placed_by_the_scoreboards_rule(players):
    """Survivors by final mass, then the absorbed, latest first; ties keep player order and
    share the best of their places."""
    def fared(p):
        return (not p["survived"], -p["final_mass"] if p["survived"] else -p["absorbed_at"])
    order = sorted(players, key=lambda p: (fared(p), p["id"]))
    places = [1 + sum(fared(q) < fared(p) for q in players) for p in order]
    return [(p["id"], place) for p, place in zip(order, places)] == [(p["id"], p["place"]) for p in players]


def plackett_luce_ratings(placings, items, prior=1.0):
    """The MM fit of the rating, worked again from the placings, on the table's scale."""
    wins = [prior] * items
    for placing in placings:
        for item in placing[:-1]:
            wins[item] += 1
    strength = [1.0] * items
    for _ in range(100000):
        shares = [2 * prior / (s + 1) for s in strength]
        for placing in placings:
            rest = [sum(strength[k] for k in placing[i:]) for i in range(len(placing))]
            share = 0.0
            for i, item in enumerate(placing):
                if i < len(placing) - 1:
                    share += 1 / rest[i]
                shares[item] += share
        new = [w / s for w, s in zip(wins, shares)]
        change = max(abs(n / s - 1) for n, s in zip(new, strength))
        strength = new
        if change < 1e-13:
            break
    ratings = [400 * math.log10(s) for s in strength]
    return [r - sum(ratings) / items for r in ratings]


def results_agree(arena, work):
    t = Tournament(arena, work, ["--fast", "--seed", "11", "--games", "8", "--decisions", "15",
                                 "--bots", "zephy,chaser,chaser,idle"])
    expect(len(t.games) == 8 and [g["seed"] for g in t.games] == list(range(11, 19)), "a line per game", t.out)
    tally, names, placings = {}, [], []
    for g in t.games:
        players = g["players"]
        expect([(p["id"], p["name"]) for p in players if p["contestant"]] == [(0, "zephy")],
               "one contestant, player 0", json.dumps(g))
        expect(placed_by_the_scoreboards_rule(players), "placed as the scoreboard places", json.dumps(g))
        placing = []
        for p in sorted(players, key=lambda p: p["place"]):
            name = strategy(p)
            if name not in names:
                names.append(name)
            placing.append(names.index(name))
            row = tally.setdefault(name, {"games": set(), "places": [], "wins": 0, "survived": 0, "ratios": []})
            row["games"].add(g["game"])
            row["places"].append(p["place"])
            row["wins"] += p["place"] == 1
            row["survived"] += p["survived"]
            row["ratios"].append(p["final_mass"] / p["start_mass"])
            expect(p["survived"] == ("absorbed_by" not in p), "a fate for every player", json.dumps(g))
        placings.append(placing)
    ratings = dict(zip(names, plackett_luce_ratings(placings, len(names))))

    rows = t.summary["rows"]
    expect(sorted(r["strategy"] for r in rows) == sorted(tally), "one row per strategy", t.out)
    expect([r["rating"] for r in rows] == sorted((r["rating"] for r in rows), reverse=True), "best first", t.out)
    for r in rows:
        mine = tally[r["strategy"]]
        n = len(mine["places"])
        expected = {"games": len(mine["games"]), "entries": n, "wins": mine["wins"], "survived": mine["survived"]}
        got = {k: r[k] for k in expected}
        expect(got == expected, "%s: %r, not %r" % (r["strategy"], got, expected), t.out)
        mean = statistics.mean(mine["places"])
        half = 1.96 * statistics.stdev(mine["places"]) / math.sqrt(n)
        expect(math.isclose(r["mean_place"], mean) and
               all(math.isclose(a, b, abs_tol=1e-9) for a, b in zip(r["mean_place_95"], (mean - half, mean + half))),
               "%s: the mean place and its interval" % r["strategy"], t.out)
        expect(math.isclose(r["median_final_mass_over_start"], statistics.median(mine["ratios"]), abs_tol=1e-9),
               "%s: the median mass" % r["strategy"], t.out)
        expect(math.isclose(r["rating"], ratings[r["strategy"]], abs_tol=1e-6),
               "%s: rating %r, not %r" % (r["strategy"], r["rating"], ratings[r["strategy"]]), t.out)
        line = re.search(r"^%s +(\d+) +(\d+) +(\d+) +[\d.]+%% +([\d.]+) " % re.escape(r["strategy"]), t.out, re.M)
        expect(line and [int(x) for x in line.groups()[:3]] == [expected["games"], n, mine["wins"]] and
               line.group(4) == "%.2f" % mean, "%s: the printed row" % r["strategy"], t.out)
    expect(t.summary["games_file"] == "results.games.jsonl", "the games file named", t.out)
    expect("results: %s\n" % t.results_path in t.out, "the results claimed", t.out)


# --- replays of chosen seeds ----------------------------------------------------------------

def replays(arena, work):
    folder = os.path.join(work, "replays", "made")  # missing: the arena makes it, and the one above
    base = ["--fast", "--seed", "2", "--games", "4", "--decisions", "10", "--threads", "2"] + BOTS
    plain = Tournament(arena, work, base, "plain")
    t = Tournament(arena, work, base + ["--replay", folder, "--replay-seeds", "5,3"], "replayed")
    expect(sorted(os.listdir(folder)) == ["seed-%d.%s" % (s, e) for s in (3, 5) for e in ("html", "jsonl", "svg")],
           "a replay, page and chart for each seed and no more: %s" % os.listdir(folder), t.out)
    claims = [line for line in t.out.splitlines() if line.split(":")[0] in ("replay", "viewer", "chart")]
    expect(claims == ["%s: %s/seed-%d.%s" % (k, folder, s, e) for s in (3, 5)
                      for k, e in (("replay", "jsonl"), ("viewer", "html"), ("chart", "svg"))], "claims %s" % claims,
           t.out)
    expect(plain.games == t.games, "replaying a game changes nothing in it", t.out)
    for g in t.games:
        if g["seed"] not in (3, 5):
            continue
        header, frames, results = replay_of(os.path.join(folder, "seed-%d.jsonl" % g["seed"]))
        line = {k: v for k, v in g.items() if k != "game"}
        line["players"] = [{k: v for k, v in p.items() if k != "contestant"} for p in g["players"]]
        expect(results == line, "seed %d: the replay's results are the game's line" % g["seed"], t.out)
        expect(header["seed"] == g["seed"] and frames[-1]["frame"] == 400, "seed %d: the whole game" % g["seed"], t.out)
        expect([p["name"] for p in header["players"]] == ["zephy", "idle-1", "drifter-2", "chaser-3", "chaser-4"],
               "seed %d: the players" % g["seed"], t.out)
        with open(os.path.join(folder, "seed-%d.html" % g["seed"])) as f:
            data = page_data(f.read())
            expect(data is not None and data["seed"] == g["seed"] and data["results"] == results,
                   "seed %d: the page holds the game and its results" % g["seed"], t.out)


# --- progress -------------------------------------------------------------------------------

def on_a_terminal(arena, args):
    """Runs the arena with its standard error on a pseudo-terminal; what it wrote there."""
    master, slave = pty.openpty()
    process = subprocess.Popen([arena] + args, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the arena closed its end
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    try:
        out, _ = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        fail("arena %s did not end" % " ".join(args))
    expect(process.returncode == 0, "exit status %d" % process.returncode, out.decode(), shown.decode())
    return out.decode(), shown.decode()


def progress_line(arena, work):
    status, out, err = run(arena, SHORT)
    expect(status == 0 and err == "", "nothing on a pipe unless asked", out, err)
    out, shown = on_a_terminal(arena, SHORT)
    expect(shown.startswith("\rarena: games 0/4 (0%)"), "the first line, in place", out, repr(shown))
    expect(re.search(r"\rarena: 4 games in [0-9.]+ s, [0-9.]+ games/s *\r?\n$", shown), "the last line, ended", out,
           repr(shown))
    expect(shown.count("\n") == 1, "one line, rewritten", out, repr(shown))
    out, shown = on_a_terminal(arena, SHORT + ["--progress", "0"])
    expect(shown == "", "--progress 0: none, even on a terminal", out, repr(shown))


# --- games played elsewhere, summed up here -----------------------------------------------------

def tally(arena, work):
    """--tally writes, from a tournament's game lines in any order, the very files that played them;
    lines that do not add up to the tournament are refused."""
    played, summed = os.path.join(work, "played"), os.path.join(work, "summed")
    os.makedirs(played)
    os.makedirs(summed)
    options = SHORT + BOTS
    Tournament(arena, played, options)
    with open(os.path.join(played, "results.games.jsonl")) as f:
        lines = f.read().splitlines()
    shuffled = os.path.join(work, "shuffled.jsonl")
    with open(shuffled, "w") as f:
        f.write("\n".join(lines[2:] + lines[:2]) + "\n")
    Tournament(arena, summed, options + ["--tally", shuffled])
    for name in ("results.json", "results.games.jsonl"):
        with open(os.path.join(played, name), "rb") as a, open(os.path.join(summed, name), "rb") as b:
            expect(a.read() == b.read(), "--tally wrote another %s" % name)
    broken = os.path.join(work, "broken.jsonl")
    for text, message in [(lines[:3], "no game of seed 6"), (lines + lines[:1], "seed 3 twice"),
                          (lines[1:] + ["{\"seed\": 2, \"players\": []}"], "seed 2 is not one of this tournament's"),
                          (lines[:3] + ["[]"], "line 4: not a game's results")]:
        with open(broken, "w") as f:
            f.write("\n".join(text) + "\n")
        # Into the folder of the good tally: a refused one leaves its files as they were.
        status, out, err = run(arena, options + ["--tally", broken, "--results", os.path.join(summed, "results.json")])
        expect(status == 2 and message in err, "a tally of %s: status %d, no %r" % (message, status, message), out, err)
        for name in ("results.json", "results.games.jsonl"):
            with open(os.path.join(played, name), "rb") as a, open(os.path.join(summed, name), "rb") as b:
                expect(a.read() == b.read(), "a refused tally changed %s" % name)


SCENARIOS = {f.__name__: f for f in (options_act, options_refused, no_room_fast, no_room_real_time, results_agree,
                                     replays, progress_line, tally)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        SCENARIOS[args.scenario](args.arena, work)
    print("ok:", args.scenario)


if __name__ == "__main__":
    main()
