#!/usr/bin/env python3
"""What the league decides about its entries, played for real: a league of built-in opponents
alone is refused at once; programs that only forfeit (one crashing after it printed, one too
slow to join) are paused after --pause-after games in a row, with the reason, and what they
printed is kept with each game; the slow one is told it was too slow, in the options of the
command in use; a new version retires its parent and starts from its rating; two programs
that would share a label are refused; a command a terminal would obey is refused, and one
already stored is shown as its bytes; a second run of a league is refused while the first
plays, and the lock goes with the first, however it ends."""
import argparse
import json
import os
import sqlite3
import subprocess
import sys
import tempfile

PAUSE_AFTER = 2
GAMES = 6


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def ladder(arena, league, *args, status=0):
    # A busy machine plays the games slowly: the league's own run may take minutes.
    done = subprocess.run([arena, "ladder", "--league", league] + list(args), capture_output=True, text=True,
                          timeout=900)
    if done.returncode != status:
        fail("arena ladder %s: status %d, not %d\n%s%s" % (" ".join(args), done.returncode, status, done.stdout,
                                                           done.stderr))
    return done


def table(arena, league):
    return {e["label"]: e for e in json.loads(ladder(arena, league, "show", "--json").stdout)["entries"]}


def built_ins_alone(arena, work):
    league = os.path.join(work, "built-ins.db")
    for name in ["pilot", "chaser", "idle"]:
        ladder(arena, league, "add", "--builtin", name)
    refused = ladder(arena, league, "run", "--games", "3", status=2)
    if "no active program" not in refused.stderr or "arena ladder add" not in refused.stderr:
        fail("a league of built-ins alone: %s" % refused.stderr)


def forfeiters_paused(arena, zephy, work):
    league = os.path.join(work, "league.db")
    ladder(arena, league, "add", "zephy=" + zephy)
    ladder(arena, league, "add", "--builtin", "pilot")
    ladder(arena, league, "add", "crash=sh -c 'echo warming up; echo gave up >&2; exit 3'")
    ladder(arena, league, "add", "slow=sleep 60")
    run = ladder(arena, league, "run", "--games", str(GAMES), "--seats", "4", "--decisions", "8", "--pause-after",
                 str(PAUSE_AFTER), "--join-timeout", "3", "--unsafe-programs")
    entries = table(arena, league)
    for label in ["crash", "slow"]:
        e = entries[label]
        if e["state"] != "paused" or ("lost %d games in a row by default" % PAUSE_AFTER) not in (e["paused_why"] or ""):
            fail("%s after %d games: %s\n%s" % (label, GAMES, e, run.stdout))
        if e["games"] != PAUSE_AFTER or ("%s paused: " % label) not in run.stdout:
            fail("%s played %d games, paused after %d forfeits:\n%s" % (label, e["games"], PAUSE_AFTER, run.stdout))
    if entries["zephy"]["state"] != "active" or entries["zephy"]["games"] != GAMES:
        fail("zephy: %s" % entries["zephy"])
    shown = ladder(arena, league, "show").stdout
    if "crash is paused: lost %d games" % PAUSE_AFTER not in shown:
        fail("show does not say why crash is paused:\n" + shown)
    with sqlite3.connect(league) as db:
        said = db.execute("SELECT p.forfeit FROM placings p JOIN entries e ON e.id = p.entry WHERE e.label = 'slow'")
        for (forfeit,) in said:
            if not forfeit.startswith("never joined in 3.0 s") or "--at-once of ladder run" not in forfeit or \
                    "--player-logs" in forfeit:
                fail("the slow program's forfeit: %s" % forfeit)
        printed = [bytes(row[0]) for row in db.execute(
            "SELECT o.output FROM outputs o JOIN entries e ON e.id = o.entry WHERE e.label = 'crash'")]
        if len(printed) != PAUSE_AFTER or not all(b"warming up" in p and b"gave up" in p for p in printed):
            fail("what crash printed, as kept: %s" % printed)
        zephys = db.execute("SELECT count(*) FROM outputs o JOIN entries e ON e.id = o.entry WHERE e.label = 'zephy' "
                            "AND instr(o.output, 'socket up and running') > 0").fetchone()[0]
        if zephys != GAMES:
            fail("zephy's output kept of %d games, not %d" % (zephys, GAMES))
    ladder(arena, league, "resume", "crash")
    if table(arena, league)["crash"]["paused_why"] is not None:
        fail("a resumed entry keeps its reason for the pause")
    return league


