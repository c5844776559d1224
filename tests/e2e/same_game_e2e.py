#!/usr/bin/env python3
"""The arena's Linux build and its Windows build (arena.exe, under Wine) play the same games to
the byte: a fast-mode tournament with a replay, a lockstep game against a real zephy, and a
tournament of player programs; and both say the same of their options.

Each arena runs in a folder of its own with the same relative paths, so that every file it
writes can be compared byte for byte with the other's.
"""
import argparse
import filecmp
import json
import os
import subprocess
import sys
import tempfile
import time

import scripted


class Failure(Exception):
    pass


def run(command, cwd, timeout=300):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout,
                          env=scripted.player_env())
    # Windows' console writes each line's end as "\r\n".
    return done.returncode, done.stdout.replace("\r\n", "\n"), scripted.without_wine_lines(done.stderr)


def same_files(linux, windows, what):
    """Every file either arena wrote is in both folders, with the same bytes."""
    def files(root):
        return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
    if files(linux) != files(windows):
        raise Failure("%s: Linux wrote %s, Windows %s" % (what, files(linux), files(windows)))
    for name in files(linux):
        if not filecmp.cmp(os.path.join(linux, name), os.path.join(windows, name), shallow=False):
            raise Failure("%s: %s differs between the two builds" % (what, name))
    return files(linux)


def table(stdout):
    """The tournament's table and notes, without the lines that name the files or times."""
    return [line for line in stdout.splitlines() if not line.startswith(("results:", "replays:"))]


def fast_mode(arenas, work):
    options = ["--fast", "--games", "12", "--decisions", "300", "--seed", "21", "--threads", "2",
               "--bots", "idle,drifter,chaser,pilot", "--results", "results.json",
               "--replay-seeds", "23", "--replay", "replays"]
    outputs = {}
    for system, arena in arenas.items():
        folder = os.path.join(work, "fast-" + system)
        os.makedirs(os.path.join(folder, "replays"))
        status, out, err = run(scripted.player_command(arena) + options, folder)
        if status != 0:
            raise Failure("fast mode on %s: status %d\n%s%s" % (system, status, out, err))
        outputs[system] = out
    names = same_files(os.path.join(work, "fast-linux"), os.path.join(work, "fast-windows"), "fast mode")
    if table(outputs["linux"]) != table(outputs["windows"]):
        raise Failure("fast mode's tables differ:\n%s\n---\n%s" % (outputs["linux"], outputs["windows"]))
    if "replays/seed-23.html" not in names:
        raise Failure("fast mode wrote no page of its replay: %s" % names)
    return "fast mode: %d files the same (%s)" % (len(names), ", ".join(names))


def lockstep_game(arenas, player, work):
    # zephy plays on 127.0.0.1:1986, the arena's own port.
    options = ["--seed", "11", "--lockstep", "--duration", "8", "--wait-players", "1",
               "--bots", "idle,drifter,chaser,pilot", "--replay", "replay.jsonl", "--results", "results.json"]
    for system, arena in arenas.items():
        folder = os.path.join(work, "lockstep-" + system)
        os.makedirs(folder)
        server = subprocess.Popen(scripted.player_command(arena) + options, cwd=folder, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=scripted.player_env())
        said = ""
        while not said.endswith("\n") or not said.splitlines()[-1].startswith("arena: listening on"):
            line = server.stdout.readline()
            said += line
            if not line:
                server.wait()
                raise Failure("the %s arena did not start:\n%s" % (system, said))
        try:
            zephy = subprocess.run(scripted.player_command(player), capture_output=True, text=True, timeout=120,
                                   env=scripted.player_env())
            rest, _ = server.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.communicate()
            raise Failure("the lockstep game on %s did not end" % system)
        if server.returncode != 0 or zephy.returncode != 0:
            raise Failure("lockstep on %s: arena %d, zephy %d\n%s%s" % (system, server.returncode, zephy.returncode,
                                                                        said, rest))
    names = same_files(os.path.join(work, "lockstep-linux"), os.path.join(work, "lockstep-windows"), "lockstep")
    return "lockstep against zephy: %s the same" % ", ".join(names)


def program_tournament(arenas, players, work):
    options = ["--fast", "--games", "2", "--decisions", "12", "--seed", "31", "--bots", "idle,chaser",
               "--unsafe-programs", "--results", "results.json"]
    for system, arena in arenas.items():
        folder = os.path.join(work, "programs-" + system)
        os.makedirs(folder)
        program = players[system]
        if system == "windows":
            program = "Z:" + program.replace("/", "\\")  # Wine's drive for the Linux root
        status, out, err = run(scripted.player_command(arena) + options + ["--player", "zephy=" + program], folder)
        if status != 0:
            raise Failure("programs on %s: status %d\n%s%s" % (system, status, out, err))
        if system == "windows" and "games are played one at a time" not in err:
            raise Failure("the Windows arena does not say that it plays one game at a time:\n" + err)
    linux, windows = (os.path.join(work, "programs-" + s, "results.games.jsonl") for s in ("linux", "windows"))
    if not filecmp.cmp(linux, windows, shallow=False):
        raise Failure("the program tournament's games differ:\n%s\n---\n%s" % (open(linux).read(),
                                                                              open(windows).read()))
    return "a tournament of zephy as a program (zephy, zephy.exe): the same games"


