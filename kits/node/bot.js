#!/usr/bin/env node
// A starter bot for the arena, in plain Node.js (18 or later; no packages to install).
//
//     node bot.js [PORT] [NAME]      PORT: 1986, or $ARENA_PORT;  NAME: nodebot
//
// Every 0.801 s it asks for the world, picks a wind for its thunderstorm and blows it: it
// chases lighter clouds it can reach, dodges heavier ones and keeps off the walls. It tells
// the replay page why (NOTE) and shows it (DRAW). Change decide() and make it yours.
"use strict";
const net = require("node:net");

const PORT = Number(process.argv[2] ?? process.env.ARENA_PORT ?? 1986);
const NAME = process.argv[3] ?? "nodebot";
const PERIOD = 0.801; // seconds between decisions, as the built-in players decide

class Cloud {
  constructor(kind, numbers, index) {
    this.kind = kind === "THUNDERSTORM" ? "storm" : "rain";
    [this.x, this.y, this.vx, this.vy, this.mass] = numbers;
    this.r = Math.sqrt(this.mass); // a cloud's radius is the square root of its mass
    // FORMAT 2 adds the cloud's id and its owner's player id; without it, the index stands in.
    this.id = numbers.length > 5 ? numbers[5] : index;
    this.owner = numbers.length > 6 ? numbers[6] : -1;
  }
}

class GameOver extends Error {}

// One line out, one line back: every command gets exactly one reply.
class Link {
  static async open() {
    for (let tries = 0; tries < 100; ++tries) { // the arena may still be starting: try for about 10 s
      try {
        return new Link(await connect());
      } catch {
        await sleep(0.1);
      }
    }
    throw new Error(`${NAME}: nothing listens on 127.0.0.1:${PORT}`);
  }

  constructor(socket) {
    this.socket = socket;
    this.pending = ""; // received, not yet a whole line
    this.lines = []; // whole lines not yet read
    this.waiting = null; // the reader waiting for the next line
    this.closed = false;
    socket.setEncoding("latin1");
    socket.on("data", (text) => {
      const parts = (this.pending + text).split("\n");
      this.pending = parts.pop();
      this.lines.push(...parts.map((line) => line.replace(/\r$/, "")));
      this.wake();
    });
    const end = () => {
      this.closed = true;
      this.wake();
    };
    socket.on("end", end);
    socket.on("close", end);
    socket.on("error", end);
  }

  wake() {
    if (this.waiting) {
      const resume = this.waiting;
      this.waiting = null;
      resume();
    }
  }

  async line() {
    while (this.lines.length === 0) {
      if (this.closed) throw new GameOver(); // the server closed the connection: the game is over
      await new Promise((resume) => (this.waiting = resume));
    }
    return this.lines.shift();
  }

  async ask(command) {
    if (!this.closed) this.socket.write(command + "\n");
    return this.line();
  }

  // The world as {step, me (or null), clouds}, or null if the server refused.
  async state() {
    const head = (await this.ask("GET_STATE")).split(" ");
    if (head[0] !== "BEGIN_STATE") return null;
    const clouds = [];
    let mine = null;
    for (;;) {
      const words = (await this.line()).trim().split(/\s+/);
      if (words[0] === "END_STATE") break;
      if (words[0] === "YOU") mine = Number(words[1]); // absent once our thunderstorm has been absorbed
      else clouds.push(new Cloud(words[0], words.slice(1).map(Number), clouds.length));
    }
    return { step: Number(head[1]), me: mine === null ? null : clouds[mine], clouds };
  }
}

function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection({ host: "127.0.0.1", port: PORT });
    socket.once("connect", () => {
      socket.removeListener("error", reject);
      resolve(socket);
    });
    socket.once("error", reject);
  });
}

function sleep(seconds) {
  return new Promise((resume) => setTimeout(resume, seconds * 1000));
}