def versions_and_labels(arena, zephy, league):
    before = table(arena, league)["zephy"]
    ladder(arena, league, "add", "zephy-2=" + zephy, "--parent", "zephy")
    after = table(arena, league)
    if after["zephy"]["state"] != "retired" or after["zephy-2"]["state"] != "active":
        fail("a new version and its parent: %s, %s" % (after["zephy"], after["zephy-2"]))
    if after["zephy-2"]["rating"] != before["rating"] or not before["deviation"] < after["zephy-2"]["deviation"] <= 350:
        fail("the new version starts at %s, its parent stood at %s" % (after["zephy-2"], before))
    ladder(arena, league, "add", "python3 one/a.py")
    refused = ladder(arena, league, "add", "python3 two/a.py", status=2)
    if "already has an entry labelled a" not in refused.stderr or "label=command" not in refused.stderr:
        fail("a second program labelled a: %s" % refused.stderr)


def text_is_text(arena, league):
    """A command a terminal would obey is refused at add, and one already in a league is shown
    as its bytes."""
    hostile = "./bot \x1b]0;owned\x07\x1b[2J"
    refused = ladder(arena, league, "add", "evil=" + hostile, status=2)
    if "\x1b" in refused.stderr or "holds a control character" not in refused.stderr:
        fail("a command with escapes: %r" % refused.stderr)
    with sqlite3.connect(league) as db:
        db.execute("INSERT INTO entries(label, program, command) VALUES ('old', 1, ?)", (hostile,))
    shown = ladder(arena, league, "show").stdout
    if "\x1b" in shown or "./bot \\x1b]0;owned\\x07\\x1b[2J" not in shown:
        fail("show writes a stored command raw: %r" % shown)


def one_run_at_a_time(arena, zephy, work):
    """A second run of a league is refused at once, naming the first; the lock goes with its
    holder, even killed outright."""
    league = os.path.join(work, "one-run.db")
    ladder(arena, league, "add", "zephy=" + zephy)
    ladder(arena, league, "add", "--builtin", "idle")
    first = subprocess.Popen([arena, "ladder", "--league", league, "run", "--decisions", "8", "--unsafe-programs"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        said = first.stdout.readline()  # the league's first line: it holds the lock by then
        if "games so far" not in said:
            fail("the first run: %r" % said)
        refused = ladder(arena, league, "run", "--games", "1", status=2)
        if "is being played by process %d" % first.pid not in refused.stderr:
            fail("a second run of a league being played: %r" % refused.stderr)
        # Beside the run, every command but a second run works.
        ladder(arena, league, "pause", "idle")
        ladder(arena, league, "resume", "idle")
        ladder(arena, league, "add", "--builtin", "pilot")
        ladder(arena, league, "retire", "pilot")
        if "pilot" not in ladder(arena, league, "show").stdout:
            fail("show beside a run does not show the entry added")
    finally:
        first.kill()
        first.wait(timeout=60)
        first.stdout.close()
    ladder(arena, league, "run", "--games", "1", "--decisions", "8", "--unsafe-programs")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    args = parser.parse_args()
    arena, zephy = os.path.abspath(args.arena), os.path.abspath(args.zephy)
    with tempfile.TemporaryDirectory() as work:
        built_ins_alone(arena, work)
        league = forfeiters_paused(arena, zephy, work)
        versions_and_labels(arena, zephy, league)
        text_is_text(arena, league)
        one_run_at_a_time(arena, zephy, work)
    print("ok: built-ins alone refused; two forfeiters paused after %d games with their reasons and output; "
          "a new version in its parent's place; a shared label refused; escapes refused and shown as bytes; "
          "one run at a time"
          % PAUSE_AFTER)


if __name__ == "__main__":
    main()
