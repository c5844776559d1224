#!/usr/bin/env python3
"""Two builds of zephy (Linux, and Windows under Wine, or a build for another processor
under qemu: --windows with --runner) meet the same worlds, one per tick, and must print the
same console lines and send the same WIND lines, to the last digit."""
import argparse
import math
import random
import sys

import scripted
from scripted import Failure


def world(clouds, own=0, frame=1):
    lines = ["BEGIN_STATE %d" % frame, "YOU %d" % own]
    for kind, x, y, vx, vy, mass in clouds:
        lines.append("%s %.9g %.9g %.9g %.9g %.9g" % (kind, x, y, vx, vy, mass))
    return "\n".join(lines + ["END_STATE"]) + "\n"


T, R = "THUNDERSTORM", "RAINCLOUD"
# The worked examples, then seeded random worlds.
EXAMPLES = [
    (world([(T, 0, 0, 0, 0, 100), (R, 30, 0, 0, 0, 40)]), ["35.2941 0 35.2941"], ["WIND 35.294113 0.000000"]),
    (world([(T, 0, 0, 0, 0, 100), (R, 30, 0, 0, 0, 40), (T, 100, 0, 34, 0, 200)]),
     ["DIE in T minus 58.6176", "33.3333 0 33.3333"], ["WIND 33.333328 0.000000"]),
    (world([(T, 0, 0, 0, 0, 30), (T, 12, 16, -0.6, -0.8, 50)]), ["8 -6 10"], ["WIND 8.000000 -6.000000"]),
    (world([(T, 0, 0, 0, 0, 30), (T, 0, 20, 0, -1, 50)]), ["10 -0 10"], ["WIND 10.000000 -0.000000"]),
    (world([(T, 0, 0, 0, 0, 3), (T, 1, 1, 1, 0, 9)]), ["0.707107 -0.707107 1"], []),
]


def random_worlds(count, seed=1986):
    rng = random.Random(seed)
    worlds = []
    for _ in range(count):
        own_mass = rng.uniform(5, 150)
        clouds = [(T, rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(-20, 20), rng.uniform(-20, 20), own_mass)]
        for _ in range(rng.randint(2, 40)):
            clouds.append((rng.choice([T, R]), rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(-30, 30),
                           rng.uniform(-30, 30), rng.uniform(0.5, 1.5 * own_mass)))
        worlds.append(world(clouds))
    return worlds


def crowded_worlds(count, seed=2026):
    """Our cloud amid a crowd, a third of it heavier: most courses are refused, so the
    steering reads its heavier clouds through the index rather than scan after scan."""
    rng = random.Random(seed)
    worlds = []
    for _ in range(count):
        clouds = [(T, 500, 500, rng.uniform(-5, 5), rng.uniform(-5, 5), 100)]
        for _ in range(400):
            angle, distance = rng.uniform(0, 6.2832), rng.uniform(30, 400)
            heavier = rng.random() < 0.33
            clouds.append((T if heavier else R, 500 + distance * math.cos(angle), 500 + distance * math.sin(angle),
                           rng.uniform(-28, 28), rng.uniform(-28, 28),
                           rng.uniform(100, 300) if heavier else rng.uniform(2, 60)))
        worlds.append(world(clouds))
    return worlds


def serve(blocks):
    def script(conn, lines):
        winds = []
        if lines.read() != "NAME zephy":
            raise Failure("no NAME")
        conn.sendall(b"OK\n")
        pending = list(blocks)
        while True:
            command = lines.read()
            if command is None:
                raise Failure("player hung up")
            if command.startswith("WIND "):
                winds.append(command)
                conn.sendall(b"OK\n")
                continue
            if command != "GET_STATE":
                raise Failure("unexpected command %r" % command)
            if not pending:
                return winds  # closing the connection ends the game
            conn.sendall(pending.pop(0).encode())
            winds.append("-- tick")
    return script


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--runner", default="",
                        help="the command that runs the second build, e.g. 'qemu-i386-static -L /usr/i686-linux-gnu'")
    parser.add_argument("--random-worlds", type=int, default=15)
    parser.add_argument("--crowded-worlds", type=int, default=3)
    args = parser.parse_args()
    blocks = [e[0] for e in EXAMPLES] + random_worlds(args.random_worlds) + crowded_worlds(args.crowded_worlds)
    try:
        runs = {}
        for name, path, runner in (("linux", args.linux, ""), ("windows", args.windows, args.runner)):
            out, err, code, winds = scripted.run(path, serve(blocks), timeout=120, runner=runner)
            if code != 0 or err != "closed\n":
                raise Failure("%s: exit %d, error log %r\n%s" % (name, code, err, out))
            runs[name] = (out.splitlines(), winds)
        linux, windows = runs["linux"], runs["windows"]
        if linux != windows:
            for a, b in zip(linux[0] + linux[1], windows[0] + windows[1]):
                if a != b:
                    raise Failure("first difference: linux %r, windows %r" % (a, b))
            raise Failure("outputs differ in length")
        console, winds = linux
        for block, lines, sent in EXAMPLES:
            for line in lines:
                if line not in console:
                    raise Failure("worked example line %r missing" % line)
            for wind in sent:
                if wind not in winds:
                    raise Failure("worked example %r not sent" % wind)
        count = sum(1 for w in winds if w.startswith("WIND"))
        refused = sum(1 for line in console if line.startswith("DIE in T minus "))
        if args.crowded_worlds and refused < 1000:
            raise Failure("the crowded worlds refused only %d courses: too few to test the index" % refused)
    except Failure as failure:
        print("FAIL:", failure)
        sys.exit(1)
    print("ok: %d worlds, %d console lines and %d WIND lines identical on both builds" % (len(blocks), len(console), count))


if __name__ == "__main__":
    main()
