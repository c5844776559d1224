#!/usr/bin/env python3
"""Tournaments between player programs: real zephy processes and a scripted player in
Python against built-in opponents, each game in a network of its own on 127.0.0.1:1986,
several at once. A hanging, a crashing, an absent and a flooding player each lose their
game without stopping the rest; programs that die right after naming themselves or before,
start slowly, or name themselves twice are each credited exactly what they did; the same
tournament gives the same files quiet or busy, at once or one at a time, and through Dask;
nothing is left running. With --scenario no_namespaces the arena runs as an unprivileged user,
says that games cannot be isolated and plays them one at a time."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

from checks import expect, fail

HERE = os.path.dirname(os.path.abspath(__file__))
# The system's interpreter (the scripted player needs only the standard library): one that
# any user may run, the unprivileged one of no_namespaces too, and quick to start.
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
SCRIPTED = PYTHON + " " + os.path.join(HERE, "scripted_player.py")
TIMEOUT = 600
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def processes_with(token):
    """Processes whose environment holds this run's token: whatever the run started."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if token.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def left_running(token):
    """The processes of the run still there once those it ended are seen gone: a process
    killed a moment ago may stay in /proc until it is reaped, on a busy machine for a while."""
    deadline = time.monotonic() + 30
    while processes_with(token) and time.monotonic() < deadline:
        time.sleep(0.05)
    return processes_with(token)


def run(command, token, user=None):
    env = dict(os.environ, ARENA_PROGRAMS_E2E=token)
    if user:
        command = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups", "--"] + command
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("the tournament did not end", out, err)
    return process.returncode, out, err, time.monotonic() - started


def games_of(results_path):
    with open(results_path[:-len(".json")] + ".games.jsonl") as f:
        return [json.loads(line) for line in f]


def tournament(args, work, name):
    token = uuid.uuid4().hex
    results = os.path.join(work, name + ".json")
    status, out, err, seconds = run([args.arena, "--fast", "--results", results] + name_args(args, name), token)
    if "games are played one at a time" in err:
        print("SKIPPED: this machine gives no network namespaces to the arena:", err.strip())
        sys.exit(SKIPPED)
    expect(status == 0, "exit status %d" % status, out, err)
    left = left_running(token)
    expect(not left, "processes left running: %s" % left, out, err)
    return games_of(results), json.load(open(results)), out, err, seconds


def scripted_players(labels_and_modes):
    players = []
    for label, mode in labels_and_modes:
        players += ["--player", "%s=%s %s" % (label, SCRIPTED, mode)]
    return players


def name_args(args, name):
    return RUNS[name](args)


RUNS = {
    # Two real zephys, a scripted player, and four that misbehave, against two built-ins.
    "mixed": lambda a: ["--seed", "11", "--games", "4", "--decisions", "8", "--at-once", "4",
                        "--replay", a.work, "--replay-seeds", "12",
                        "--join-timeout", "3", "--turn-timeout", "1.5", "--bots", "chaser,pilot",
                        "--player", a.zephy, "--player", "zephy-2=" + a.zephy,
                        "--player", "scripted=" + SCRIPTED + " play",
                        "--player", "hangs=" + SCRIPTED + " hang hangs",
                        "--player", "crashes=" + SCRIPTED + " crash crashes",
                        "--player", "absent=" + SCRIPTED + " never",
                        "--player", "floods=" + SCRIPTED + " flood floods"],
    # Programs that start slowly, die right after naming themselves or before, name themselves
    # twice or on two connections: each is credited exactly what it did, whatever the timing.
    "seating": lambda a: ["--seed", "40", "--games", "10", "--decisions", "4", "--at-once", "10",
                          "--join-timeout", "20", "--bots", "chaser"] + seating_players(a),
    # zephy, a stdlib Python player and every kind of misbehaviour: the files must not depend
    # on the machine's load, on how many games are played at once, or on where.
    "twice": lambda a: ["--seed", "3", "--games", "2", "--decisions", "4", "--bots", "chaser,pilot",
                        "--join-timeout", "2", "--turn-timeout", "1.5", "--player", a.zephy] +
                       scripted_players([("scripted", "play"), ("hangs", "hang"), ("crashes", "crash"), ("absent", "never"),
                                         ("floods", "flood"), ("name_abort", "name_abort"), ("abort", "abort")]),
}