// Seconds until `me`, moving at (vx, vy), touches `other` if both coast straight on; null if
// not within horizon. Walls are left out: good enough a few seconds ahead.
function contact(me, vx, vy, other, horizon) {
  const dx = other.x - me.x, dy = other.y - me.y, dvx = other.vx - vx, dvy = other.vy - vy;
  const gap = dx * dx + dy * dy - (me.r + other.r) ** 2;
  if (gap <= 0) return 0;
  const a = dvx * dvx + dvy * dvy, b = dx * dvx + dy * dvy;
  if (b >= 0 || b * b < a * gap) return null; // drifting apart, or passing clear
  const t = (-b - Math.sqrt(b * b - a * gap)) / a;
  return t <= horizon ? t : null;
}

// The earliest of the contacts that `times` gives ([t or null, cloud] each): [t, cloud], or
// [null, null] if none.
function earliest(times) {
  return times.filter(([t]) => t !== null).reduce((best, tc) => (best[0] === null || tc[0] < best[0] ? tc : best), [null, null]);
}

// Returns {wind (or null), note, shapes} for my cloud `me`, timeLeft seconds before the end.
function decide(me, clouds, width, height, timeLeft) {
  const others = clouds.filter((c) => c !== me);
  const k = Math.sqrt(me.mass) / 5; // wind per unit of velocity change: a wind w adds 5*w/sqrt(mass)
  const shapes = [["LINE", me.x, me.y, me.x + 3 * me.vx, me.y + 3 * me.vy, "grey"]]; // where I drift to
  const threats = others.filter((c) => c.mass >= me.mass); // on equal mass the older wins: fear those too

  const firstThreat = (vx, vy, mass, horizon) =>
    earliest(others.filter((c) => c.mass >= mass).map((c) => [contact(me, vx, vy, c, horizon), c]));
  const inside = (x, y, margin) => margin <= x && x <= width - margin && margin <= y && y <= height - margin;

  // 1. Already on course for a lighter cloud, with nothing heavier in the way? Coast: it is free.
  const [tPrey, prey] = earliest(others.filter((c) => c.mass < 0.9 * me.mass).map((c) => [contact(me, me.vx, me.vy, c, 15), c]));
  const [tThreat, threat] = firstThreat(me.vx, me.vy, me.mass, 15);
  if (prey && (tThreat === null || tThreat > tPrey + 2)) {
    shapes.push(["CIRCLE", prey.x, prey.y, prey.r + 3, "green"]);
    return { wind: null, note: `coast to #${prey.id} (${prey.kind}, mass ${prey.mass.toFixed(1)}) in ${tPrey.toFixed(1)} s`, shapes };
  }

  // 2. Plan a chase: one wind now to meet a lighter cloud t seconds from now, where it will be.
  let best = null;
  for (const c of others) {
    for (const t of [1, 1.5, 2, 3, 4, 6, 8, 11, 15]) {
      if (t >= timeLeft) continue; // a meeting after the end is no gain
      const ax = c.x + c.vx * t, ay = c.y + c.vy * t;
      if (!inside(ax, ay, me.r + 20)) continue; // it will have bounced by then, and walls leave no room to dodge
      const wx = ((ax - me.x) / t - me.vx) * k, wy = ((ay - me.y) / t - me.vy) * k;
      const cost = Math.hypot(wx, wy); // the mass the wind takes from us
      if (cost > 0.5 * c.mass || c.mass >= 0.9 * (me.mass - cost)) continue; // not worth it, or no longer lighter than us
      if (firstThreat(me.vx + wx / k, me.vy + wy / k, me.mass - cost, t + 2)[0] !== null) continue; // something heavier meets us first
      const score = (c.mass - cost) / (t + 5); // mass gained per second, with a bias towards sure things
      if (best === null || score > best.score) best = { score, c, t, wx, wy, ax, ay, cost };
    }
  }
  if (best) {
    const { c, t, wx, wy, ax, ay, cost } = best;
    shapes.push(["LINE", me.x, me.y, ax, ay, "green"], ["CIRCLE", c.x, c.y, c.r + 3, "green"]);
    const note = `chase #${c.id} (${c.kind}, mass ${c.mass.toFixed(1)}) to meet it in ${t.toFixed(1)} s, paying ${cost.toFixed(2)}`;
    return { wind: [wx, wy], note, shapes };
  }

  // 3. Something heavier on its way? The least wind that turns us clear of it, off the walls.
  if (tThreat !== null && tThreat < 6) {
    shapes.push(["LINE", me.x, me.y, threat.x, threat.y, "red"], ["CROSS", threat.x, threat.y, "red"]);
    for (const share of [0.03, 0.08, 0.15, 0.25, 0.4]) {
      for (let angle = 0; angle < 360; angle += 30) {
        const wx = share * me.mass * Math.cos((angle * Math.PI) / 180), wy = share * me.mass * Math.sin((angle * Math.PI) / 180);
        const vx = me.vx + wx / k, vy = me.vy + wy / k;
        const clear = firstThreat(vx, vy, me.mass * (1 - share), 6)[0] === null;
        if (clear && inside(me.x + 3 * vx, me.y + 3 * vy, me.r + 5)) {
          const note = `dodge #${threat.id} (${threat.kind}, mass ${threat.mass.toFixed(1)}) due in ${tThreat.toFixed(1)} s`;
          return { wind: [wx, wy], note, shapes };
        }
      }
    }
    return { wind: null, note: `no way clear of #${threat.id}, due in ${tThreat.toFixed(1)} s`, shapes };
  }
  return { wind: null, note: `wait: nothing worth a wind (${threats.length} heavier about)`, shapes };
}