def windows_bounds(arena, player, work):
    """On Windows too, a program that floods its log or never joins loses its game, with the
    reason, and the game goes on for the others."""
    folder = os.path.join(work, "bounds")
    os.makedirs(os.path.join(folder, "logs"))
    flood = "flood=for /l %i in (1,1,10000000) do @echo " + "x" * 60
    status, out, err = run(scripted.player_command(arena) + [
        "--fast", "--games", "1", "--decisions", "10", "--seed", "3", "--bots", "idle", "--unsafe-programs",
        "--program-output", "1", "--player-logs", "logs", "--results", "results.json",
        "--player", "zephy=Z:" + player.replace("/", "\\"), "--player", flood, "--player", "quitter=exit 3"], folder)
    if status != 0:
        raise Failure("programs that break their bounds on Windows: status %d\n%s%s" % (status, out, err))
    with open(os.path.join(folder, "results.games.jsonl")) as f:
        players = {p["name"]: p for p in json.loads(f.readline())["players"]}
    expected = {"zephy": None, "flood": "wrote more than its 1 MB of output", "quitter": "never joined (exited with "
                "status 3)"}
    for name, forfeit in expected.items():
        said = players.get(name, {}).get("forfeit")
        if (forfeit is None and said is not None) or (forfeit is not None and not (said or "").startswith(forfeit)):
            raise Failure("on Windows, %s's forfeit: %r, not %r" % (name, said, forfeit))
    log = os.path.getsize(os.path.join(folder, "logs", "seed-3-2-flood.log"))
    if log > 4 << 20:
        raise Failure("the flooding program wrote %d bytes before it was ended" % log)
    return "Windows: a program over its output bound and one that never joins lose, zephy plays on"


def windows_warning(arena, work):
    """What arena.exe warns of is what a program of its tournament can do: a program appends to
    a file of the user's and starts a second process though it may run one, and the warning
    says that programs cannot change the user's files only if it could not, that they can
    write them only if it could, and that their processes are not bounded if it started one
    (under Wine, whose processes keep every right and whose jobs bound nothing, it can both)."""
    folder = os.path.join(work, "warning")
    os.makedirs(folder)
    mine, second = os.path.join(folder, "mine.txt"), os.path.join(folder, "second.txt")
    with open(mine, "w") as f:
        f.write("the user's own line\n")
    hostile = 'hostile=echo hostile>>"Z:%s" & cmd /d /c echo hostile>"Z:%s"' % (
        mine.replace("/", "\\"), second.replace("/", "\\"))
    status, out, err = run(scripted.player_command(arena) + [
        "--fast", "--games", "1", "--decisions", "5", "--seed", "5", "--bots", "idle", "--unsafe-programs",
        "--program-processes", "1", "--results", "results.json", "--player", hostile], folder)
    if status != 0:
        raise Failure("a program that writes a file of the user's on Windows: status %d\n%s%s" % (status, out, err))
    with open(mine) as f:
        changed = "hostile" in f.read()
    started = os.path.exists(second)
    files = [line for line in err.splitlines() if "no sandbox for the programs' files" in line]
    if len(files) != 1:
        raise Failure("arena.exe warned %d times of the programs' files:\n%s" % (len(files), err))
    says_cannot = "cannot change this user's files" in files[0]
    says_can = "can read and write what" in files[0]
    if changed and (says_cannot or not says_can):
        raise Failure("a program appended to a file of the user's, and arena.exe warned: " + files[0])
    if not changed and says_can:
        raise Failure("a program could not change a file of the user's, and arena.exe warned: " + files[0])
    unbounded = "processes are not bounded" in err
    if started != unbounded:
        raise Failure("a program %s a second process in a job that allows one, and arena.exe warned:\n%s" % (
            "started" if started else "could not start", err))
    return "Windows: a program %s a file of the user's and %s a second process, as the warning says" % (
        "changed" if changed else "could not change", "started" if started else "could not start")


def options(arenas, work):
    said = {}
    for system, arena in arenas.items():
        help_status, help_out, _ = run(scripted.player_command(arena) + ["--help"], work)
        bad_status, _, bad_err = run(scripted.player_command(arena) + ["--seed", "x"], work)
        clock_status, _, clock_err = run(scripted.player_command(arena) + [
            "--fast", "--player", "zephy", "--clock-speed", "20", "--unsafe-programs"], work)
        usage = [line for line in help_out.splitlines() if not line.startswith("Usage:")]
        said[system] = (help_status, usage, bad_status, bad_err, clock_status)
        if system == "windows" and "Windows cannot do" not in clock_err:
            raise Failure("arena.exe --clock-speed: %r" % clock_err)
    if said["linux"][:4] != said["windows"][:4]:
        raise Failure("the two builds say different things of their options: %r" % (said,))
    if said["windows"][0] != 0 or said["windows"][2] != 2 or said["windows"][4] != 2:
        raise Failure("arena.exe's exit statuses: help %d, a bad option %d, --clock-speed %d"
                      % (said["windows"][0], said["windows"][2], said["windows"][4]))
    return "options: the same help, the same refusal of a bad one; --clock-speed refused on Windows"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--linux-arena", required=True)
    parser.add_argument("--windows-arena", required=True)
    parser.add_argument("--linux-player", required=True)
    parser.add_argument("--windows-player", required=True)
    args = parser.parse_args()
    arenas = {"linux": os.path.abspath(args.linux_arena), "windows": os.path.abspath(args.windows_arena)}
    players = {"linux": os.path.abspath(args.linux_player), "windows": os.path.abspath(args.windows_player)}
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        try:
            print(options(arenas, work))
            print(fast_mode(arenas, work))
            print(lockstep_game(arenas, players["linux"], work))
            print(program_tournament(arenas, players, work))
            print(windows_bounds(arenas["windows"], players["windows"], work))
            print(windows_warning(arenas["windows"], work))
        except Failure as failure:
            print("FAIL:", failure)
            sys.exit(1)
    print("ok: the same games on Linux and Windows (%.1f s)" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
