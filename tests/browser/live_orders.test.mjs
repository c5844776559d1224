// The live page told a real game's messages in every order a stream can bring them, and worse:
// frames before the hello, hellos again (a reconnect, a skip to the present, one overtaken by
// newer frames), frames told twice or out of turn or not at all, the results before the last
// frame, real reconnects, and a new game's hello in the middle of a stream.
// The messages are a real arena's: two short games are watched on its /live and their every
// message kept. A small server of the test's own then serves the arena's page and tells them
// again in an order drawn from a seed, many seeds. For each, the page never throws, holds
// exactly the frames of the game it should (each once, never one of another game), and then,
// told newer frames, its -10 s, "go live", Pause and Play do what they say.
// Nothing is judged by how fast it goes: every wait is for a condition.
// Usage: node live_orders.test.mjs ARENA_BINARY [--seeds N] [--seed S] [--capture FILE]
//   --seed S tells only the order of seed S; --capture FILE tells the messages a failed run
//   saved instead of watching new games (the same seed and file give the same order).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";
import { placesOf } from "./arena_page.mjs";

const argv = process.argv.slice(2);
const option = name => { const at = argv.indexOf(name); return at >= 0 ? argv[at + 1] : undefined; };
const arenaPath = argv[0];
const seeds = option("--seed") !== undefined ? [Number(option("--seed"))]
  : Array.from({ length: Number(option("--seeds") || 20) }, (_, s) => s + 1);
const work = mkdtempSync(path.join(os.tmpdir(), "live-orders-"));
const started = [];
const WAIT_MS = 120000;  // only a bound: on a busy machine a page can take many seconds to catch up
const TAIL = 5;  // the newest frames of each game, kept to be told after the stirred ones
const PAGES_AT_ONCE = 4;
const RELOAD_MS = 1500;  // longer than the page takes to redraw its chart

// ---- the messages of real games ----

let F;  // the places of a frame's array, as the arena's page reads them
// One server-sent event as the arena sent it, with what the test needs to know of it.
function message(raw, game) {
  const kind = /^event: (\S+)$/m.exec(raw)?.[1], data = /^data: (.*)$/m.exec(raw)?.[1];
  if (!kind || data === undefined) return null;  // a comment that the arena is still there
  const json = JSON.parse(data);
  const frame = kind === "frame" ? json : kind === "hello" ? json.frame : null;
  return { raw: raw + "\n\n", kind, game, k: frame ? frame.k : null, step: frame ? frame.f[F.step] : null,
           ended: kind === "hello" && json.results !== null, seed: kind === "hello" ? json.seed : undefined };
}
// The events of a /live stream, as they come until it ends; `first` resolves with the first
// of them (null when the stream ended or failed before one came).
function listen(url, keep) {
  const got = [];
  let buffer = "", firstDone;
  const first = new Promise(resolve => { firstDone = resolve; });
  const done = new Promise(resolve => {
    const finish = () => { firstDone(null); resolve(got); };
    const request = http.get(url, res => {
      res.setEncoding("utf8");
      res.on("data", chunk => {
        buffer += chunk;
        for (let at; (at = buffer.indexOf("\n\n")) >= 0; buffer = buffer.slice(at + 2)) {
          const block = buffer.slice(0, at);
          if (block.startsWith("event: ")) { got.push(block); firstDone(block); if (!keep) request.destroy(); }
        }
      });
      res.on("error", finish);
      res.on("end", finish);
      res.on("close", finish);
    });
    request.on("error", finish);
  });
  return { first, done };
}
const exited = child => child.exitCode !== null ? Promise.resolve() : new Promise(resolve => child.on("exit", resolve));