# label: (the scripted player's mode, the forfeit it must get or None, or for a game that shares
# the machine's network, any of these).
SEATING = {"slow": ("slow", None), "name_abort": ("name_abort", "left the game before its end (killed by signal 6"),
           "abort": ("abort", "never joined (killed by signal 6"), "name_twice": ("name_twice", None),
           "two": ("two", None), "scripted": ("play", None)}
SHARED_NETWORK_LEEWAY = {"name_abort": "never joined (killed by signal 6"}  # it may die before it is traced


def seating_players(a):
    players = []
    for label, (mode, _) in SEATING.items():
        players += ["--player", "%s=%s %s n-%s" % (label, SCRIPTED, mode, label)]
    return players + ["--player", a.zephy]


def check_seating(games, out, err, shared_network=False):
    """Every program has exactly its own seat and its own fate, in every game."""
    for game in games:
        players = game["players"]
        programs = [p for p in players if p.get("program")]
        expect(len(programs) == len(SEATING) + 1 and len({p["program"] for p in programs}) == len(programs),
               "game %d: programs %s" % (game["game"], [p.get("program") for p in programs]), out, err)
        strangers = [p for p in players if p["kind"] == "network" and not p.get("program")]
        expect(not strangers, "game %d: players of no program: %s" % (game["game"], strangers), out, err)
        by_program = {p["program"]: p for p in programs}
        for label, (_, forfeit) in SEATING.items():
            entry = by_program[label]
            got = entry.get("forfeit")
            allowed = [forfeit] + ([SHARED_NETWORK_LEEWAY[label]] if shared_network and label in SHARED_NETWORK_LEEWAY else [])
            expect(any(got is None if f is None else (got or "").startswith(f) for f in allowed),
                   "game %d: %s got %r" % (game["game"], label, entry), out, err)
            if entry["id"] is not None:
                expect(entry["name"] == "n-" + label, "game %d: %s played as %r" % (game["game"], label, entry["name"]),
                       out, err)
        expect(by_program["zephy"]["name"] == "zephy" and "forfeit" not in by_program["zephy"],
               "game %d: zephy %s" % (game["game"], by_program["zephy"]), out, err)


FORFEITS = {"hangs": "kept the game waiting", "crashes": "killed by signal 6", "absent": "never joined",
            "floods": "left the game before its end"}


class HostsAtOnce(threading.Thread):
    """The most games of one run seen hosted at the same moment: a host is the arena started
    again with --host-game and the game's number, with the run's own options (its work
    directory among them); a process it forks keeps its command line until it starts another
    program, so games are counted by their numbers, not by processes."""

    def __init__(self, work):
        super().__init__(daemon=True)
        self.work, self.most, self.stopping = work.encode(), 0, False

    def run(self):
        while not self.stopping:
            games = set()
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        words = f.read().split(b"\0")
                except OSError:
                    continue
                if b"--host-game" in words[:-1] and any(self.work in w for w in words):
                    games.add(words[words.index(b"--host-game") + 1])
            self.most = max(self.most, len(games))
            time.sleep(0.1)

    def stop(self):
        self.stopping = True
        self.join()


