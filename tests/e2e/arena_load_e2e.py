#!/usr/bin/env python3
"""The arena under load for a bounded time, on loopback: 50 clients asking GET_STATE as fast as
they can, a few sending garbage, a few never reading, a few blowing the smallest winds as fast as
they are taken. The game must go on, answer every well-formed command of the well-behaved
clients with a whole block never older than the one before, conserve mass, keep the world
within its cloud cap (the one opponent, idle, blows nothing, so the tiny winds alone fill it,
and the tiny clients blow until one is refused "world full"), and drop the abusers. How far the simulation falls behind the clock is
printed (step_lag_ms) but judged only by bench/soak.py: on a busy machine it measures the
machine."""
import argparse
import json
import subprocess
import sys

import arena_process
from checks import verdict

CLIENTS, GARBAGE, SILENT, TINY = 50, 3, 3, 2
MAX_CLOUDS = 106  # the start, 53 storms and a dozen tiny winds: then the world is full
PLAYER_MASS = 50


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--load", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()

    arena, port = arena_process.start([args.arena, "--port", "0", "--seed", "4", "--duration", "100000",
                                       "--max-clouds", str(MAX_CLOUDS), "--bots", "idle"])
    try:
        load = subprocess.run([args.load, str(port), str(args.seconds), str(CLIENTS), str(GARBAGE), str(SILENT),
                               str(TINY)],
                              capture_output=True, text=True, timeout=args.seconds + 180)
        with open("/proc/%d/status" % arena.pid) as status:
            rss_kb = next(int(l.split()[1]) for l in status if l.startswith("VmRSS:"))
    finally:
        rest = arena_process.stop(arena)
    if load.returncode != 0:
        print("FAIL: load tool:", load.stdout, load.stderr)
        sys.exit(1)
    found = json.loads(load.stdout)
    found["arena_rss_mb"] = round(rss_kb / 1024, 1)
    mass_drift = found["last_mass"] - found["first_mass"] - (CLIENTS + found["tiny_named"]) * PLAYER_MASS
    problems = []
    if found["replies"] != found["requests"] or found["malformed"] or found["good_disconnects"]:
        problems.append("well-behaved clients were not all answered")
    if found["backwards"]:
        problems.append("%d state blocks older than the block the same client had before" % found["backwards"])
    if found["frames"] <= 0:
        problems.append("the game did not go on under load")
    if found["garbage_dropped"] != GARBAGE or found["silent_dropped"] != SILENT:
        problems.append("abusers not dropped")
    if found["last_clouds"] > MAX_CLOUDS or found["tiny_winds"] == 0 or found["tiny_refused_full"] == 0:
        problems.append("the world went beyond its cloud cap (or the tiny winds never met it)")
    if abs(mass_drift) > 1e-5 * found["last_mass"]:
        problems.append("mass changed by %g" % mass_drift)
    if arena.returncode != 0 or "game over" not in rest:
        problems.append("the arena did not end cleanly")
    print(json.dumps(found))
    verdict(problems)


if __name__ == "__main__":
    main()
