#!/usr/bin/env python3
"""A starter bot for the arena, in plain Python 3 (no packages to install).

    python3 bot.py [PORT] [NAME]      PORT: 1986, or $ARENA_PORT;  NAME: pybot

Every 0.801 s it asks for the world, picks a wind for its thunderstorm and blows it: it
chases lighter clouds it can reach, dodges heavier ones and keeps off the walls. It tells
the replay page why (NOTE) and shows it (DRAW). Change decide() and make it yours."""
import math
import os
import socket
import sys
import time

PORT = int(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ARENA_PORT", "1986"))
NAME = sys.argv[2] if len(sys.argv) > 2 else "pybot"
PERIOD = 0.801  # seconds between decisions, as the built-in players decide


class Cloud:
    def __init__(self, kind, numbers, index):
        self.kind = "storm" if kind == "THUNDERSTORM" else "rain"
        self.x, self.y, self.vx, self.vy, self.mass = numbers[:5]
        self.r = math.sqrt(self.mass)  # a cloud's radius is the square root of its mass
        # FORMAT 2 adds the cloud's id and its owner's player id; without it, the index stands in.
        self.id = int(numbers[5]) if len(numbers) > 5 else index
        self.owner = int(numbers[6]) if len(numbers) > 6 else -1


class Link:
    """One line out, one line back: every command gets exactly one reply."""

    def __init__(self):
        for _ in range(100):  # the arena may still be starting: try for about 10 s
            try:
                self.sock = socket.create_connection(("127.0.0.1", PORT))
                break
            except OSError:
                time.sleep(0.1)
        else:
            sys.exit("%s: nothing listens on 127.0.0.1:%d" % (NAME, PORT))
        self.lines = self.sock.makefile("r", encoding="ascii", errors="replace", newline="\n")

    def line(self):
        text = self.lines.readline()
        if not text:
            raise EOFError  # the server closed the connection: the game is over
        return text.rstrip("\r\n")

    def ask(self, command):
        self.sock.sendall((command + "\n").encode("ascii"))
        return self.line()

    def state(self):
        """The world as (its step, my cloud or None, every cloud), or None if the server refused."""
        head = self.ask("GET_STATE").split()
        if head[0] != "BEGIN_STATE":
            return None
        clouds, mine = [], None
        while (words := self.line().split())[0] != "END_STATE":
            if words[0] == "YOU":
                mine = int(words[1])  # absent once our thunderstorm has been absorbed
            else:
                clouds.append(Cloud(words[0], [float(w) for w in words[1:]], len(clouds)))
        return int(head[1]), (clouds[mine] if mine is not None else None), clouds


def contact(me, vx, vy, other, horizon):
    """Seconds until `me`, moving at (vx, vy), touches `other` if both coast straight on; None if
    not within horizon. Walls are left out: good enough a few seconds ahead."""
    dx, dy, dvx, dvy = other.x - me.x, other.y - me.y, other.vx - vx, other.vy - vy
    gap = dx * dx + dy * dy - (me.r + other.r) ** 2
    if gap <= 0:
        return 0.0
    a, b = dvx * dvx + dvy * dvy, dx * dvx + dy * dvy
    if b >= 0 or b * b < a * gap:
        return None  # drifting apart, or passing clear
    t = (-b - math.sqrt(b * b - a * gap)) / a
    return t if t <= horizon else None


def decide(me, clouds, width, height, time_left):
    """Returns (wind or None, note, shapes) for my cloud `me`, time_left seconds before the end."""
    others = [c for c in clouds if c is not me]
    k = math.sqrt(me.mass) / 5  # wind per unit of velocity change: a wind w adds 5*w/sqrt(mass)
    shapes = [("LINE", me.x, me.y, me.x + 3 * me.vx, me.y + 3 * me.vy, "grey")]  # where I drift to
    threats = [c for c in others if c.mass >= me.mass]  # on equal mass the older wins: fear those too

    def first_threat(vx, vy, mass, horizon):
        times = [(contact(me, vx, vy, c, horizon), c) for c in others if c.mass >= mass]
        return min(((t, c) for t, c in times if t is not None), default=(None, None), key=lambda tc: tc[0])

    def inside(x, y, margin):
        return margin <= x <= width - margin and margin <= y <= height - margin

    # 1. Already on course for a lighter cloud, with nothing heavier in the way? Coast: it is free.
    hits = [(contact(me, me.vx, me.vy, c, 15), c) for c in others if c.mass < 0.9 * me.mass]
    t_prey, prey = min(((t, c) for t, c in hits if t is not None), default=(None, None), key=lambda tc: tc[0])
    t_threat, threat = first_threat(me.vx, me.vy, me.mass, 15)
    if prey and (t_threat is None or t_threat > t_prey + 2):
        shapes.append(("CIRCLE", prey.x, prey.y, prey.r + 3, "green"))
        return None, "coast to #%d (%s, mass %.1f) in %.1f s" % (prey.id, prey.kind, prey.mass, t_prey), shapes

    # 2. Plan a chase: one wind now to meet a lighter cloud t seconds from now, where it will be.
    best = None
    for c in others:
        for t in (t for t in (1, 1.5, 2, 3, 4, 6, 8, 11, 15) if t < time_left):  # a meeting after the end is no gain
            ax, ay = c.x + c.vx * t, c.y + c.vy * t
            if not inside(ax, ay, me.r + 20):
                continue  # it will have bounced by then, and walls leave no room to dodge
            wx, wy = ((ax - me.x) / t - me.vx) * k, ((ay - me.y) / t - me.vy) * k
            cost = math.hypot(wx, wy)  # the mass the wind takes from us
            if cost > 0.5 * c.mass or c.mass >= 0.9 * (me.mass - cost):
                continue  # not worth it, or it would no longer be lighter than us
            if first_threat(me.vx + wx / k, me.vy + wy / k, me.mass - cost, t + 2)[0] is not None:
                continue  # something heavier meets us first (or just after)
            score = (c.mass - cost) / (t + 5)  # mass gained per second, with a bias towards sure things
            if best is None or score > best[0]:
                best = (score, c, t, wx, wy, ax, ay, cost)
    if best:
        _, c, t, wx, wy, ax, ay, cost = best
        shapes += [("LINE", me.x, me.y, ax, ay, "green"), ("CIRCLE", c.x, c.y, c.r + 3, "green")]
        note = "chase #%d (%s, mass %.1f) to meet it in %.1f s, paying %.2f" % (c.id, c.kind, c.mass, t, cost)
        return (wx, wy), note, shapes

    # 3. Something heavier on its way? The least wind that turns us clear of it, off the walls.
    if t_threat is not None and t_threat < 6:
        shapes += [("LINE", me.x, me.y, threat.x, threat.y, "red"), ("CROSS", threat.x, threat.y, "red")]
        for share in (0.03, 0.08, 0.15, 0.25, 0.4):
            for angle in range(0, 360, 30):
                wx, wy = share * me.mass * math.cos(math.radians(angle)), share * me.mass * math.sin(math.radians(angle))
                vx, vy = me.vx + wx / k, me.vy + wy / k
                clear = first_threat(vx, vy, me.mass * (1 - share), 6)[0] is None
                if clear and inside(me.x + 3 * vx, me.y + 3 * vy, me.r + 5):
                    note = "dodge #%d (%s, mass %.1f) due in %.1f s" % (threat.id, threat.kind, threat.mass, t_threat)
                    return (wx, wy), note, shapes
        return None, "no way clear of #%d, due in %.1f s" % (threat.id, t_threat), shapes
    return None, "wait: nothing worth a wind (%d heavier about)" % len(threats), shapes


def play(link):
    if link.ask("NAME " + NAME) != "OK":
        sys.exit("%s: the arena would not seat us" % NAME)
    # WORLD and FORMAT are newer than the game: an older arena says "ERROR unknown command".
    facts = link.ask("WORLD").split()
    world = dict(kv.split("=", 1) for kv in facts[1:]) if facts[0] == "WORLD" else {}
    width, height = float(world.get("width", 800)), float(world.get("height", 800))
    lockstep = world.get("clock") == "lockstep"  # there the server holds each state until the next frame
    step_seconds, end_step = float(world.get("step_seconds", 0.020025)), int(world.get("end_step", 10**12))
    with_ids = link.ask("FORMAT 2") == "OK"
    print("%s: player %s in a %gx%g world, %s clock, cloud ids %s"
          % (NAME, world.get("player", "?"), width, height, world.get("clock", "unknown"), with_ids), flush=True)
    next_turn = time.monotonic()
    while True:
        seen = link.state()
        if seen is None:
            continue  # a refusal instead of a state: just ask again
        frame, me, clouds = seen
        if me is not None:
            wind, note, shapes = decide(me, clouds, width, height, (end_step - frame) * step_seconds)
            link.ask("NOTE " + note[:160])  # replies are OK or ERROR: either way, play on
            for kind, *numbers, colour in shapes:
                link.ask("DRAW %s %s %s" % (kind, " ".join("%.2f" % n for n in numbers), colour))
            if wind:
                link.ask("WIND %f %f" % wind)  # "ERROR ..." (too weak, ...) just means no wind this time
        if me is None or not lockstep:  # absorbed, or real time: one look per period
            next_turn = max(next_turn + PERIOD, time.monotonic())
            time.sleep(max(0.0, next_turn - time.monotonic()))


def main():
    try:
        play(Link())
    except (EOFError, ConnectionError):
        print("%s: the server closed the game" % NAME, flush=True)  # the game is over: status 0


if __name__ == "__main__":
    main()