def mixed(args, work):
    hosts = HostsAtOnce(work)
    hosts.start()
    games, summary, out, err, seconds = tournament(args, work, "mixed")
    hosts.stop()
    expect(len(games) == 4 and [g["game"] for g in games] == [1, 2, 3, 4], "not every game reported", out, err)
    for game in games:
        players = game["players"]
        # Whoever lost by default shares the place after everyone who played the game out.
        finished = len(players) - len(FORFEITS)
        expect([p["place"] for p in players] == list(range(1, finished + 1)) + [finished + 1] * len(FORFEITS),
               "places of game %d" % game["game"], out, err)
        by_program = {p.get("program"): p for p in players if p.get("program")}
        expect(set(by_program) == {"zephy", "zephy-2", "scripted"} | set(FORFEITS),
               "programs of game %d: %s" % (game["game"], sorted(by_program)), out, err)
        for label, why in FORFEITS.items():
            expect(why in by_program[label].get("forfeit", ""),
                   "%s in game %d: %s" % (label, game["game"], by_program[label]), out, err)
        for label in ("zephy", "zephy-2", "scripted"):
            expect("forfeit" not in by_program[label], "%s lost by default: %s" % (label, by_program[label]), out, err)
        expect(all(p["place"] == finished + 1 for p in players if "forfeit" in p), "forfeits placed among the others",
               out, err)
        expect(by_program["zephy"]["name"] == "zephy" and by_program["zephy"]["kind"] == "network",
               "zephy did not play as itself", out, err)
    rows = {r["strategy"]: r for r in summary["rows"]}
    expect(all(rows[label + " (program)"]["games"] == 4 for label in ["zephy", "zephy-2", "scripted"] + list(FORFEITS)),
           "the table misses games: %s" % sorted(rows), out, err)
    expect(summary["settings"]["contestant"] == "zephy, zephy-2, scripted, hangs, crashes, absent, floods",
           "settings: %s" % summary["settings"], out, err)
    # Four games --at-once 4, each of 8 decisions of at least 0.8 s after its programs are
    # seated: all four hosts run at once, however slowly the machine starts them. How long the
    # run takes is bench/programs_bench.py's to measure.
    expect(hosts.most == 4, "the games were not played at the same time: at most %d at once" % hosts.most, out, err)
    with open(os.path.join(work, "seed-12.jsonl")) as f:
        last = json.loads(f.read().splitlines()[-1])
    expect(last["results"]["seed"] == 12 and any(p["name"] == "zephy" for p in last["results"]["players"]),
           "the replay of seed 12 is not that game's", out, err)
    expect(os.path.exists(os.path.join(work, "seed-12.html")), "no page for the replay", out, err)
    print("ok: 4 games side by side (%d hosts at once) in %.1f s; every misbehaving program lost its games; "
          "nothing left running" % (hosts.most, seconds))


def seating(args, work):
    games, _, out, err, _ = tournament(args, work, "seating")
    expect([g["game"] for g in games] == list(range(1, 11)), "not every game reported", out, err)
    check_seating(games, out, err)
    print("ok: 10 games at once, each program credited exactly its own play, however it timed it")


def files_of(results):
    with open(results, "rb") as a, open(results[:-len(".json")] + ".games.jsonl", "rb") as b:
        return a.read(), b.read()


class Busy:
    """Six spinning processes per core for as long as it is open; ended by their ids."""

    def __enter__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(6 * os.cpu_count())]
        return self

    def __exit__(self, *_):
        for spinner in self.spinners:
            spinner.kill()
            spinner.wait()


def twice(args, work):
    """The same tournament quiet and busy with every game at once, one game at a time, and
    through a Dask cluster of two local workers: the same files to the byte."""
    first, _, out, err, _ = tournament(args, work, "twice")
    expect(len(first) == 2 and all(p.get("forfeit") for g in first for p in g["players"]
                                   if p.get("program") not in (None, "zephy", "scripted")),
           "the misbehaving programs did not all lose", out, err)
    quiet = files_of(os.path.join(work, "twice.json"))
    options = name_args(args, "twice")
    seed = options.index("--seed")
    token = uuid.uuid4().hex
    # The same file names, in folders of their own: the results name their games file.
    for how, busy, command in [
            ("busy", True, [args.arena, "--fast"] + options),
            ("one at a time", False, [args.arena, "--fast", "--at-once", "1"] + options),
            ("through Dask", False, ["/usr/bin/python3", os.path.join(HERE, "../../cluster/tournament.py"),
                                     "--arena", args.arena, "--local-workers", "2", "--shard-games", "1",
                                     "--seed", options[seed + 1], "--games", "2", "--"] +
                                    options[:seed] + options[seed + 4:])]:
        results = os.path.join(work, how.replace(" ", "-"), "twice.json")
        os.makedirs(os.path.dirname(results))
        command = command[:2] + ["--results", results] + command[2:]
        if busy:
            with Busy():
                status, out, err, _ = run(command, token)
        else:
            status, out, err, _ = run(command, token)
        expect(status == 0, "%s: exit status %d" % (how, status), out, err)
        expect(files_of(results) == quiet, "%s, the files differ" % how, out, err)
    left = left_running(token)
    expect(not left, "processes left running: %s" % left, out, err)
    print("ok: quiet, busy, one game at a time and through Dask, the same files to the byte")


