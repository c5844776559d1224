#!/usr/bin/env python3
"""Does the league keep its promises, and does it agree with a tournament?

A league of programs and built-in opponents (by default: zephy, a second zephy labelled
apart, the Python kit bot, the C++ kit bot when it is built, and pilot, chaser, drifter and
idle) plays --games games of --seats seats, --at-once at a time. From its database this
measures:

  - how long the pairs that must meet (every pair but two built-in opponents) waited
    between meetings, in games: each pair's meetings in game order, with a meeting counted
    just before the first game (game 0) and one just after the last (game G + 1), so that a
    pair that met late, or not again for a long while before the end, is charged for it as
    the league's own count of waits would; the longest such gap over all pairs, beside the
    bound the matchmaking promises (meetingBound in arena/ladder/matchmaking.h, mirrored
    here) and the longest gap between two real meetings alone;
  - how many times each pair met (min, median, max), and the pairs that never met;
  - forfeits per entry, and entries the league paused.

Then the same entries play a fast tournament of --tournament-games games (every entry in
every game, the same decisions), and the league's final order by rating is set beside the
tournament table's order by its Plackett-Luce rating, with Kendall's tau between the two
ratings (tau-b: a tie counts for neither side).

The progress goes to standard error; standard output gets both orders side by side and, on
its last line, one JSON object with every figure and the command lines used.

  bench/league_verdicts_bench.py --arena build/arena/arena --zephy build/driver/zephy \\
      --kit-bot build/kits/cpp/kit_bot --games 300 --tournament-games 200

Defaults are those paths under the checkout's build/; --clock-speed 20 needs Debian's
libfaketime (without it the script plays at 1 and says so). Keep --at-once plus the
tournament's --tournament-at-once within what the machine can spare: the two parts run one
after the other, so each bounds the games at once by itself. The files (league, tournament
results, logs) are kept in --out, a fresh folder under /tmp by default.
"""
import argparse
import glob
import itertools
import json
import math
import os
import shlex
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
BUILTINS = ("pilot", "chaser", "drifter", "idle")


def say(text):
    print("league_verdicts: " + text, file=sys.stderr, flush=True)