// A short game watched from before its first step to its end, with newcomers' hellos taken
// all along it. The clock stands still until a network player joins; it leaves partway.
async function watchGame(seed, bots, duration) {
  const arena = spawn(arenaPath, ["--seed", String(seed), "--port", "0", "--http", "0", "--time-scale", "10",
    "--duration", String(duration), "--bots", bots, "--wait-players", "1"], { stdio: ["ignore", "pipe", "inherit"] });
  started.push(arena);
  let out = "";
  const [gamePort, url] = await new Promise((resolve, reject) => {
    arena.stdout.on("data", chunk => {
      out += chunk;
      const game = out.match(/listening on 127\.0\.0\.1:(\d+)/), live = out.match(/watch it live at (http:\S+)/);
      if (game && live) resolve([Number(game[1]), live[1]]);
    });
    arena.on("exit", () => reject(new Error("arena exited:\n" + out)));
    arena.on("error", reject);
  });
  const page = await new Promise((resolve, reject) => http.get(url, res => {
    let text = "";
    res.setEncoding("utf8").on("data", c => { text += c; }).on("end", () => resolve(text)).on("error", reject);
  }).on("error", reject));
  const stream = listen(url + "live", true);
  if (!await stream.first) throw new Error("the arena's /live told nothing");
  const visitor = net.connect(gamePort, "127.0.0.1", () => visitor.write("NAME visitor\n"));
  visitor.on("error", () => {});
  const hellos = [];
  for (let taken = 0; arena.exitCode === null && taken < 40; ++taken) {
    const newcomer = listen(url + "live", false);
    const hello = await newcomer.first;
    await newcomer.done;
    if (hello) hellos.push(hello);
    if (taken === 12) visitor.destroy();
  }
  const told = await stream.done;
  visitor.destroy();
  await exited(arena);
  return { page, told, hellos };
}

// ---- orders drawn from a seed ----