def interrupted(args, work):
    """Ctrl-C in the middle of a tournament ends every game and every program with it."""
    token = uuid.uuid4().hex
    arena = subprocess.Popen([args.arena, "--fast", "--seed", "1", "--games", "3", "--decisions", "100", "--bots", "chaser",
                              "--player", args.zephy, "--player", "scripted=" + SCRIPTED + " play"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, ARENA_PROGRAMS_E2E=token))
    deadline = time.monotonic() + 30
    while len(processes_with(token)) < 1 + 3 * 3 and time.monotonic() < deadline:  # the arena, and 3 games of 3
        time.sleep(0.1)
    running = len(processes_with(token))
    arena.send_signal(signal.SIGINT)
    out, err = arena.communicate(timeout=30)
    if "games are played one at a time" in err:
        print("SKIPPED: this machine gives no network namespaces to the arena:", err.strip())
        sys.exit(SKIPPED)
    expect(running >= 7, "the games did not start: %d processes" % running, out, err)
    left = left_running(token)
    expect(not left, "processes left running after Ctrl-C: %s" % left, out, err)
    print("ok: Ctrl-C ended the tournament's %d processes" % running)


HOSTILE = os.path.join(HERE, "hostile_program.py")
# label: (what it does, the forfeit it must get or None). Bounds: see hostile()'s options.
HOSTILE_PROGRAMS = {
    "memory": ("memory", "used more than its 100 MB of memory"),
    "forks": ("forks", "tried to run more than 16 processes at once"),
    "spin": ("spin", "used more than its 3 s of processor time"),
    "output": ("output", "wrote more than its 1 MB of output"),
    "connections": ("connections", None),
    "daemon": ("daemon", None),
    "escape": ("escape", None),
}


def hostile(args, work):
    """Programs that attack their sandbox, beside a real zephy: each that runs into a bound
    loses with that reason, none reaches anything outside its game, and nothing outside the
    game changes."""
    results = os.path.join(work, "hostile.json")
    logs = os.path.join(work, "logs")  # made by the arena
    marker = os.path.join(work, "marker")
    # Where the machine's network is not the program's, a forged line or a stray file would
    # show here; the scripted paths are the tournament's own files.
    targets = [results, results[:-len(".json")] + ".games.jsonl", marker, logs]
    players = ["--player", args.zephy]
    for label, (mode, _) in HOSTILE_PROGRAMS.items():
        extra = ":".join(targets) if mode == "escape" else ""  # one word, which names no folder to show it
        players += ["--player", "%s=%s %s %s %s" % (label, PYTHON, HOSTILE, mode, extra)]
    token = uuid.uuid4().hex
    status, out, err, _ = run([args.arena, "--fast", "--results", results, "--seed", "7", "--games", "2",
                               "--decisions", "8", "--at-once", "2", "--bots", "chaser", "--join-timeout", "20",
                               "--turn-timeout", "5", "--player-logs", logs, "--program-memory", "100",
                               "--program-processes", "16", "--program-cpu", "3", "--program-output", "1"] + players,
                              token)
    if "cannot be contained" in err:
        print("SKIPPED: this machine cannot contain player programs:", err.strip())
        sys.exit(SKIPPED)
    expect(status == 0, "exit status %d" % status, out, err)
    games = games_of(results)
    expect(len(games) == 2, "not every game reported", out, err)
    for game in games:
        by_program = {p["program"]: p for p in game["players"] if p.get("program")}
        for label, (_, why) in list(HOSTILE_PROGRAMS.items()) + [("zephy", ("", None))]:
            forfeit = by_program[label].get("forfeit")
            if why is None:
                expect(forfeit is None, "%s in game %d lost: %s" % (label, game["game"], forfeit), out, err)
            else:
                expect(forfeit and forfeit.startswith(why), "%s in game %d: %s" % (label, game["game"], forfeit), out, err)
    for name in os.listdir(logs):
        if "-escape" in name:
            said = open(os.path.join(logs, name)).read()
            expect("ESCAPED" not in said and "uid " in said, "the escape found a way out: " + said, out, err)
    expect(not os.path.exists(marker), "a program made a file outside its sandbox", out, err)
    left = left_running(token)
    expect(not left, "processes left running: %s" % left, out, err)
    print("ok: every hostile program stayed in its sandbox, and lost where it ran into a bound")