async function play(link) {
  if ((await link.ask("NAME " + NAME)) !== "OK") throw new Error(`${NAME}: the arena would not seat us`);
  // WORLD and FORMAT are newer than the game: an older arena says "ERROR unknown command".
  const facts = (await link.ask("WORLD")).split(" ");
  const world = {};
  if (facts[0] === "WORLD") {
    for (const pair of facts.slice(1)) {
      const at = pair.indexOf("=");
      if (at > 0) world[pair.slice(0, at)] = pair.slice(at + 1);
    }
  }
  const width = Number(world.width ?? 800), height = Number(world.height ?? 800);
  const lockstep = world.clock === "lockstep"; // there the server holds each state until the next frame
  const stepSeconds = Number(world.step_seconds ?? 0.020025), endStep = Number(world.end_step ?? 1e12);
  const withIds = (await link.ask("FORMAT 2")) === "OK";
  console.log(`${NAME}: player ${world.player ?? "?"} in a ${width}x${height} world, ${world.clock ?? "unknown"} clock, cloud ids ${withIds}`);
  let nextTurn = performance.now() / 1000;
  for (;;) {
    const seen = await link.state();
    if (seen === null) continue; // a refusal instead of a state: just ask again
    const { step, me, clouds } = seen;
    if (me !== null) {
      const { wind, note, shapes } = decide(me, clouds, width, height, (endStep - step) * stepSeconds);
      await link.ask("NOTE " + note.slice(0, 160)); // replies are OK or ERROR: either way, play on
      for (const [kind, ...rest] of shapes) {
        const colour = rest.pop();
        await link.ask(`DRAW ${kind} ${rest.map((n) => n.toFixed(2)).join(" ")} ${colour}`);
      }
      if (wind) await link.ask(`WIND ${wind[0].toFixed(6)} ${wind[1].toFixed(6)}`); // "ERROR ..." (too weak, ...): no wind this time
    }
    if (me === null || !lockstep) { // absorbed, or real time: one look per period
      const now = performance.now() / 1000;
      nextTurn = Math.max(nextTurn + PERIOD, now);
      await sleep(Math.max(0, nextTurn - now));
    }
  }
}

async function main() {
  let link;
  try {
    link = await Link.open();
    await play(link);
  } catch (error) {
    if (!(error instanceof GameOver)) {
      console.error(error.message);
      process.exit(1);
    }
    console.log(`${NAME}: the server closed the game`); // the game is over: status 0
    link.socket.destroy();
  }
}

main();