function random(seed) {  // mulberry32
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
// A game's messages sorted for the orders: frames to stir, the newest ones kept for the end,
// and the hellos of moments before those (the one that ends the game is kept out).
function sortGame(game) {
  const all = game.told.map(raw => message(raw, game.id)).filter(Boolean);
  const frames = all.filter(m => m.kind === "frame");
  if (frames.length < TAIL + 5) throw new Error("a game watched is too short to stir: " + frames.length + " frames");
  const tail = frames.slice(-TAIL), limit = tail[0].k;
  const hellos = [all[0], ...game.hellos.map(raw => message(raw, game.id))]
    .filter(m => m && m.kind === "hello" && !m.ended && (m.k === null || m.k < limit));
  return { id: game.id, frames: frames.slice(0, -TAIL), tail, hellos, results: all.filter(m => m.kind === "results") };
}

// The streams the page is told, one per connection it makes: each but the last ends (the page
// reconnects), and a new game's hello sends the page to the next with the new game.
function ordersOf(seed, A, B) {
  const rnd = random(seed);
  const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
  const pick = list => list[int(0, list.length - 1)];
  const chance = p => rnd() < p;
  const insert = (list, m, from = 0) => list.splice(int(from, list.length), 0, m);
  // From a hello on: the frames after it, up to a point, some lost, some twice, some out of turn,
  // with other hellos of the game in between (newer ones skip ahead, older ones are overtaken).
  const streamOf = (G, hello = pick(G.hellos)) => {
    const after = G.frames.filter(f => hello.k === null || f.k > hello.k);
    const frames = [];
    for (const f of after.slice(0, chance(0.5) ? after.length : int(0, after.length))) {
      if (chance(0.1)) continue;
      frames.push(f);
      if (chance(0.05)) frames.push(f);
    }
    for (let i = 0; i + 1 < frames.length; ++i) if (chance(0.06)) [frames[i], frames[i + 1]] = [frames[i + 1], frames[i]];
    for (let i = int(0, 2); i > 0; --i) insert(frames, pick(G.hellos));
    if (G.results.length && chance(0.3)) insert(frames, G.results[0]);
    return [hello, ...frames];
  };
  const streams = [];
  const first = streamOf(A);
  // Frames before any hello, as if of a stream that began mid-way.
  if (chance(0.2)) for (let i = int(1, 3); i > 0; --i) first.unshift(pick(A.frames));
  streams.push({ told: first, ends: false });
  if (chance(0.3)) { streams[0].ends = true; streams.push({ told: streamOf(A), ends: false }); }
  let game = A;
  if (chance(0.3)) {
    // A new game's hello and frames in the middle of the last stream of this one, often from
    // the new game's start (the players it has then are not this game's).
    const last = streams.at(-1).told, at = int(1, last.length);
    last.splice(at, 0, ...streamOf(B, chance(0.5) ? B.hellos[0] : pick(B.hellos)));
    streams.push({ told: streamOf(B), ends: false });
    game = B;
  }
  return { streams, tail: game.tail, game: game.id };
}

// What the page should hold once told these streams: the frames of its game that are newer
// than all before them, from its first hello on; a new game's hello makes a new page, which
// hears only the next stream.
function expected(streams) {
  const fresh = () => ({ game: null, seed: undefined, newest: -1, frames: 0, over: false });
  let page = fresh();
  for (const { told } of streams) {
    for (const m of told) {
      if (m.kind === "hello" && page.game !== null && m.game !== page.game) { page = fresh(); break; }
      if (m.kind === "hello" && page.game === null) { page.game = m.game; page.seed = m.seed; }
      if (page.game === null) continue;
      if ((m.kind === "hello" || m.kind === "frame") && m.k !== null && m.k > page.newest) { page.newest = m.k; ++page.frames; }
      if (m.kind === "results" || m.ended) page.over = true;
    }
  }
  return page;
}

// ---- the server that tells them ----

// Each seed's page at an address of its own, /SEED/, whose stream is /SEED/live: several
// pages are told their orders at once.
const plans = new Map();  // seed -> { seed, streams, served, responses, extra, ready }
const server = http.createServer((req, res) => {
  const [, seed, route] = /^\/(\d+)\/(live)?$/.exec(req.url) || [];
  const plan = plans.get(Number(seed));
  if (plan && route === undefined) {
    // Asked again, for a new game, the page comes a while later, as from a busy arena: the page
    // it replaces lives on meanwhile, and must take nothing of the new game's stream.
    res.on("error", () => {});
    setTimeout(() => {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
      res.end(capture.page);
    }, plan.pages++ ? RELOAD_MS : 0);
    return;
  }
  if (!plan || plan.served >= plan.streams.length) {
    if (plan) ++plan.extra;
    res.writeHead(plan ? 503 : 404).end();
    return;
  }
  const current = plan, stream = current.streams[current.served++], last = current.served === current.streams.length;
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
  res.on("error", () => {});
  current.responses.push(res);
  // In bursts of a few messages, a moment apart, so that the page's drawing falls between them.
  (async () => {
    const rnd = random(current.seed * 7919 + current.served);
    for (let at = 0; at < stream.told.length && !res.destroyed;) {
      const burst = stream.told.slice(at, at + 1 + Math.floor(rnd() * 6));
      res.write(burst.map(m => m.raw).join(""));
      at += burst.length;
      await new Promise(resolve => setTimeout(resolve, Math.floor(rnd() * 8)));
    }
    if (stream.ends) res.end();
    if (last) current.ready(res);
  })();
});
await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
const origin = "http://127.0.0.1:" + server.address().port;

// ---- the run ----

let capture, browser, failure = null;
try {
  const saved = option("--capture");
  if (saved) {
    capture = JSON.parse(readFileSync(saved, "utf8"));
  } else {
    const [a, b] = await Promise.all([watchGame(41, "idle,drifter,chaser,zephy", 12), watchGame(42, "idle,drifter", 4)]);
    capture = { page: a.page, A: { told: a.told, hellos: a.hellos }, B: { told: b.told, hellos: b.hellos } };
  }
  F = placesOf(capture.page).frame;
  // Each game by the id its first hello gives it.
  for (const G of [capture.A, capture.B]) G.id = JSON.parse(/^data: (.*)$/m.exec(G.told[0])[1]).game;
  const A = sortGame(capture.A), B = sortGame(capture.B);
  if (A.id === B.id) throw new Error("two games watched have the same id " + A.id);

  browser = patient(await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 900, height: 650 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  }));

  // A tab for one seed after another, with the reading of its page's state and its controls.
  async function openTab() {
    const tab = await browser.newPage();
    tab.errors = [];
    tab.on("pageerror", e => tab.errors.push(String(e)));
    // The page as the checks see it, read in the page itself (one round trip each, which counts
    // on a busy machine).
    await tab.addInitScript(() => {
      const text = id => document.getElementById(id).textContent;
      window.pageState = () => ({
        game: viewer.gameId, frames: viewer.frames, step: viewer.gameStep, shown: viewer.step, index: viewer.index,
        following: viewer.following, over: viewer.over, playing: viewer.playing, play: text("play"),
        playOff: document.getElementById("play").disabled, badge: text("livebadge"),
        golive: !document.getElementById("golive").hidden, title: text("title"), message: text("message"), events: viewer.events });
      // A click on a control a person could click (shown and enabled), and the page after it.
      window.pressed = selector => {
        const control = document.querySelector(selector);
        const usable = !!control && !control.disabled && control.getClientRects().length > 0;
        if (usable) control.click();
        return { ...pageState(), usable };
      };
    });
    return tab;
  }

  // One seed's order told to the tab's page, at the seed's own address; what went wrong, if anything.
  async function tellOrder(seed, tab) {
    const order = ordersOf(seed, A, B), want = expected(order.streams);
    let ready;
    const streamed = new Promise(resolve => { ready = resolve; });
    const plan = { seed, streams: order.streams, served: 0, pages: 0, responses: [], extra: 0, ready };
    plans.set(seed, plan);
    const errors = tab.errors = [];
    const problems = [];
    const check = (ok, what) => { if (!ok) problems.push(what); };
    const waitFor = (predicate, arg) => tab.waitForFunction(predicate, arg, { timeout: WAIT_MS }).then(() => true, () => false);
    const state = () => tab.evaluate(() => pageState());
    const press = async selector => {
      const after = await tab.evaluate(s => pressed(s), selector);
      check(after.usable, selector + " cannot be clicked");
      return after;
    };
    try {
      await tab.goto(origin + "/" + seed + "/");
      let timer;
      const open = await Promise.race([streamed, new Promise(resolve => { timer = setTimeout(resolve, WAIT_MS, null); })]);
      clearTimeout(timer);
      check(open !== null, "the page did not come for every stream: it was sent " + plan.served + " of " + plan.streams.length);
      // Newer frames, one at a time: each told, and waited for until the page holds it.
      const tell = async m => {
        open.write(m.raw);
        return waitFor(s => viewer.gameStep === s, m.step);
      };
      const [t1, t2, t3, t4, t5] = order.tail;
      if (open) {
        await tell(t1);
        const present = await tell(t2) && await waitFor(() => viewer.following && viewer.index === viewer.frames - 1);
        const s = await state();
        check(present, "the page does not come to show the newest frame while following: " + JSON.stringify({ ...s, events: undefined }));
        check(s.game === want.game, "the page's game is " + s.game + ", not " + want.game);
        check(s.frames === want.frames + 2, "the page holds " + s.frames + " frames, not " + (want.frames + 2));
        check(s.over === want.over, "the page says the game is " + (s.over ? "" : "not ") + "over");
        check(s.title.includes("seed " + want.seed + " "), "the title does not name the game: " + s.title);
        check(s.message === "" && !s.playOff, "the page still waits: " + JSON.stringify([s.message, s.playOff]));
        const said = (Array.isArray(s.events) ? s.events : []).map(e => JSON.stringify([e.type, e.player, e.by, e.k]));
        check(Array.isArray(s.events), "the page does not list the events of its log");
        check(new Set(said).size === said.length, "an event is in the log twice: " + said.filter((e, i) => said.indexOf(e) !== i).join(" "));
        check(s.badge === (want.over ? "game over" : "● live") && !s.golive, "not marked live: " + JSON.stringify([s.badge, s.golive]));

        // -10 s: the page looks back and stays there while the game goes on.
        const back = await press("#back");
        check(!back.following && back.index < back.frames - 1 && back.golive && back.badge === (want.over ? "game over" : "behind live"),
          "-10 s does not leave the present: " + JSON.stringify({ ...back, events: undefined }));
        const heard3 = await tell(t3);
        const stayed = await state();
        check(heard3 && stayed.index === back.index && stayed.shown === back.shown && !stayed.following,
          "looking back, the page is moved by a new frame: " + JSON.stringify([back.index, stayed.index, heard3]));

        // Go live: back at the present, and following it.
        await press("#golive");
        const returned = await waitFor(() => viewer.following && viewer.index === viewer.frames - 1);
        const heard4 = returned && await tell(t4) && await waitFor(() => viewer.following && viewer.index === viewer.frames - 1);
        const live = await state();
        check(returned && heard4 && !live.golive && live.shown === t4.step,
          "go live does not return to the present and follow it: " + JSON.stringify({ ...live, events: undefined }));

        // Pause stops at the present, Play goes on from there (to the present, live; from the
        // start, once the game is over).
        if (!want.over) {
          const paused = await press("#play");
          check(live.play === "Pause" && !paused.following && paused.play === "Play" && paused.golive,
            "Pause does not stop at the present: " + JSON.stringify([live.play, { ...paused, events: undefined }]));
          const heard5 = await tell(t5);
          const still = await state();
          check(heard5 && still.index === paused.index && !still.following,
            "paused, the page is moved by a new frame: " + JSON.stringify([paused.index, still.index, heard5]));
          await press("#play");
          const resumed = await waitFor(() => viewer.following && viewer.index === viewer.frames - 1);
          const after = await state();
          check(resumed && after.play === "Pause" && after.shown === t5.step,
            "Play does not go on to the present: " + JSON.stringify({ ...after, events: undefined }));
        } else {
          // Play and Pause in one go, so that the playing cannot reach the end in between.
          const [played, stopped] = await tab.evaluate(() => {
            const button = document.getElementById("play");
            const now = () => ({ playing: viewer.playing, play: button.textContent, index: viewer.index });
            button.click();
            const played = now();
            button.click();
            return [played, now()];
          });
          const heard5 = await tell(t5);
          const still = await state();
          check(live.play === "Play" && played.playing && played.play === "Pause" && played.index === 0,
            "Play does not play the game again from its start: " + JSON.stringify([live.play, played]));
          check(!stopped.playing && stopped.play === "Play" && heard5 && still.index === stopped.index && !still.following,
            "Pause does not stop: " + JSON.stringify([stopped, still.index, heard5]));
          await press("#golive");
          check(await waitFor(() => viewer.following && viewer.index === viewer.frames - 1), "go live does not return after the end");
        }
      }
      check(plan.extra === 0, "the page connected " + plan.extra + " more times than it was sent streams");
      check(errors.length === 0, "page errors: " + errors.join("; "));
    } catch (error) {
      problems.push(String(error && error.stack || error));
    } finally {
      for (const res of plan.responses) res.destroy();
      plans.delete(seed);
    }
    return !problems.length ? null
      : { seed, problems, order: order.streams.map(s => s.told.map(m => m.kind[0] + (m.k ?? "") + (m.game === A.id ? "" : "'")).join(" ") + (s.ends ? " |" : "")) };
  }

  // A few pages at once, each seed in turn; none is begun after one fails, and the first
  // seed that failed is reported.
  const queue = [...seeds], failures = [];
  await Promise.all(Array.from({ length: Math.min(PAGES_AT_ONCE, seeds.length) }, async () => {
    const tab = await openTab();
    while (queue.length && !failures.length) {
      const failed = await tellOrder(queue.shift(), tab);
      if (failed) failures.push(failed);
    }
    await tab.close();
  }));
  failure = failures.sort((a, b) => a.seed - b.seed)[0] || null;
} finally {
  if (browser) await browser.close();
  server.close();
  server.closeAllConnections();
  for (const p of started) if (p.exitCode === null) p.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
if (failure) {
  const saved = path.join(os.tmpdir(), "live-orders-" + failure.seed + "-" + process.pid + ".json");
  writeFileSync(saved, JSON.stringify(capture));
  console.log("FAIL at seed " + failure.seed + ":\n" + failure.problems.join("\n") +
    "\nthe streams told (h hello, f frame, r results, with k; ' the other game; | the stream ends):\n" + failure.order.join("\n") +
    "\nto tell the same again: node " + process.argv[1] + " " + arenaPath + " --seed " + failure.seed + " --capture " + saved);
  process.exit(1);
}
console.log("ok: " + seeds.length + " orders of real messages (seeds " + seeds[0] + "-" + seeds.at(-1) +
  "): no page error, the frames it should hold, and -10 s, go live, Pause and Play after each");
