#!/usr/bin/env python3
"""A league of three entries (the real zephy, the built-in pilot and a program that crashes at
once, never paused for it) played for a dozen games, its service killed (SIGKILL) again and
again in the middle of games and started again: no game is lost but those in progress, none
is counted twice, every rating moves from where the game before left it, and the database is
sound. Each run killed leaves its games' folders behind, which the next run removes as it
starts; a run that ends leaves none."""
import argparse
import json
import os
import queue
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

GAMES = 12
KILLS = 4


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def ladder(arena, league, *args, check=True):
    # A busy machine plays the games slowly: the league's own run may take minutes.
    done = subprocess.run([arena, "ladder", "--league", league] + list(args), capture_output=True, text=True,
                          timeout=900)
    if check and done.returncode != 0:
        fail("arena ladder %s: status %d\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def games_in(league):
    with sqlite3.connect(league) as db:
        return db.execute("SELECT count(*) FROM games").fetchone()[0]


def pass_on(stream, lines):
    """Each line of the stream into the queue as it comes, then None at its end."""
    for line in stream:
        lines.put(line)
    lines.put(None)


def runs_left(league):
    """The folders league runs left in the league's work folder."""
    games = league + ".games"
    return sorted(name for name in os.listdir(games) if name.startswith("run-")) if os.path.isdir(games) else []


def run_and_kill(arena, league, work):
    """Starts the league and kills it outright once it has recorded one more game and has a
    game under way (announced, not yet over); by then the folders of runs killed before are
    gone."""
    before = games_in(league)
    killed = runs_left(league)
    service = subprocess.Popen([arena, "ladder", "--league", league, "run", "--at-once", "2", "--seats", "3",
                                "--decisions", "8", "--unsafe-programs", "--pause-after", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=work)
    lines = queue.Queue()
    threading.Thread(target=pass_on, args=(service.stdout, lines), daemon=True).start()
    printed, under_way = [], set()
    deadline = time.monotonic() + 600
    while not (under_way and games_in(league) > before):
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            line = None
        if line is None:
            service.kill()
            service.wait()
            fail("the league ended or stalled before it recorded a game with another under way:\n" + "".join(printed))
        printed.append(line)
        told = re.match(r"league: game of seed (\d+)( over)?:", line)
        if told:
            (under_way.discard if told.group(2) else under_way.add)(told.group(1))
    left = [name for name in runs_left(league) if name in killed]
    service.send_signal(signal.SIGKILL)
    service.wait(timeout=30)
    if left:
        fail("the folders of runs killed before are still there: %s\n%s" % (left, "".join(printed)))
    if killed and not any(line.startswith("league: removed what games that died left") for line in printed):
        fail("the league did not say what it removed of the runs killed before:\n" + "".join(printed))
    if not runs_left(league):
        fail("a run killed with a game under way left no folder: was it written elsewhere?")
    return "".join(printed)


def check_league(league, arena):
    with sqlite3.connect(league) as db:
        integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
        if integrity != "ok":
            fail("the database is not sound: " + integrity)
        seeds = [row[0] for row in db.execute("SELECT seed FROM games")]
        if len(seeds) != len(set(seeds)):
            fail("a game counted twice: seeds %s" % seeds)
        placings = db.execute("SELECT game, entry, place, forfeit, rating_before, deviation_before, rating_after, "
                              "deviation_after FROM placings ORDER BY game").fetchall()
        entries = {row[0]: row for row in db.execute("SELECT id, label, rating, deviation FROM entries")}
        per_game = {}
        for p in placings:
            per_game.setdefault(p[0], []).append(p)
        if len(per_game) != len(seeds) or any(len(players) != 3 for players in per_game.values()):
            fail("games without their three players: %s" % {g: len(p) for g, p in per_game.items()})
        # Each game starts every rating where the game recorded before it left it.
        last = {}
        for p in placings:
            entry = p[1]
            expected = last.get(entry, (1500.0, 350.0))
            if abs(p[4] - expected[0]) > 1e-9 or abs(p[5] - expected[1]) > 1e-9:
                fail("%s's rating before game %d is %r, after the game before %r" % (entries[entry][1], p[0],
                                                                                   p[4:6], expected))
            last[entry] = (p[6], p[7])
        for entry, (rating, deviation) in last.items():
            if abs(entries[entry][2] - rating) > 1e-9 or abs(entries[entry][3] - deviation) > 1e-9:
                fail("%s's rating is not its last game's" % entries[entry][1])
        # The crashing program never joins, so it is placed after everyone who played the
        # game out (whoever else lost by default, on a busy machine, may share its end).
        for game, players in per_game.items():
            crash = [p for p in players if entries[p[1]][1] == "crash"]
            played = [p for p in players if not p[3]]
            if len(crash) != 1 or "never joined" not in (crash[0][3] or "") or \
                    any(p[2] > crash[0][2] for p in played):
                fail("the crashing program's place in game %d: %s" % (game, players))
    shown = json.loads(ladder(arena, league, "show", "--json").stdout)
    if shown["games"] != len(seeds):
        fail("show says %d games, the database holds %d" % (shown["games"], len(seeds)))
    table = {e["label"]: e for e in shown["entries"]}
    if table["crash"]["rating"] >= table["pilot"]["rating"] or table["crash"]["wins"] != 0:
        fail("the table: %s" % table)
    lines = ladder(arena, league, "export").stdout.splitlines()
    if sorted(json.loads(line)["seed"] for line in lines) != sorted(seeds):
        fail("export does not give every game once")
    return len(seeds), table


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    args = parser.parse_args()
    arena = os.path.abspath(args.arena)
    with tempfile.TemporaryDirectory() as work:
        league = os.path.join(work, "league.db")
        ladder(arena, league, "add", "zephy=" + os.path.abspath(args.zephy))
        ladder(arena, league, "add", "--builtin", "pilot")
        ladder(arena, league, "add", "crash=sh -c 'exit 3'")
        refused = ladder(arena, league, "add", "--builtin", "pilot", check=False)
        if refused.returncode != 2 or "already" not in refused.stderr:
            fail("a second pilot was not refused: %s" % refused.stderr)
        for _ in range(KILLS):
            run_and_kill(arena, league, work)
            check_league(league, arena)
        left = GAMES - games_in(league)
        if left > 0:
            ladder(arena, league, "run", "--games", str(left), "--at-once", "2", "--seats", "3", "--decisions", "8",
                   "--unsafe-programs", "--pause-after", "0")
            if runs_left(league):
                fail("a run that ended, after runs killed, left folders: %s" % runs_left(league))
        played, table = check_league(league, arena)
        if played < GAMES:
            fail("%d games after the last run, not %d" % (played, GAMES))
        print("ok: %d games through %d kills, none lost or doubled; %s" % (
            played, KILLS, ", ".join("%s %.0f" % (label, e["rating"]) for label, e in sorted(table.items()))))


if __name__ == "__main__":
    main()
