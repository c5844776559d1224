#!/usr/bin/env python3
"""What a decision of fast mode costs the arena (the world's steps, the built-in opponents
and zephy's own steering), in instructions (callgrind, repeatable whatever the machine's
load) and in wall time, at 0, 40, 200 and 1,000 rain clouds; with --before, an older arena
beside it in the same run. A decision's cost is the difference between a game of many
decisions and one of few, over the decisions between: the world's setup drops out.

Usage: fast_mode_bench.py --arena build-rel/arena/arena [--before OLD_ARENA] [--no-callgrind]
Prints a Markdown table."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# (rain clouds, width, height): the default world, then worlds as crowded as the default.
WORLDS = [(0, 800, 600), (40, 800, 600), (200, 1500, 1500), (1000, 3000, 3000)]
# The tournament the arena's speed has been followed by, in instructions, whole.
WHOLE_RUN = ["--fast", "--games", "5", "--decisions", "75", "--threads", "1", "--seed", "1"]


def game_args(rain, width, height, decisions):
    return ["--fast", "--games", "1", "--threads", "1", "--seed", "1", "--decisions", str(decisions),
            "--rain", str(rain), "--width", str(width), "--height", str(height)]


def run(arena, args, folder):
    subprocess.run([arena] + args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def instructions(arena, args, folder):
    out = os.path.join(folder, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, arena] + args,
                          cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    os.remove(out)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if not found:
        sys.exit("callgrind gave no count for " + " ".join(args))
    return int(found.group(1))


def wall(arena, args, folder, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run(arena, args, folder)
        best = min(best, time.perf_counter() - start)
    return best


def per_decision(measure, arena, world, few, many, folder):
    return (measure(arena, game_args(*world, many), folder) - measure(arena, game_args(*world, few), folder)) / (
        many - few)


def side_by_side(after, before, unit):
    if before is None:
        return unit(after)
    return "%s → %s (%.1f×)" % (unit(before), unit(after), before / after)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--arena", required=True)
    parser.add_argument("--before")
    parser.add_argument("--no-callgrind", action="store_true")
    options = parser.parse_args()
    counting = not options.no_callgrind and shutil.which("valgrind")
    arenas = [os.path.abspath(a) for a in (options.arena, options.before) if a]
    folder = tempfile.mkdtemp(prefix="fast-mode-bench-")
    try:
        print("| world | instructions a decision | wall time a decision |")
        print("|---|---|---|")
        for world in WORLDS:
            count = [per_decision(instructions, a, world, 20, 100, folder) if counting else None for a in arenas]
            seconds = [per_decision(wall, a, world, 100, 1000, folder) for a in arenas]
            before = len(arenas) > 1
            label = "%d rain, %d × %d" % world
            counted = side_by_side(count[0], count[1] if before else None,
                                   lambda n: "%.2f M" % (n / 1e6)) if counting else "not counted"
            timed = side_by_side(seconds[0], seconds[1] if before else None, lambda s: "%.3f ms" % (s * 1e3))
            print("| %s | %s | %s |" % (label, counted, timed))
        if counting:
            whole = [instructions(a, WHOLE_RUN, folder) for a in arenas]
            print("| `%s`, whole | %s | |" % (" ".join(WHOLE_RUN), side_by_side(
                whole[0], whole[1] if len(arenas) > 1 else None, lambda n: "%.1f M" % (n / 1e6))))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
