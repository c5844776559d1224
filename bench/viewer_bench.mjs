// How the viewer page copes with a big game: draw time per frame (the whole page update:
// world, chart cursor, scoreboard, log), and frames per second while playing at 1x and 64x,
// in headless Chromium, with every player's reasons drawn. Without a page, a made-up game
// of 2,000 frames with 22 storms and 180 rain clouds (about 200 clouds), each storm deciding
// every 0.8 s (a chase past three heavier clouds), is put into the page the arena writes. With --long,
// the made-up game is the longest the browser test opens: 2 storms and 2 rain clouds over
// 160,000 frames, which must open within 30 s on a quiet machine (the test itself only
// checks that it opens and works, however long a busy machine takes).
// With --open-only (for a page given), only the opening: time to the first drawing and the
// page's JavaScript heap then (bench/pages_bench.sh runs it on pages of real games).
// Usage (from tests/browser, where playwright-core is):
//   node ../../bench/viewer_bench.mjs ARENA_BINARY [--long]   (the arena writes the page)
//   node ../../bench/viewer_bench.mjs PAGE.html [--open-only]
import { mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { arenaPage, arrayOf } from "../tests/browser/arena_page.mjs";

const require = createRequire(path.resolve("package.json"));
const { chromium } = require("playwright-core");
const scratch = mkdtempSync(path.join(os.tmpdir(), "viewer-bench-"));
const given = process.argv[2] && process.argv[2].endsWith(".html") ? path.resolve(process.argv[2]) : null;
const arena = given ? null : arenaPage(process.argv[2], scratch);
const { cloud: C, wind: W, absorbed: R, frame: F } = arena ? arena.A : {};

const LONG_FRAMES = 160000, LONG_OPEN_GOAL_MS = 30000;

// Two storms circling and two rain clouds, a frame every 10 steps.
function longGame() {
  const players = [], frames = [];
  for (let k = 0; k < 2; ++k) players.push({ id: k, name: "player" + k, kind: "idle", zephy: k === 0, join: 0, leave: null, absorbed: null, absorbed_by: null, absorbed_at: null });
  for (let i = 0; i < LONG_FRAMES; ++i) {
    const clouds = [];
    for (let r = 0; r < 2; ++r) clouds.push(arrayOf(C, { id: 1000 + r, x: (r * 97 + i) % 1000, y: (r * 53) % 1000, mass: 2 + (r % 7) }));
    for (let k = 0; k < 2; ++k) {
      const a = Math.PI * k + i * 1e-4;
      clouds.push(arrayOf(C, { id: k, x: Math.round(500 + 300 * Math.cos(a)), y: Math.round(500 + 300 * Math.sin(a)), mass: 20 + k + (i % 50) / 10, owner: k }));
    }
    const winds = i % 25 === 0 ? [arrayOf(W, { player: 0, cloud: 0, x: 30, y: -20 })] : [];
    frames.push(arrayOf(F, { step: i * 10, time: Math.round(i * 20.025) / 100, clouds, winds, absorbed: [] }));
  }
  const events = players.map(p => ({ i: 0, t: 0, type: "join", player: p.id, by: -1, by_name: "", x: 0, y: 0, size: 20 }));
  return { seed: 9, width: 1000, height: 1000, step_seconds: 0.020025, players, frames, events, results: null, cut: null };
}

function madeUpPage() {
  const players = [], frames = [], events = [], decisions = [];
  for (let k = 0; k < 22; ++k) {
    players.push({ id: k, name: "player " + k, kind: "network", zephy: k === 0, join: 0, leave: null, absorbed: null, absorbed_by: null, absorbed_at: null });
    events.push({ i: 0, t: 0, type: "join", player: k, by: -1, by_name: "", x: 0, y: 0, size: 30 });
  }
  for (let i = 0; i < 2000; ++i) {
    const clouds = [];
    for (let r = 0; r < 180; ++r) clouds.push(arrayOf(C, { id: 100 + r, x: (r * 131 + i * 0.7) % 2000, y: (r * 277 + i * 0.3) % 2000, mass: 1 + (r % 9) }));
    for (let k = 0; k < 22; ++k) {
      const a = 2 * Math.PI * k / 22 + i / 500;
      clouds.push(arrayOf(C, { id: k, x: 1000 + 700 * Math.cos(a), y: 1000 + 700 * Math.sin(a), mass: 30 + k, owner: k }));
    }
    const winds = [arrayOf(W, { player: i % 22, cloud: i % 22, x: 40, y: -30 }), arrayOf(W, { player: (i + 7) % 22, cloud: (i + 7) % 22, x: -20, y: 10 })];
    const absorbed = i % 10 === 0 ? [arrayOf(R, { x: (i * 13) % 2000, y: (i * 7) % 2000, r: 2, owner: -1 })] : [];
    frames.push(arrayOf(F, { step: i * 5, time: Math.round(i * 5 * 2.0025) / 100, clouds, winds, absorbed }));
    if (i % 8 === 0) {
      for (let k = 0; k < 22; ++k) decisions.push({ i, player: k, kind: "chase", wind: [3, 4], target: 100 + (k * 7 + i) % 180, time: 2.5,
        aim: [(k * 90) % 2000, (k * 45) % 2000], refused: [[(k + 1) % 22, 3, 2], [(k + 2) % 22, 4, 1], [(k + 3) % 22, 5, 1]], refused_courses: 4 });
    }
    if (i % 40 === 0) events.push({ i, t: frames[i][F.time], type: "wind", player: i % 22, by: -1, by_name: "", x: 0, y: 0, size: 50 });
  }
  const data = { seed: 1, width: 2000, height: 2000, step_seconds: 0.020025, players, frames, events, decisions, results: null, cut: null };
  return pageOf("made-up", data);
}

const pageOf = (name, data) => arena.pageOf(path.join(scratch, name + ".html"), data);

const long = !given && process.argv[3] === "--long";
const page = given || (long ? pageOf("long", longGame()) : madeUpPage());
const browser = await chromium.launchPersistentContext(path.join(scratch, "profile"), {
  executablePath: "/usr/bin/chromium", headless: true, viewport: { width: 1440, height: 900 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--enable-precise-memory-info"],
});
const tab = await browser.newPage();
const started = Date.now();
await tab.goto("file://" + page, { timeout: 300000 });
await tab.waitForFunction(() => window.viewer !== undefined, null, { timeout: 300000 });
const loadMs = Date.now() - started;
if (given && process.argv[3] === "--open-only") {
  // The first drawing is done when the page's script has run (it draws frame 0 before it
  // ends); the heap is what the page keeps of the game once open, garbage collected.
  const opened = await tab.evaluate(async () => {
    await new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    if (window.gc) window.gc();
    // The page's own count: from the start of its loading to its first drawing of the game.
    return { firstDrawMs: window.viewer.openedMs, frames: window.viewer.replay.frames.length,
             heapMB: +(performance.memory.usedJSHeapSize / 1048576).toFixed(1) };
  });
  await browser.close();
  console.log(JSON.stringify({ page: path.basename(page), bytes: statSync(page).size, openedMs: loadMs, ...opened }));
  rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
if (long) {
  // Only the opening is measured here: the rest would step through 160,000 frames.
  await browser.close();
  console.log(JSON.stringify({ page: path.basename(page), bytes: statSync(page).size, frames: LONG_FRAMES, loadMs,
                               openGoalMs: LONG_OPEN_GOAL_MS, openGoalMet: loadMs < LONG_OPEN_GOAL_MS }));
  rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
// The most there is to draw: every player's reasons switched on.
await tab.evaluate(() => { for (const box of document.querySelectorAll("#why input")) if (!box.checked) box.click(); });
// Played for real, the gaps between painted frames tell whether a step of play ever
// misses the display's frame.
// "draw": the world canvas alone, drawn and rasterised (a one-pixel read makes the canvas
// finish its work inside the timing); "update": everything a step of play does, as play
// does it (world with lingering events, chart cursor, scoreboard, log).
const draw = await tab.evaluate(() => {
  const v = window.viewer, frames = v.replay.frames, n = frames.length, clouds = v.arrays.frame.clouds;
  const g = document.getElementById("world").getContext("2d");
  const stats = times => {
    times.sort((a, b) => a - b);
    return { median: +times[n >> 1].toFixed(3), p99: +times[Math.floor(n * 0.99)].toFixed(3), max: +times[n - 1].toFixed(3) };
  };
  const world = [], update = [];
  v.seek(0);
  for (let i = 0; i < n; ++i) { const t = performance.now(); v.advance(i); update.push(performance.now() - t); }
  for (let i = 0; i < n; ++i) { const t = performance.now(); v.parts.world(i); g.getImageData(0, 0, 1, 1); world.push(performance.now() - t); }
  let most = 0;
  for (const f of frames) if (f[clouds].length > most) most = f[clouds].length;
  return { frames: n, clouds: most, drawMs: stats(world), updateMs: stats(update) };
});
const fpsAt = speed => tab.evaluate(s => new Promise(resolve => {
  const v = window.viewer;
  v.seek(0);
  const select = document.getElementById("speed");
  select.value = String(s); select.dispatchEvent(new Event("change"));
  if (!v.playing) document.getElementById("play").click();
  let count = 0, previous = performance.now();
  const start = previous, gaps = [];
  const step = now => {
    ++count; gaps.push(now - previous); previous = now;
    if (now - start < 3000 && v.playing) requestAnimationFrame(step);
    else {
      if (v.playing) document.getElementById("play").click();
      gaps.sort((a, b) => a - b);
      resolve({ fps: Math.round(count / ((now - start) / 1000)), frameGapP99Ms: +gaps[Math.floor(gaps.length * 0.99)].toFixed(1) });
    }
  };
  requestAnimationFrame(step);
}), speed);
const fps1 = await fpsAt(1), fps64 = await fpsAt(64);
await browser.close();
console.log(JSON.stringify({ page: path.basename(page), bytes: statSync(page).size, loadMs, ...draw,
                             playback1x: fps1, playback64x: fps64 }));
rmSync(scratch, { recursive: true, force: true });