def meeting_bound(entries, seats):
    # Mirrors meetingBound of arena/ladder/matchmaking.cpp, so that the figure can be read
    # against what the matchmaking means to hold.
    n = entries
    k = min(seats, n)
    if k < 2:
        return 0
    pairs = n * (n - 1) // 2
    per_game = k * (k - 1) // 2
    fewest = (pairs + per_game - 1) // per_game
    return max(2 * n, fewest + fewest // 8 + n)


def kendall_tau_b(xs, ys):
    concordant = discordant = ties_x = ties_y = 0
    for i, j in itertools.combinations(range(len(xs)), 2):
        dx, dy = xs[i] - xs[j], ys[i] - ys[j]
        if dx == 0 and dy == 0:
            continue
        if dx == 0:
            ties_x += 1
        elif dy == 0:
            ties_y += 1
        elif (dx > 0) == (dy > 0):
            concordant += 1
        else:
            discordant += 1
    denominator = math.sqrt((concordant + discordant + ties_x) * (concordant + discordant + ties_y))
    return (concordant - discordant) / denominator if denominator else None


def faketime_there():
    return bool(glob.glob("/usr/lib/*/faketime/libfaketime*.so*") + glob.glob("/usr/lib/faketime/libfaketime*.so*"))


def run(command, log, what):
    say("%s: %s" % (what, shlex.join(command)))
    started = time.monotonic()
    with open(log, "w") as out:
        status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode
    if status != 0:
        tail = open(log).read()[-2000:]
        raise SystemExit("league_verdicts: %s failed with status %d:\n%s" % (what, status, tail))
    return time.monotonic() - started


def play_league(args, programs, league, out):
    commands = []
    for label, command in programs:
        commands.append([args.arena, "ladder", "--league", league, "add", "%s=%s" % (label, command)])
    for kind in BUILTINS:
        commands.append([args.arena, "ladder", "--league", league, "add", "--builtin", kind])
    for command in commands:
        subprocess.run(command, check=True, capture_output=True)
    play = [args.arena, "ladder", "--league", league, "run", "--games", str(args.games), "--seats", str(args.seats),
            "--at-once", str(args.at_once), "--decisions", str(args.decisions), "--clock-speed", str(args.clock_speed)]
    if args.unsafe_programs:
        play.append("--unsafe-programs")
    commands.append(play)
    say("league: %s" % shlex.join(play))
    started = time.monotonic()
    with open(os.path.join(out, "league.log"), "w") as log:
        service = subprocess.Popen(play, stdout=log, stderr=subprocess.STDOUT)
        try:
            last = -1
            while service.poll() is None:
                time.sleep(10)
                try:
                    with sqlite3.connect(league, timeout=5) as db:
                        done = db.execute("SELECT count(*) FROM games").fetchone()[0]
                except sqlite3.Error:
                    continue
                if done != last:
                    say("league: %d of %d games, %.0f s" % (done, args.games, time.monotonic() - started))
                    last = done
        except BaseException:
            service.terminate()
            service.wait()
            raise
    if service.returncode != 0:
        raise SystemExit("league_verdicts: the league stopped with status %d:\n%s"
                         % (service.returncode, open(log.name).read()[-2000:]))
    return commands, time.monotonic() - started


def measure_league(league):
    with sqlite3.connect(league) as db:
        entries = db.execute("SELECT id, label, program, state, paused_why, rating, deviation FROM entries "
                             "ORDER BY id").fetchall()
        games = [row[0] for row in db.execute("SELECT id FROM games ORDER BY id")]
        placings = db.execute("SELECT game, entry, place, forfeit FROM placings ORDER BY game").fetchall()
    # Games in the order they were recorded, numbered 1..G (with one game at a time, the order
    # they started in too).
    number = {game: i + 1 for i, game in enumerate(games)}
    last = len(games)
    seated = {}
    forfeits = {label: 0 for _, label, *_ in entries}
    label_of = {id_: label for id_, label, *_ in entries}
    for game, entry, _place, forfeit in placings:
        seated.setdefault(number[game], []).append(entry)
        if forfeit:
            forfeits[label_of[entry]] += 1
    program = {id_: bool(is_program) for id_, _label, is_program, *_ in entries}
    met = {}
    for n in sorted(seated):
        for a, b in itertools.combinations(sorted(seated[n]), 2):
            met.setdefault((a, b), []).append(n)
    pairs = [(a, b) for a, b in itertools.combinations(sorted(program), 2) if program[a] or program[b]]
    longest = {"gap": -1}
    longest_between = {"gap": -1}
    counts = []
    never = []
    for a, b in pairs:
        meetings = met.get((a, b), [])
        counts.append(len(meetings))
        if not meetings:
            never.append([label_of[a], label_of[b]])
        marks = [0] + meetings + [last + 1]
        for before, after in zip(marks, marks[1:]):
            gap = after - before
            if gap > longest["gap"]:
                longest = {"gap": gap, "pair": [label_of[a], label_of[b]], "from_game": before, "to_game": after}
        for before, after in zip(meetings, meetings[1:]):
            if after - before > longest_between["gap"]:
                longest_between = {"gap": after - before, "pair": [label_of[a], label_of[b]], "from_game": before,
                                   "to_game": after}
    per_pair = {"%s-%s" % (label_of[a], label_of[b]): len(met.get((a, b), [])) for a, b in pairs}
    return {
        "games": last,
        "entries": len(entries),
        "pairs_that_must_meet": len(pairs),
        "longest_gap": longest,
        "longest_gap_between_meetings": longest_between if longest_between["gap"] >= 0 else None,
        "meetings_per_pair": {"min": min(counts), "median": statistics.median(counts), "max": max(counts)},
        "meetings_of_each_pair": per_pair,
        "pairs_never_met": never,
        "forfeits": forfeits,
        "not_active": [{"label": label, "state": state, "why": why}
                       for _id, label, _p, state, why, *_ in entries if state != "active"],
        "games_per_entry": {label_of[e]: sum(e in s for s in seated.values()) for e in label_of},
    }, entries


def play_tournament(args, programs, out):
    results = os.path.join(out, "tournament.json")
    command = [args.arena, "--fast", "--games", str(args.tournament_games), "--decisions", str(args.decisions),
               "--seed", str(args.tournament_seed), "--at-once", str(args.tournament_at_once),
               "--clock-speed", str(args.clock_speed), "--bots", ",".join(BUILTINS), "--results", results,
               "--progress", "0"]
    for label, program in programs:
        command += ["--player", "%s=%s" % (label, program)]
    if args.unsafe_programs:
        command.append("--unsafe-programs")
    seconds = run(command, os.path.join(out, "tournament.log"), "tournament")
    with open(results) as file:
        table = json.load(file)
    ratings = {}
    for row in table["rows"]:
        # A program's row is named "<label> (program)"; a built-in's by its strategy.
        ratings[row.get("program") or row["strategy"]] = {"rating": row["rating"], "mean_place": row["mean_place"],
                                                         "wins": row["wins"], "games": row["games"]}
    forfeits = {}
    # The games file lies beside the results, its extension replaced.
    with open(results[:-len(".json")] + ".games.jsonl") as games:
        for line in games:
            for player in json.loads(line)["players"]:
                if player.get("forfeit"):
                    forfeits[player["program"]] = forfeits.get(player["program"], 0) + 1
    return command, seconds, ratings, forfeits


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arena", default=os.path.join(CHECKOUT, "build/arena/arena"))
    parser.add_argument("--zephy", default=os.path.join(CHECKOUT, "build/driver/zephy"))
    parser.add_argument("--python-bot", default=os.path.join(CHECKOUT, "kits/python/bot.py"))
    parser.add_argument("--kit-bot", default=os.path.join(CHECKOUT, "build/kits/cpp/kit_bot"),
                        help="the C++ kit bot; left out when it is not built")
    parser.add_argument("--games", type=int, default=300)
    parser.add_argument("--seats", type=int, default=4)
    parser.add_argument("--at-once", type=int, default=1)
    parser.add_argument("--decisions", type=int, default=100)
    parser.add_argument("--clock-speed", type=int, default=20)
    parser.add_argument("--tournament-games", type=int, default=200)
    parser.add_argument("--tournament-at-once", type=int, default=4)
    parser.add_argument("--tournament-seed", type=int, default=1000001,
                        help="first seed of the tournament (the league's seeds run from 1: other worlds)")
    parser.add_argument("--unsafe-programs", action="store_true")
    parser.add_argument("--out", help="folder for the files (default: a new one under /tmp, kept)")
    args = parser.parse_args()
    args.arena = os.path.abspath(args.arena)
    if args.clock_speed > 1 and not faketime_there():
        say("libfaketime is not installed: the programs' clocks run at 1")
        args.clock_speed = 1
    out = os.path.abspath(args.out) if args.out else tempfile.mkdtemp(prefix="league-verdicts-")
    os.makedirs(out, exist_ok=True)
    say("files in " + out)

    programs = [("zephy", os.path.abspath(args.zephy)), ("zephy-b", os.path.abspath(args.zephy)),
                ("pybot", "python3 " + os.path.abspath(args.python_bot))]
    if os.access(args.kit_bot, os.X_OK):
        programs.append(("cppbot", os.path.abspath(args.kit_bot)))
    else:
        say("no C++ kit bot at %s: the league plays without it" % args.kit_bot)

    league = os.path.join(out, "league.db")
    league_commands, league_seconds = play_league(args, programs, league, out)
    figures, entries = measure_league(league)
    tournament_command, tournament_seconds, tournament, tournament_forfeits = play_tournament(args, programs, out)

    labels = [label for _id, label, *_ in entries]
    league_rating = {label: rating for _id, label, _p, _s, _w, rating, _d in entries}
    league_deviation = {label: deviation for _id, label, _p, _s, _w, _r, deviation in entries}
    missing = [label for label in labels if label not in tournament or tournament[label]["rating"] is None]
    rated = [label for label in labels if label not in missing]
    tau = kendall_tau_b([league_rating[l] for l in rated], [tournament[l]["rating"] for l in rated])
    league_order = sorted(labels, key=lambda l: -league_rating[l])
    tournament_order = sorted(rated, key=lambda l: -tournament[l]["rating"])

    print("%-4s %-10s %8s %6s   %-10s %8s %10s" % ("#", "league", "rating", "RD", "tournament", "rating", "mean place"))
    for i in range(len(league_order)):
        left = league_order[i]
        right = tournament_order[i] if i < len(tournament_order) else ""
        print("%-4d %-10s %8.1f %6.1f   %-10s %8s %10s" % (
            i + 1, left, league_rating[left], league_deviation[left], right,
            "%+.0f" % tournament[right]["rating"] if right else "",
            "%.2f" % tournament[right]["mean_place"] if right else ""))

    figures.update({
        "meeting_bound": meeting_bound(len(entries), args.seats),
        "league_seconds": round(league_seconds),
        "tournament_seconds": round(tournament_seconds),
        "settings": {"games": args.games, "seats": args.seats, "at_once": args.at_once, "decisions": args.decisions,
                     "clock_speed": args.clock_speed, "tournament_games": args.tournament_games,
                     "tournament_at_once": args.tournament_at_once, "tournament_seed": args.tournament_seed},
        "league_order": [{"label": l, "rating": round(league_rating[l], 1), "deviation": round(league_deviation[l], 1)}
                         for l in league_order],
        "tournament_order": [{"label": l, "rating": round(tournament[l]["rating"], 1),
                              "mean_place": round(tournament[l]["mean_place"], 3)} for l in tournament_order],
        "tournament_unrated": missing,
        "tournament_forfeits": tournament_forfeits,
        "kendall_tau": round(tau, 4) if tau is not None else None,
        "commands": [shlex.join(c) for c in league_commands] + [shlex.join(tournament_command)],
        "files": out,
    })
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