def no_namespaces(args, work):
    if os.geteuid() != 0:
        print("SKIPPED: only root can run the arena as another user that has no namespaces")
        sys.exit(SKIPPED)
    os.chmod(work, 0o777)
    results = os.path.join(work, "alone.json")
    token = uuid.uuid4().hex
    command = [args.arena, "--fast", "--results", results, "--seed", "5", "--games", "2", "--decisions", "4",
               "--bots", "chaser", "--join-timeout", "20"] + seating_players(args)
    # Without root the sandbox lacks its own users, control groups and networks: said, and
    # refused unless told to go on.
    status, out, err, _ = run(command, token, user="65534")
    expect(status == 2 and "give --unsafe-programs" in err and "no network of their own" in err,
           "an incomplete sandbox was not refused (status %d)" % status, out, err)
    # A per-process memory bound counts address space, of which the sanitizers' builds of
    # zephy reserve terabytes.
    status, out, err, seconds = run(command + ["--unsafe-programs", "--program-memory", str(1 << 30)], token,
                                    user="65534")
    expect(status == 0, "exit status %d" % status, out, err)
    expect("games are played one at a time" in err, "not said that games cannot be isolated", out, err)
    expect("one game at a time" in out and "games at once" not in out, "the heading promises games at once", out, err)
    expect(len(games_of(results)) == 2, "not every game reported", out, err)
    # Sharing the machine's network, each connection is traced to the process that holds it.
    check_seating(games_of(results), out, err, shared_network=True)
    left = left_running(token)
    expect(not left, "processes left running: %s" % left, out, err)
    print("ok: without namespaces the games are played one at a time, and said so")


def trial(args, work):
    """One game to try bots: the arena starts and ends the programs, writes the game's files
    into arena-games (or --replay) and says where each went; --bots '' seats programs only."""
    token = uuid.uuid4().hex
    here = os.path.join(work, "here")
    os.mkdir(here)
    command = [args.arena, "--player", args.zephy, "--player", "scripted=" + SCRIPTED + " play scripted-bot",
               "--bots", "chaser,idle", "--duration", "6", "--seed", "9", "--results", "trial.json"]
    env = dict(os.environ, ARENA_PROGRAMS_E2E=token)
    done = subprocess.run(command, cwd=here, capture_output=True, text=True, env=env, timeout=TIMEOUT)
    out, err = done.stdout, done.stderr
    if "games are played one at a time" in err:
        print("SKIPPED: this machine gives no network namespaces to the arena:", err.strip())
        sys.exit(SKIPPED)
    expect(done.returncode == 0, "exit status %d" % done.returncode, out, err)
    left = left_running(token)
    expect(not left, "processes left running: %s" % left, out, err)
    with open(os.path.join(here, "trial.json")) as f:
        results = json.load(f)
    board = out[out.index("game over"):].splitlines()[2:6]
    expect([line.split()[1] for line in board] == [p.get("program", p["name"]) for p in results["players"]],
        "the scoreboard is not the results' order: %s" % board, out, err)
    expect(any(line.split()[1:3] == ["scripted", "(scripted-bot)"] for line in board),
           "a program is not named by its label and its name", out, err)
    expect(results["time"] >= 6 and results["seed"] == 9 and not any("forfeit" in p for p in results["players"]),
           "the game was not played out: %s" % results, out, err)
    folder = os.path.join(here, "arena-games")
    for name in ["seed-9.jsonl", "seed-9.html", "seed-9.svg", "seed-9-1-zephy.log", "seed-9-2-scripted.log"]:
        expect(os.path.isfile(os.path.join(folder, name)), "no " + name, out, err)
        expect(os.path.join("arena-games", name) in out, "where %s went is not said" % name, out, err)
    with open(os.path.join(folder, "seed-9.jsonl")) as f:
        last = json.loads(f.read().splitlines()[-1])
    # The replay's results are the game's as the world saw it: who was a contestant, and
    # which program, is the tournament's to say.
    for p in results["players"]:
        del p["contestant"]
        p.pop("program", None)
    expect(last["results"] == results, "the replay's results are not the results file's", out, err)

    # Programs only, into a folder of one's choice; and what a trial cannot do is refused.
    done = subprocess.run([args.arena, "--player", "a=" + args.zephy, "--player", "b=" + args.zephy, "--bots", "",
                           "--duration", "2", "--seed", "3", "--replay", "two"], cwd=here, capture_output=True, text=True,
                          env=env, timeout=TIMEOUT)
    expect(done.returncode == 0, "programs only: exit status %d" % done.returncode, done.stdout, done.stderr)
    with open(os.path.join(here, "two", "seed-3.jsonl")) as f:
        players = json.loads(f.readline())["players"]
    expect(players == [], "built-in players in a game of programs only: %s" % players, done.stdout, done.stderr)
    expect("a (zephy)" in done.stdout and "b (zephy)" in done.stdout, "the two programs' places", done.stdout, done.stderr)
    # A trial none of whose programs joins is over at once: there is nothing to see.
    done = subprocess.run([args.arena, "--player", "late=" + SCRIPTED + " never", "--join-timeout", "1",
                           "--seed", "4", "--replay", "none"], cwd=here, capture_output=True,
                          text=True, env=env, timeout=TIMEOUT)
    expect(done.returncode == 4 and "its program never joined; late: never joined in 1.0 s" in done.stderr and
           "game over" not in done.stdout, "a trial of no program: %d" % done.returncode, done.stdout, done.stderr)
    for extra, why in [(["--port", "5000"], "--port: not in a trial (--player without --fast)"),
                       (["--http", "0"], "--http: not in a trial (--player without --fast)"),
                       (["--games", "3"],
                        "--games: not in a trial (--player without --fast), only in a fast tournament (--fast)")]:
        done = subprocess.run([args.arena, "--player", args.zephy] + extra, cwd=here, capture_output=True, text=True,
                              timeout=60)
        expect(done.returncode == 2 and why in done.stderr, "%s: %d %s" % (extra, done.returncode, done.stderr.strip()))
    print("ok: a trial of zephy and a scripted bot against chaser and idle, its files named; programs only; refusals")


def clock(args, work):
    """--clock-speed changes nothing but how soon the games are over: the same files for the
    real zephy, a bot that paces itself with time.sleep and one that never sleeps; a statically
    linked program keeps its own clock, and the arena says so for that program alone."""
    if not args.static_bot:
        fail("--static-bot is needed")
    common = ["--seed", "21", "--games", "2", "--decisions", "6", "--bots", "chaser", "--player", args.zephy,
              "--player", "paced=" + SCRIPTED + " paced", "--player", "busy=" + SCRIPTED + " play",
              "--player", "static=" + args.static_bot + " 1986 static"]
    files = {}
    for speed in ("1", "25"):
        RUNS["clock"] = lambda a, speed=speed: common + ["--clock-speed", speed]
        folder = os.path.join(work, "speed-" + speed)  # the same file names, which the files hold
        os.mkdir(folder)
        games, _, out, err, _ = tournament(args, folder, "clock")
        expect(not any("forfeit" in p for g in games for p in g["players"]), "a program lost by default", out, err)
        files[speed] = files_of(os.path.join(folder, "clock.json"))
        warned = [line for line in err.splitlines() if "keeps its own clock" in line]
        expected = ["static"] if speed != "1" else []
        expect([line.split()[2] for line in warned] == expected, "clock warnings at %s: %s" % (speed, warned), out, err)
    expect(files["1"] == files["25"], "the games differ with the clocks sped up")
    print("ok: the same games with and without --clock-speed; only the static program was said to keep its clock")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--zephy", required=True)
    parser.add_argument("--static-bot", help="a statically linked player (the C++ starter bot)")
    parser.add_argument("--scenario",
                        choices=["mixed", "seating", "twice", "interrupted", "hostile", "no_namespaces", "trial",
                                 "clock"],
                        required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        args.work = work
        {"mixed": mixed, "seating": seating, "twice": twice, "interrupted": interrupted, "hostile": hostile,
         "no_namespaces": no_namespaces, "trial": trial, "clock": clock}[args.scenario](args, work)


if __name__ == "__main__":
    main()
