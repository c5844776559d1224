// The viewer page against games made by hand, where the right answer is known in advance:
// the page the arena writes gets a crafted data object in place of its own, and is opened
// in headless Chromium.
// Usage: node viewer_crafted.test.mjs ARENA_BINARY [SCREENSHOT_DIR]
import { mkdtempSync, rmSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";
import { arenaPage, arrayOf } from "./arena_page.mjs";

const shots = process.argv[3] || process.env.VIEWER_SHOTS || "";
const work = mkdtempSync(path.join(os.tmpdir(), "viewer-crafted-"));
const arena = arenaPage(process.argv[2], work);
const { cloud: C, wind: W, absorbed: R, frame: F } = arena.A;
const failures = [];
let checks = 0;
const check = (ok, message) => { ++checks; if (!ok) failures.push(message); };
const HOSTILE = "<img/src=x>";

const pageOf = (name, data) => arena.pageOf(path.join(work, name + ".html"), data);

// A 2,000-unit world, a frame every 10 steps (0.2 s), 100 frames. zephy (built in) and
// alpha fight; alpha absorbs bravo at 6.0 s, zephy absorbs the hostile-named player at
// 12.0 s, alpha absorbs the late joiner (who came at 9.6 s) at 16.0 s; tiny survives at
// a mass of 0.002.
function story() {
  const cast = [
    { id: 0, name: "zephy", kind: "zephy", zephy: true, x: 600, y: 1000 },
    { id: 1, name: "alpha", kind: "chaser", x: 1400, y: 1000 },
    { id: 2, name: "bravo", kind: "drifter", x: 1000, y: 1500 },
    { id: 3, name: "tiny", kind: "idle", x: 300, y: 300 },
    { id: 4, name: "late", kind: "network", x: 1700, y: 400 },
    { id: 5, name: HOSTILE, kind: "network", x: 1000, y: 500 },
  ];
  const join = [0, 0, 0, 0, 48, 0], absorbed = [null, null, 30, null, 80, 60], by = [null, null, 1, null, 1, 0];
  const mass = (p, i) => p === 0 ? (i < 60 ? 50 : 70) : p === 1 ? (i < 30 ? 60 : i < 80 ? 90 : 100)
    : p === 2 ? 30 : p === 3 ? 0.002 : p === 4 ? 10 : 20;
  const frames = [];
  for (let i = 0; i < 100; ++i) {
    const clouds = [];
    for (let r = 0; r < 20; ++r) clouds.push(arrayOf(C, { id: r + 1, kind: "R", owner: -1, x: 100 + (r % 5) * 420, y: 150 + Math.floor(r / 5) * 480 + i, mass: 4 }));
    cast.forEach((p, k) => {
      if (i < join[k] || (absorbed[k] !== null && i >= absorbed[k])) return;
      clouds.push(arrayOf(C, { id: 100 + k, kind: "T", x: p.x + i * 2, y: p.y, mass: mass(k, i), owner: p.id }));
    });
    const winds = i === 10 || i === 20 ? [arrayOf(W, { player: 0, cloud: 100, x: 40, y: 30 })] : [];
    const rings = absorbed.flatMap((a, k) => a === i ? [arrayOf(R, { x: cast[k].x + 2 * i, y: cast[k].y, r: Math.sqrt(mass(k, i - 1)), owner: k })] : []);
    frames.push(arrayOf(F, { step: i * 10, time: +(i * 0.2).toFixed(2), clouds, winds, absorbed: rings }));
  }
  const events = [];
  cast.forEach((p, k) => events.push({ i: join[k], t: join[k] * 0.2, type: "join", player: p.id, by: -1, by_name: "", x: p.x, y: p.y, size: mass(k, join[k]) }));
  for (const i of [10, 20]) events.push({ i, t: i * 0.2, type: "wind", player: 0, by: -1, by_name: "", x: 600 + 2 * i, y: 1000, size: 50 });
  cast.forEach((p, k) => {
    if (absorbed[k] !== null) events.push({ i: absorbed[k], t: absorbed[k] * 0.2, type: "absorb", player: p.id, by: by[k], by_name: cast[by[k]].name, x: p.x, y: p.y, size: mass(k, 0) });
  });
  events.sort((a, b) => a.i - b.i);
  const players = cast.map(({ id, name, kind, zephy }, k) => ({
    id, name, kind, zephy: zephy === true, join: join[k], leave: null, absorbed: absorbed[k],
    absorbed_by: by[k] === null ? null : cast[by[k]].name, absorbed_at: absorbed[k] === null ? null : absorbed[k] * 0.2 }));
  const fate = (k, place, final) => Object.assign({ id: k, place, name: cast[k].name, kind: cast[k].kind, start_mass: mass(k, join[k]), final_mass: final, survived: absorbed[k] === null },
    absorbed[k] === null ? {} : { absorbed_at: absorbed[k] * 0.2, absorbed_by: cast[by[k]].name });
  const results = { seed: 5, frames: 990, time: 19.8, total_mass: 280.002,
    players: [fate(1, 1, 100), fate(0, 2, 70), fate(3, 3, 0.002), fate(4, 4, 0), fate(5, 5, 0), fate(2, 6, 0)] };
  // zephy chases rain cloud 8 at frame 20 past alpha's storm, and evades alpha at 40;
  // alpha chases bravo at 20, and at 40 evades zephy with no contact time in the replay;
  // the late network player's wind was not zephy's steering's.
  const decisions = [
    { i: 20, player: 0, kind: "chase", wind: [12.5, -3], target: 8, time: 1.5, aim: [960, 640], refused: [[101, 3.25, 4]], refused_courses: 4 },
    { i: 20, player: 1, kind: "chase", target: 102, time: 9.1, aim: [1040, 1500] },
    { i: 40, player: 0, kind: "evade", wind: [5, -3], threat: 101, time: 2, check: "match" },
    { i: 40, player: 1, kind: "evade", wind: [-4, 2], threat: 100 },
    { i: 60, player: 4, kind: "wait", wind: [3, 4], arrived: [1, 2], check: "mismatch" },
    { i: 61, player: 4, kind: "drift", wind: [1.04, -0.04] },
    // The hostile-named network bot says and draws what it thinks, markup and all.
    { i: 50, player: 5, kind: "note", note: "after #7 <b>now</b> & " + HOSTILE,
      shapes: [["line", "red", 1100, 500, 1300, 700], ["circle", "blue", 1100, 500, 40], ["cross", null, 1300, 700]] },
  ];
  return { seed: 5, width: 2000, height: 2000, step_seconds: 0.02, players, frames, events, decisions, results, cut: null };
}

// n players in a ring, each with a storm the whole game; optional rain.
function crowd(count, frameCount, rain = 0) {
  const players = [], frames = [];
  for (let k = 0; k < count; ++k) players.push({ id: k, name: "player" + k, kind: "idle", zephy: k === 0, join: 0, leave: null, absorbed: null, absorbed_by: null, absorbed_at: null });
  for (let i = 0; i < frameCount; ++i) {
    const clouds = [];
    for (let r = 0; r < rain; ++r) clouds.push(arrayOf(C, { id: 1000 + r, kind: "R", owner: -1, x: (r * 97 + i) % 1000, y: (r * 53) % 1000, mass: 2 + (r % 7) }));
    for (let k = 0; k < count; ++k) {
      const a = 2 * Math.PI * k / count + i * 1e-4;
      clouds.push(arrayOf(C, { id: k, kind: "T", x: Math.round(500 + 300 * Math.cos(a)), y: Math.round(500 + 300 * Math.sin(a)), mass: 20 + k + (i % 50) / 10, owner: k }));
    }
    const winds = i % 25 === 0 && count ? [arrayOf(W, { player: 0, cloud: 0, x: 30, y: -20 })] : [];
    frames.push(arrayOf(F, { step: i * 10, time: Math.round(i * 20.025) / 100, clouds, winds, absorbed: [] }));
  }
  const events = players.map(p => ({ i: 0, t: 0, type: "join", player: p.id, by: -1, by_name: "", x: 0, y: 0, size: 20 }));
  return { seed: 9, width: 1000, height: 1000, step_seconds: 0.020025, players, frames, events, results: null, cut: null };
}

// Three players for 100 frames; "gone" leaves at frame 20 and its storm (mass 9.875) drifts
// on, nobody's, heavier than "light" (5) and lighter than "heavy" (30) to the end.
function leaver() {
  const cast = [["heavy", 30], ["gone", 9.875], ["light", 5]];
  const players = cast.map(([name], id) => ({ id, name, kind: id === 1 ? "network" : "idle", zephy: false, join: 0, leave: id === 1 ? 20 : null,
    absorbed: null, absorbed_by: null, absorbed_at: null, cloud: 100 + id }));
  const frames = [];
  for (let i = 0; i < 100; ++i) {
    const clouds = cast.map(([, mass], id) => arrayOf(C, { id: 100 + id, kind: "T", x: 200 + 300 * id, y: 500, mass, owner: id === 1 && i >= 20 ? -1 : id }));
    frames.push(arrayOf(F, { step: i * 10, time: +(i * 0.2).toFixed(2), clouds, winds: [], absorbed: [] }));
  }
  const events = players.map(p => ({ i: 0, t: 0, type: "join", player: p.id, x: 0, y: 0 }));
  events.push({ i: 20, t: 4, type: "leave", player: 1, x: 500, y: 500 });
  const results = { seed: 2, frames: 990, time: 19.8, total_mass: 44.875, players: [
    { place: 1, id: 0, name: "heavy", kind: "idle", start_mass: 30, final_mass: 30, survived: true },
    { place: 2, id: 1, name: "gone", kind: "network", start_mass: 9.875, final_mass: 9.875, survived: true },
    { place: 3, id: 2, name: "light", kind: "idle", start_mass: 5, final_mass: 5, survived: true }] };
  return { seed: 2, width: 1000, height: 1000, step_seconds: 0.02, players, frames, events, results, cut: null };
}

// "keeper" absorbs the others at moments that a rounding to the hundredth tells apart from
// the same moment to the thousandth (as the results write a time in play): [the exact time,
// how the page must show it wherever it shows it].
const MOMENTS = [[4.004999, "4.01 s"], [20.325375, "20.33 s"]];
function moments() {
  const names = ["keeper", ...MOMENTS.map((_, k) => "victim" + k)];
  const at = MOMENTS.map(([t]) => Math.ceil(t / 0.2));  // the frame after the moment
  const players = names.map((name, id) => ({ id, name, kind: "idle", zephy: false, join: 0, leave: null,
    absorbed: id ? at[id - 1] : null, absorbed_by: id ? "keeper" : null, absorbed_at: id ? MOMENTS[id - 1][0] : null }));
  const frames = [];
  for (let i = 0; i < 120; ++i) {
    const clouds = players.filter(p => p.absorbed === null || i < p.absorbed).map(p => arrayOf(C, { id: p.id + 1, kind: "T", x: 200 + 300 * p.id, y: 500, mass: 10, owner: p.id }));
    frames.push(arrayOf(F, { step: i * 10, time: +(i * 0.2).toFixed(2), clouds, winds: [], absorbed: [] }));
  }
  const events = players.map(p => ({ i: 0, t: 0, type: "join", player: p.id, x: 0, y: 0 }))
    .concat(players.slice(1).map(p => ({ i: p.absorbed, t: p.absorbed_at, type: "absorb", player: p.id, by: 0, by_name: "keeper", x: 0, y: 0 })));
  const fate = (p, place) => Object.assign({ place, id: p.id, name: p.name, kind: p.kind, start_mass: 10, final_mass: p.id ? 0 : 30, survived: !p.id,
    // The results' time in play, to the thousandth, as the arena writes it.
    stats: { time_alive: p.id ? Math.round(p.absorbed_at * 1000) / 1000 : 23.8 } }, p.id ? { absorbed_at: p.absorbed_at, absorbed_by: "keeper" } : {});
  const results = { seed: 4, frames: 1190, time: 23.8, total_mass: 30, players: [fate(players[0], 1), fate(players[2], 2), fate(players[1], 3)] };
  return { seed: 4, width: 1000, height: 1000, step_seconds: 0.02, players, frames, events, results, cut: null };
}

// Long names, masses past a thousand, long fates: nothing of them may be cut at any size.
function longFacts() {
  const names = ["pilot-with-a-rather-long-name", "chaser-of-every-rain-cloud", "zephy", "x".repeat(32)];
  const players = names.map((name, id) => ({ id, name, kind: id === 2 ? "zephy" : "network", zephy: id === 2, join: 0, leave: null,
    absorbed: id >= 2 ? 50 : null, absorbed_by: id >= 2 ? names[0] : null, absorbed_at: id >= 2 ? 46.86 + id : null }));
  const frames = [];
  for (let i = 0; i < 100; ++i) {
    const clouds = players.filter(p => p.absorbed === null || i < p.absorbed).map(p => arrayOf(C, { id: p.id + 1, kind: "T", x: 150 + 230 * p.id, y: 500, mass: 1545.25 + p.id, owner: p.id }));
    frames.push(arrayOf(F, { step: i * 10, time: +(i * 0.2).toFixed(2), clouds, winds: [], absorbed: [] }));
  }
  const events = players.map(p => ({ i: 0, t: 0, type: "join", player: p.id, x: 0, y: 0 }))
    .concat(players.filter(p => p.absorbed !== null).map(p => ({ i: 50, t: p.absorbed_at, type: "absorb", player: p.id, by: 0, by_name: names[0], x: 0, y: 0 })));
  const fate = (p, place) => Object.assign({ place, id: p.id, name: p.name, kind: p.kind, start_mass: 1545.25, final_mass: p.absorbed === null ? 3090.5 + p.id : 0, survived: p.absorbed === null,
    stats: { wind_spent: 1234.5, mass_gained: 1545.25, absorptions: 12, time_alive: 19.8 } }, p.absorbed === null ? {} : { absorbed_at: p.absorbed_at, absorbed_by: p.absorbed_by });
  const results = { seed: 3, frames: 990, time: 19.8, total_mass: 1, players: [fate(players[1], 1), fate(players[0], 2), fate(players[3], 3), fate(players[2], 4)] };
  return { seed: 3, width: 1000, height: 1000, step_seconds: 0.02, players, frames, events, results, cut: null };
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium", headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});

// Opens a page with the watchers every group needs: console errors, page errors and any
// request that leaves the file system are failures wherever they happen.
async function open(file, { width = 1440, height = 900, scale = 1, hash = "" } = {}) {
  const context = patient(await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale }));
  const tab = await context.newPage();
  const errors = [], requests = [];
  tab.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("request", r => { if (!r.url().startsWith("file:")) requests.push(r.url()); });
  await tab.goto("file://" + file + hash, { timeout: 150000 });
  // Generous: a busy machine may take a minute or more over the biggest pages. How fast a
  // page opens is bench/viewer_bench.mjs's to measure.
  await tab.waitForFunction(() => window.viewer !== undefined, null, { timeout: 150000 });
  const close = async label => {
    check(errors.length === 0, label + ": page errors: " + errors.join(" | "));
    check(requests.length === 0, label + ": network requests: " + requests.join(" "));
    await context.close();
  };
  return { tab, close };
}
const rowsOf = (tab, table = "#scoreboard") => tab.evaluate(sel => [...document.querySelectorAll(sel + " tbody tr")].map(tr => ({
  id: Number(tr.dataset.player), place: tr.querySelector(".place").textContent, name: tr.querySelector(".name").textContent,
  mass: tr.querySelector(".mass").textContent, fate: tr.querySelector(".fate").firstChild.textContent })), table);
// Until the page has drawn twice more: whatever its clock has made stale by now is gone from
// the canvas, however late a busy machine lets it draw.
const drawn = tab => tab.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
const shoot = async (tab, name) => { if (shots) { mkdirSync(shots, { recursive: true }); await tab.screenshot({ path: path.join(shots, name + ".png") }); } };

try {
  const storyPage = pageOf("story", story());

  // ---- fates at the first, a middle and the last frame ----
  {
    const { tab, close } = await open(storyPage);
    await tab.evaluate(() => window.viewer.seek(0));
    let rows = await rowsOf(tab);
    check(JSON.stringify(rows.map(r => r.id)) === "[1,0,2,5,3]", "first frame order (late joiner not yet there): " + JSON.stringify(rows));
    const tiny = rows.find(r => r.id === 3);
    check(tiny && tiny.mass === "0.002" && tiny.fate === "in the game", "survivor at 0.002 at the start: " + JSON.stringify(tiny));
    check(await tab.textContent("#clock") === "step 0 · 0.00 s", "clock at the start: " + await tab.textContent("#clock"));

    await tab.evaluate(() => window.viewer.seek(50));
    rows = await rowsOf(tab);
    check(JSON.stringify(rows.map(r => r.id)) === "[1,0,5,4,3,2]", "middle frame order: " + JSON.stringify(rows));
    const bravo = rows.find(r => r.id === 2);
    check(bravo && bravo.fate === "absorbed by alpha at 6.00 s" && bravo.place === "6", "bravo's fate at the middle: " + JSON.stringify(bravo));
    check(rows.find(r => r.id === 3)?.fate === "in the game", "tiny is in the game at the middle");
    check(await tab.textContent("#clock") === "step 500 · 10.00 s", "clock at the middle: " + await tab.textContent("#clock"));
    check(!(await tab.isVisible("#banner")), "the end banner shows before the end");

    await tab.evaluate(() => window.viewer.seek(79));
    rows = await rowsOf(tab);
    check(JSON.stringify(rows.map(r => r.id)) === "[1,0,4,3,5,2]", "before the third absorption, the absorbed latest first: " + JSON.stringify(rows));

    await tab.evaluate(() => window.viewer.seek(99));
    rows = await rowsOf(tab);
    const want = story().results.players;
    check(rows.length === want.length && want.every((r, k) => rows[k].id === r.id && rows[k].place === String(r.place) &&
      rows[k].name === r.name && rows[k].mass === (r.final_mass === 0.002 ? "0.002" : r.final_mass.toFixed(2)) &&
      rows[k].fate === (r.survived ? "survived" : `absorbed by ${r.absorbed_by} at ${r.absorbed_at.toFixed(2)} s`)),
      "last frame is not the results table: " + JSON.stringify(rows));
    check(await tab.isVisible("#banner"), "no banner at the end");
    check((await tab.textContent("#winner")).includes("Winner: alpha"), "banner winner: " + await tab.textContent("#winner"));
    check(JSON.stringify((await rowsOf(tab, "#final")).map(r => r.id)) === "[1,0,3,4,5,2]", "banner table order");

    const log = await tab.evaluate(() => [...document.querySelectorAll("#log button")].map(b => ({ i: Number(b.dataset.index), type: b.dataset.type, text: b.textContent })));
    const absorbs = log.filter(e => e.type === "absorb");
    check(JSON.stringify(absorbs.map(e => e.text)) === JSON.stringify(["6.00 s · alpha absorbed bravo", `12.00 s · zephy absorbed ${HOSTILE}`, "16.00 s · alpha absorbed late"]),
      "absorptions in the log: " + JSON.stringify(absorbs));
    check(log.some(e => e.type === "join" && e.text === "9.60 s · late joined"), "late join not logged");
    check(log.filter(e => e.type === "wind").length === 2, "large winds not logged");
    check(log.every((e, k) => k === 0 || log[k - 1].i <= e.i), "log not in time order");
    check(await tab.evaluate(() => document.querySelectorAll("img").length) === 0, "a name became an element");
    await close("fates");
  }

  // ---- events: log entries, slider markers and the chart seek; rings linger after skips ----
  {
    const { tab, close } = await open(storyPage);
    await tab.click("#log button[data-type=absorb] >> nth=1");
    check(await tab.evaluate(() => window.viewer.index) === 60, "log entry did not seek to frame index 60");
    await tab.click("#marks button.absorb >> nth=2");
    check(await tab.evaluate(() => window.viewer.index) === 80, "slider marker did not seek to frame index 80");
    check(await tab.evaluate(() => document.querySelector("#log button.current")?.dataset.index) === "80", "log does not mark the current event");
    const box = await tab.locator("#chart").boundingBox();
    const markX = await tab.evaluate(() => {
      const c = document.getElementById("chart"), w = c.clientWidth, v = window.viewer, F = v.arrays.frame;
      return 34 + (w - 34 - 4) * (v.replay.frames[30][F.time] / v.replay.frames[99][F.time]);
    });
    await tab.mouse.click(box.x + markX + 1, box.y + 5);
    check(await tab.evaluate(() => window.viewer.index) === 30, "chart marker did not seek to frame index 30");
    await tab.mouse.click(box.x + 34 + (box.width - 38) / 2, box.y + box.height / 2);
    const mid = await tab.evaluate(() => window.viewer.index);
    check(Math.abs(mid - 49.5) <= 2, "a click mid-chart went to frame index " + mid);

    // Ring pixels: none at frame 35 after a jump, some once play passes over frame 30. The
    // ring fades within its second of wall time, which a busy machine spends between two
    // calls: the jump and the count are one task of the page (`from`, `to`: seek, advance).
    const ringPixels = (steps = null) => tab.evaluate(steps => {
      const v = window.viewer, c = document.getElementById("world"), g = c.getContext("2d"), d = v.dpr;
      if (steps) { v.seek(steps.from); v.advance(steps.to); }
      const ring = v.replay.frames[30][v.arrays.frame.absorbed][0], R = v.arrays.absorbed;
      const [x, y] = v.toCanvas(ring[R.x], ring[R.y]);
      const data = g.getImageData(Math.round((x - 40) * d), Math.round((y - 40) * d), Math.round(80 * d), Math.round(80 * d)).data;
      let count = 0;
      for (let k = 0; k < data.length; k += 4) if (Math.abs(data[k] - 245) < 20 && Math.abs(data[k + 1] - 166) < 30 && data[k + 2] < 90) ++count;
      return count;
    }, steps);
    await tab.evaluate(() => window.viewer.seek(35));
    const before = await ringPixels();
    const during = await ringPixels({ from: 20, to: 35 });  // one jump of playback, as at 64x
    check(before === 0 && during > 20, `ring of a skipped frame: ${before} orange pixels before, ${during} after`);
    await tab.waitForTimeout(1300);
    await drawn(tab);
    check(await ringPixels() === 0, "the ring outlived its second");

    // Playback at 64x really skips frames and still reaches the end.
    await tab.evaluate(() => window.viewer.seek(0));
    await tab.selectOption("#speed", "64");
    await tab.click("#play");
    await tab.waitForFunction(() => window.viewer.index === 99 && !window.viewer.playing, null, { timeout: 60000 });
    check(await tab.isVisible("#banner"), "no banner after playing to the end");
    await close("events");
  }

  // ---- camera, hover, follow and the address ----
  {
    const { tab, close } = await open(storyPage);
    await tab.evaluate(() => window.viewer.seek(10));
    // A storm of mass 50 in a 2,000-unit world is still a disc of a few pixels.
    const disc = await tab.evaluate(() => {
      const v = window.viewer, g = document.getElementById("world").getContext("2d"), d = v.dpr;
      const C = v.arrays.cloud, c = v.replay.frames[10][v.arrays.frame.clouds].find(c => c[C.owner] === 0), [x, y] = v.toCanvas(c[C.x], c[C.y]);
      return [[0, 0], [2.5, 0], [-2.5, 0], [0, 2.5], [0, -2.5]].map(([dx, dy]) => [...g.getImageData(Math.round((x + dx) * d), Math.round((y + dy) * d), 1, 1).data].slice(0, 3));
    });
    check(disc.every(([r, g, b]) => Math.abs(r - 0xd6) < 30 && Math.abs(g - 0x27) < 30 && Math.abs(b - 0x28) < 30), "zephy's storm is not a visible disc: " + JSON.stringify(disc));

    const zoom0 = await tab.evaluate(() => window.viewer.cam.zoom);
    await tab.click("#zoomin");
    check(await tab.evaluate(() => window.viewer.cam.zoom) > zoom0, "+ did not zoom in");
    const wbox = await tab.locator("#world").boundingBox();
    await tab.mouse.move(wbox.x + wbox.width / 2, wbox.y + wbox.height / 2);
    const z1 = await tab.evaluate(() => window.viewer.cam.zoom);
    await tab.mouse.wheel(0, -300);
    await tab.waitForFunction(z => window.viewer.cam.zoom > z, z1, { timeout: 30000 }).catch(() => check(false, "the wheel did not zoom"));
    const camX = await tab.evaluate(() => window.viewer.cam.x);
    await tab.mouse.down(); await tab.mouse.move(wbox.x + wbox.width / 2 + 120, wbox.y + wbox.height / 2 + 10, { steps: 5 }); await tab.mouse.up();
    check(await tab.evaluate(x => window.viewer.cam.x < x, camX), "dragging right did not pan");
    await tab.click("#reset");
    check(await tab.evaluate(() => window.viewer.cam.zoom === 1 && window.viewer.cam.x === 1000), "reset did not show the whole world");

    // Hover alpha's storm: owner, mass and velocity.
    const at = await tab.evaluate(() => { const v = window.viewer, C = v.arrays.cloud, c = v.replay.frames[10][v.arrays.frame.clouds].find(c => c[C.owner] === 1); return v.toCanvas(c[C.x], c[C.y]); });
    await tab.mouse.move(wbox.x + at[0], wbox.y + at[1]);
    await tab.waitForSelector("#tip:not([hidden])", { timeout: 30000 }).catch(() => {});
    const tip = await tab.textContent("#tip");
    check(tip.includes("thunderstorm of alpha · cloud #101") && tip.includes("mass 60.00") && tip.includes("velocity 10.0"), "hover tip: " + tip);
    await shoot(tab, "story-hover-1440x900");

    // Follow alpha from its row; the address holds the moment.
    await tab.click("#scoreboard tbody tr[data-player='1']");
    check(await tab.evaluate(() => window.viewer.follow) === 1, "clicking a row did not follow");
    await tab.evaluate(() => window.viewer.seek(40));
    const centred = await tab.evaluate(() => { const v = window.viewer, C = v.arrays.cloud, c = v.replay.frames[40][v.arrays.frame.clouds].find(c => c[C.owner] === 1), [x, y] = v.toCanvas(c[C.x], c[C.y]);
      const w = document.getElementById("world"); return Math.abs(x - w.clientWidth / 2) < 1 && Math.abs(y - w.clientHeight / 2) < 1; });
    check(centred, "the followed storm is not centred");
    await tab.keyboard.press("ArrowUp");
    // The address follows a moment after the change (a timer of its own), on a busy machine later.
    const address = "#step=400&speed=2&follow=1&why=0";
    await tab.waitForFunction(a => location.hash === a, address, { timeout: 30000 }).catch(() => {});
    check(await tab.evaluate(() => location.hash) === address, "address: " + await tab.evaluate(() => location.hash));
    await close("camera");

    // The same moment, opened from its address.
    const again = await open(storyPage, { hash: "#step=605&speed=8&follow=0&why=1,4" });
    const state = await again.tab.evaluate(() => ({ index: window.viewer.index, speed: window.viewer.speed, follow: window.viewer.follow, why: window.viewer.showWhy }));
    check(JSON.stringify(state) === '{"index":60,"speed":8,"follow":0,"why":[1,4]}', "state read from the address: " + JSON.stringify(state));
    await again.close("address");
  }

  // ---- reasons: lines to what a player chases, evades and gave up on; per-player switches ----
  {
    const { tab, close } = await open(storyPage);
    await tab.evaluate(() => window.viewer.seek(20));
    const at = (frame, id) => tab.evaluate(([frame, id]) => { const v = window.viewer, C = v.arrays.cloud, c = v.replay.frames[frame][v.arrays.frame.clouds].find(c => c[C.id] === id); return v.toCanvas(c[C.x], c[C.y]); }, [frame, id]);
    const near = (a, b) => Math.abs(a[0] - b[0]) < 0.5 && Math.abs(a[1] - b[1]) < 0.5;
    let lines = await tab.evaluate(() => window.viewer.overlay);
    check(JSON.stringify(await tab.evaluate(() => window.viewer.showWhy)) === "[0]", "zephy's reasons are not shown from the start");
    const zephyAt = await at(20, 100), rainAt = await at(20, 8), alphaAt = await at(20, 101);
    const target = lines.find(l => l.player === 0 && l.kind === "target");
    check(target && near(target.from, zephyAt) && near(target.to, rainAt), "no line from zephy to the rain cloud it chases: " + JSON.stringify(lines));
    const aim = lines.find(l => l.player === 0 && l.kind === "aim");
    check(aim && near(aim.to, await tab.evaluate(() => window.viewer.toCanvas(960, 640))), "no line to where zephy aims: " + JSON.stringify(aim));
    check(lines.some(l => l.player === 0 && l.kind === "refused" && near(l.to, alphaAt)), "no line to the heavier cloud behind the refused courses");
    check(!lines.some(l => l.player === 1), "alpha's reasons shown without being asked for");
    // The chase line is drawn in zephy's colour, a third of the way along.
    const pixel = await tab.evaluate(([a, b]) => {
      const g = document.getElementById("world").getContext("2d"), d = window.viewer.dpr;
      const x = a[0] + (b[0] - a[0]) / 3, y = a[1] + (b[1] - a[1]) / 3;
      return [...g.getImageData(Math.round(x * d), Math.round(y * d), 1, 1).data].slice(0, 3);
    }, [zephyAt, rainAt]);
    check(Math.abs(pixel[0] - 0xd6) < 40 && Math.abs(pixel[1] - 0x27) < 40 && Math.abs(pixel[2] - 0x28) < 40, "the chase line is not in zephy's colour: " + pixel);
    const said = () => tab.evaluate(() => Object.fromEntries([...document.querySelectorAll("#why .said")].map(s => [s.dataset.player, s.textContent])));
    let text = await said();
    check(text["0"] === "chases a rain cloud #8 (mass 4.00) with a wind of (12.5, -3.0), to meet it in 1.50 s; 4 courses given up: alpha's storm #101 (mass 60.00) in the way",
      "zephy's reasons in words: " + text["0"]);
    check(Object.keys(text).join() === "0,1,4,5", "players listed with reasons: " + Object.keys(text));

    // Switch zephy off and alpha on.
    await tab.uncheck("#why input[data-player='0']");
    await tab.check("#why input[data-player='1']");
    await tab.evaluate(() => window.viewer.seek(20));
    lines = await tab.evaluate(() => window.viewer.overlay);
    check(!lines.some(l => l.player === 0), "zephy's lines stay after switching them off");
    check(lines.some(l => l.player === 1 && l.kind === "target" && near(l.to, [0, 0]) === false), "alpha's chase line missing once switched on");
    await tab.check("#why input[data-player='0']");

    // A decision stands about a second; then nothing is claimed.
    await tab.evaluate(() => window.viewer.seek(27));
    check(!(await tab.evaluate(() => window.viewer.overlay)).some(l => l.player === 0), "a decision outlived its time");
    check((await said())["0"] === "no decision now", "stale reasons in words: " + (await said())["0"]);
    await tab.evaluate(() => window.viewer.seek(41));
    lines = await tab.evaluate(() => window.viewer.overlay);
    check(lines.some(l => l.player === 0 && l.kind === "threat" && near(l.to, [0, 0]) === false), "no line to the threat zephy evades");
    text = await said();
    check(text["0"].startsWith("turns aside from alpha's storm") && text["0"].includes("✓"), "evasion in words: " + text["0"]);
    check(text["1"] === "turns aside from zephy's storm #100 (mass 50.00) with a wind of (-4.0, 2.0)", "an evasion with no contact time in words: " + text["1"]);
    await tab.evaluate(() => window.viewer.seek(60));
    text = await said();
    check(text["4"].includes("not the wind zephy's steering chooses") && text["4"].includes("(1.0, 2.0)"), "a mismatch in words: " + text["4"]);
    // A bot's own note is text, never markup; its shapes are drawn where it put them.
    await tab.check("#why input[data-player='5']");
    await tab.evaluate(() => window.viewer.seek(50));
    text = await said();
    check(text["5"] === "says: after #7 <b>now</b> & " + HOSTILE + " (drew 3 shapes)", "a bot's note in words: " + text["5"]);
    check(await tab.evaluate(() => document.querySelectorAll("#why b, #why img").length) === 0, "a bot's note became markup");
    lines = (await tab.evaluate(() => window.viewer.overlay)).filter(l => l.player === 5 && l.kind === "drawn");
    const from = await tab.evaluate(() => window.viewer.toCanvas(1100, 500)), to = await tab.evaluate(() => window.viewer.toCanvas(1300, 700));
    check(lines.length === 4 && lines.some(l => near(l.from, from) && near(l.to, to)), "a bot's line, circle and cross: " + JSON.stringify(lines));
    const drawn = await tab.evaluate(([a, b]) => {
      const g = document.getElementById("world").getContext("2d"), d = window.viewer.dpr;
      const x = a[0] + (b[0] - a[0]) * 0.6, y = a[1] + (b[1] - a[1]) * 0.6;
      return [...g.getImageData(Math.round(x * d), Math.round(y * d), 1, 1).data].slice(0, 3);
    }, [from, to]);
    check(Math.abs(drawn[0] - 0xd6) < 40 && Math.abs(drawn[1] - 0x27) < 40 && Math.abs(drawn[2] - 0x28) < 40, "a bot's red line is not drawn in red: " + drawn);
    await shoot(tab, "story-bot-note-1440x900");
    // Out of the game, a player decides nothing: its row says where it is, not that a decision is due.
    for (const [i, want] of [[85, { 4: "absorbed by alpha at 16.00 s", 5: "absorbed by zephy at 12.00 s" }], [30, { 4: "not in the game yet" }]]) {
      await tab.evaluate(k => window.viewer.seek(k), i);
      text = await said();
      for (const [id, words] of Object.entries(want)) check(text[id] === words, `frame ${i}: player ${id}'s reasons are "${text[id]}", not "${words}"`);
    }
    await tab.uncheck("#why input[data-player='5']");
    await tab.evaluate(() => window.viewer.seek(20));
    await shoot(tab, "story-reasons-1440x900");
    await close("reasons");
  }

  // ---- a trial: the reasons of the program it is about are drawn from the start, not zephy's ----
  {
    const trial = story();
    trial.players[5].contestant = true;
    const { tab, close } = await open(pageOf("trial", trial));
    await tab.evaluate(() => window.viewer.seek(50));
    const ticked = await tab.evaluate(() => [...document.querySelectorAll("#why input:checked")].map(b => Number(b.dataset.player)));
    check(JSON.stringify(await tab.evaluate(() => window.viewer.showWhy)) === "[5]" && JSON.stringify(ticked) === "[5]",
      "in a trial, the reasons shown from the start are not its program's: " + JSON.stringify(ticked));
    await shoot(tab, "trial-reasons-1280x720");
    await close("trial");
  }

  // ---- layout: Play on screen, no sideways scroll, sharp on HiDPI; screenshots ----
  const longPage = pageOf("long-facts", longFacts());
  for (const [width, height, scale] of [[1920, 1080, 1], [1280, 720, 1], [390, 844, 3]]) {
    const { tab, close } = await open(longPage, { width, height, scale });
    for (const i of [10, 60, 99]) {
      await tab.evaluate(k => window.viewer.seek(k), i);
      const cut = await tab.evaluate(() => [...document.querySelectorAll("td, #log button, #why li:not(.off) .said, #why label, #clock, #title, #notice, #following, #winner, #logfilter label")]
        .filter(el => el.offsetParent !== null && el.scrollWidth > el.clientWidth + 1).map(el => (el.id || el.className || el.tagName) + ": " + el.textContent));
      check(cut.length === 0, `${width}x${height}, frame ${i}: text cut: ${JSON.stringify(cut)}`);
    }
    const fates = await tab.evaluate(() => [...document.querySelectorAll("#scoreboard .fate")].map(td => td.firstChild.textContent));
    check(fates.includes("absorbed by pilot-with-a-rather-long-name at 48.86 s"), `${width}x${height}: the long fate: ` + JSON.stringify(fates));
    check(await tab.evaluate(() => [...document.querySelectorAll("#scoreboard .mass")].some(td => td.textContent === "3091.50")), "a mass past a thousand is not shown whole");
    await shoot(tab, `long-end-${width}x${height}`);
    await close(`long facts ${width}x${height}`);
  }
  for (const [width, height, scale] of [[1440, 900, 1], [1280, 720, 1], [390, 844, 3]]) {
    const { tab, close } = await open(storyPage, { width, height, scale });
    await tab.evaluate(() => window.viewer.seek(60));
    await tab.waitForTimeout(100);
    const play = await tab.locator("#play").boundingBox();
    check(play && play.x >= 0 && play.y >= 0 && play.x + play.width <= width && play.y + play.height <= height, `${width}x${height}: Play outside the viewport: ${JSON.stringify(play)}`);
    const scroll = await tab.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    check(scroll[0] <= scroll[1], `${width}x${height}: horizontal scroll ${scroll}`);
    const sharp = await tab.evaluate(() => { const w = document.getElementById("world"); return [w.width, Math.round(w.clientWidth * devicePixelRatio)]; });
    check(Math.abs(sharp[0] - sharp[1]) <= 1, `${width}x${height}@${scale}: canvas ${sharp[0]} pixels for ${sharp[1]} device pixels`);
    await shoot(tab, `story-${width}x${height}`);
    await tab.evaluate(() => window.viewer.seek(99));
    await shoot(tab, `story-end-${width}x${height}`);
    await close(`layout ${width}x${height}`);
  }

  // ---- times: one moment reads alike in the log, the fates, the final table and the time in play ----
  {
    const { tab, close } = await open(pageOf("moments", moments()));
    const shown = async table => Object.fromEntries(await tab.evaluate(sel => [...document.querySelectorAll(sel + " tbody tr")].map(tr =>
      [tr.dataset.player, [tr.querySelector(".fate").firstChild.textContent, tr.querySelector(".fate .stats")?.textContent ?? null]]), table));
    await tab.evaluate(() => window.viewer.seek(110));
    const before = await shown("#scoreboard");
    await tab.evaluate(() => window.viewer.seek(119));
    const end = await shown("#scoreboard"), banner = await shown("#final");
    const log = await tab.evaluate(() => [...document.querySelectorAll("#log button[data-type=absorb]")].map(b => b.textContent));
    MOMENTS.forEach(([t, text], k) => {
      const id = String(k + 1), fate = "absorbed by keeper at " + text;
      const said = { before: before[id][0], end: end[id][0], banner: banner[id][0], played: end[id][1], log: log[k] };
      check(said.before === fate && said.end === fate && said.banner === fate && said.played === text && said.log === text + " · keeper absorbed victim" + k,
        `the moment ${t} is not shown alike everywhere as ${text}: ` + JSON.stringify(said));
    });
    await close("moments");
  }

  // ---- a player that left: its storm's mass and "left" from the leave on, its place never jumps ----
  {
    const { tab, close } = await open(pageOf("leaver", leaver()));
    const want = leaver().results.players.map(r => r.id);
    for (const i of [19, 20, 60, 98, 99]) {
      await tab.evaluate(k => window.viewer.seek(k), i);
      const rows = await rowsOf(tab), gone = rows.find(r => r.id === 1);
      check(JSON.stringify(rows.map(r => r.id)) === JSON.stringify(want), `frame ${i}: places ${JSON.stringify(rows)} are not the results'`);
      check(gone && gone.mass === "9.88", `frame ${i}: the leaver shows mass ${gone && gone.mass}, its storm has 9.875`);
      const fate = i < 20 ? "in the game" : i < 99 ? "left (its storm drifts on)" : "survived (left the game)";
      check(gone && gone.fate === fate, `frame ${i}: the leaver's fate is "${gone && gone.fate}", not "${fate}"`);
    }
    const log = await tab.evaluate(() => [...document.querySelectorAll("#log button")].map(b => b.textContent));
    check(log.includes("4.00 s · gone left the game (its storm drifts on)"), "the leave in the log: " + JSON.stringify(log));
    await close("leaver");
  }

  // ---- the log: filtered by player and kind; marks that would overlap merge, and open a list ----
  {
    const busy = story();
    // A join, an absorption and two winds within two frames of each other, at 70-72.
    busy.events.push({ i: 70, t: 14, type: "wind", player: 1, by: -1, x: 0, y: 0, size: 40 }, { i: 71, t: 14.2, type: "wind", player: 0, by: -1, x: 0, y: 0, size: 30 });
    busy.events.push({ i: 71, t: 14.2, type: "join", player: 3, x: 0, y: 0 }, { i: 72, t: 14.4, type: "absorb", player: 2, by: 1, by_name: "alpha", x: 0, y: 0 });
    busy.events.sort((a, b) => a.i - b.i);
    const { tab, close } = await open(pageOf("busy", busy), { width: 1280, height: 720 });
    const logged = () => tab.evaluate(() => window.viewer.logged);
    check((await logged()).length === busy.events.length, "everything logged at first");
    await tab.selectOption("#logplayer", "1");
    const alpha = await logged();
    check(alpha.length > 0 && alpha.every(e => e.player === 1 || busy.events.some(b => b.i === e.i && b.by === 1)), "filtered to alpha: " + JSON.stringify(alpha));
    check(await tab.evaluate(() => document.querySelectorAll("#log button").length) === alpha.length, "the log shows other players' events");
    await tab.selectOption("#logplayer", "");
    await tab.uncheck("#logfilter input[data-kind=wind]");
    const noWinds = await logged();
    check(noWinds.length === busy.events.filter(e => e.type !== "wind").length && noWinds.every(e => e.type !== "wind"), "winds unticked: " + JSON.stringify(noWinds));
    check(await tab.evaluate(() => document.querySelectorAll("#marks button.wind").length) === 0, "wind marks stay on the slider when winds are unticked");
    await tab.check("#logfilter input[data-kind=wind]");
    // The merged mark at 71-72: on top of the winds there, it opens a list whose absorption seeks.
    const group = tab.locator("#marks button.group:not(.wind)").filter({ hasText: "2" });
    check(await group.count() === 1, "the join and the absorption at 71-72 are not one mark: " + await tab.evaluate(() => [...document.querySelectorAll("#marks button")].map(b => b.className + ":" + b.textContent).join(" ")));
    const box = await group.boundingBox();
    const onTop = await tab.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [box.x + box.width / 2, box.y + box.height / 2]);
    check(/group/.test(onTop) && !/wind/.test(onTop), "a wind's mark lies over the merged mark: " + onTop);
    await group.click();
    check(await tab.isVisible("#marklist"), "the merged mark opens no list");
    await tab.click("#marklist button[data-type=absorb]");
    check(await tab.evaluate(() => window.viewer.index) === 72 && !(await tab.isVisible("#marklist")), "the list's absorption did not seek to frame 72");
    // Every mark is at most one per MARK width: none overlaps another of its lane.
    const lanes = await tab.evaluate(() => [...document.querySelectorAll("#marks button")].map(b => ({ wind: b.classList.contains("wind"), r: b.getBoundingClientRect() })));
    for (const wind of [true, false]) {
      const rs = lanes.filter(l => l.wind === wind).map(l => l.r).sort((a, b) => a.x - b.x);
      check(rs.every((r, k) => k === 0 || rs[k - 1].x + rs[k - 1].width <= r.x + 0.5), (wind ? "wind" : "event") + " marks overlap");
    }
    await close("log");
  }

  // ---- controls: keys go to a focused control, the clock keeps its width, the legend's zephy, a failed script ----
  {
    const { tab, close } = await open(storyPage);
    await tab.evaluate(() => window.viewer.seek(0));
    const narrow = await tab.evaluate(() => document.getElementById("clock").getBoundingClientRect().width);
    await tab.evaluate(() => window.viewer.seek(99));
    const wide = await tab.evaluate(() => document.getElementById("clock").getBoundingClientRect().width);
    check(narrow === wide, `the clock is ${narrow}px at the start and ${wide}px at the end`);
    await tab.focus("#why input[data-player='1']");
    await tab.keyboard.press(" ");
    check(await tab.isChecked("#why input[data-player='1']") && !(await tab.evaluate(() => window.viewer.playing)), "space on a box played instead of ticking it");
    await tab.focus("#log button >> nth=0");
    await tab.keyboard.press(" ");
    check(await tab.evaluate(() => window.viewer.index) === 0 && !(await tab.evaluate(() => window.viewer.playing)), "space on a log entry played instead of pressing it");
    const fill = await tab.evaluate(() => document.getElementById("legendzephy").getAttribute("fill"));
    check(fill === await tab.evaluate(() => window.viewer.palette[0]), "the legend's zephy is " + fill);
    await tab.evaluate(() => window.viewer.seek(61));
    const said = await tab.textContent("#why .said[data-player='4']");
    check(!said.includes("-0.0"), "a wind printed with -0.0: " + said);
    // Trails: alpha's storm moved 2 units a frame along y = 1000; with trails on, the way it
    // came is drawn in its colour, and nothing is there without them.
    await tab.evaluate(() => window.viewer.seek(60));
    const behind = () => tab.evaluate(() => {
      const v = window.viewer, [x, y] = v.toCanvas(1400 + 2 * 40, 1000), d = v.dpr;
      const [r, g, b] = document.getElementById("world").getContext("2d").getImageData(Math.round(x * d), Math.round(y * d), 1, 1).data;
      return b > r + 40;  // alpha's blue, over the pale world
    });
    const without = await behind();
    await tab.keyboard.press("t");
    await drawn(tab);
    check(!without && await behind(), "no trail where alpha's storm came from (trails " + (await tab.isChecked("#trails")) + ")");
    // The scale bar names a round length, and a shorter one once zoomed in.
    const scaleText = () => tab.textContent("#scale");
    const far = (await scaleText()).replace(/,/g, "");
    await tab.click("#zoomin"); await tab.click("#zoomin");
    await drawn(tab);
    const near = (await scaleText()).replace(/,/g, "");
    check(/^(1|2|5)0* units$/.test(far) && parseInt(near) < parseInt(far), `scale bar: ${far}, then ${near}`);
    // Two fingers zoom about the point between them.
    const zoomBefore = await tab.evaluate(() => window.viewer.cam.zoom);
    await tab.evaluate(() => {
      const w = document.getElementById("world"), r = w.getBoundingClientRect(), cx = r.left + r.width / 2, cy = r.top + r.height / 2;
      const at = (type, id, x) => w.dispatchEvent(new PointerEvent(type, { pointerId: id, pointerType: "touch", clientX: x, clientY: cy, bubbles: true, isPrimary: id === 1 }));
      at("pointerdown", 1, cx - 20); at("pointerdown", 2, cx + 20);
      at("pointermove", 1, cx - 60); at("pointermove", 2, cx + 60);
      at("pointerup", 1, cx - 60); at("pointerup", 2, cx + 60);
    });
    const zoomAfter = await tab.evaluate(() => window.viewer.cam.zoom);
    check(zoomAfter > zoomBefore * 2, `a pinch did not zoom: ${zoomBefore} -> ${zoomAfter}`);
    // A clip of what is shown, recorded in the page and handed over as a WebM file.
    await tab.click("#reset");
    await tab.click("#clip");
    check(await tab.evaluate(() => window.viewer.recording), "recording did not start");
    await tab.click("#play");
    // The encoder hands over its first data in its own time (seconds on a loaded machine).
    await tab.waitForFunction(() => window.viewer.clipBytes > 0, null, { timeout: 120000 }).catch(() => {});
    const download = tab.waitForEvent("download", { timeout: 60000 });
    await tab.click("#clip");
    const clip = await download.catch(() => null);
    const clipPath = clip && await clip.path();
    const clipBytes = clipPath ? readFileSync(clipPath) : Buffer.alloc(0);
    check(clip && /^arena-seed-5-steps-\d+-\d+\.webm$/.test(clip.suggestedFilename()) && clipBytes.length > 1000 &&
      clipBytes.subarray(0, 4).equals(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])), "no WebM clip: " + (clip && clip.suggestedFilename()) + ", " + clipBytes.length + " bytes");
    await close("controls");

    const broken = readFileSync(storyPage, "utf8").replace('"use strict";', '"use strict"; const A = 1; const A = 2;');
    const brokenPage = path.join(work, "broken.html");
    writeFileSync(brokenPage, broken);
    const context = patient(await browser.newContext());
    const failed = await context.newPage();
    await failed.goto("file://" + brokenPage);
    await failed.waitForSelector("#failed:not([hidden])", { timeout: 30000 }).catch(() => {});
    const message = await failed.textContent("#failed");
    check(/could not show the game/.test(message) && /arena --view/.test(message), "a failed script leaves no message: " + message);
    await context.close();
  }

  // ---- robustness: 22 players, 160,000 frames, nobody, nothing, a cut replay ----
  {
    const { tab, close } = await open(pageOf("crowd", crowd(22, 300, 180)));
    await tab.evaluate(() => window.viewer.seek(150));
    const colours = await tab.evaluate(() => [...document.querySelectorAll("#scoreboard .swatch")].map(s => s.style.background));
    // How far apart the colours look is viewer_phone.test.mjs's to judge.
    check(colours.length === 22 && new Set(colours).size === 22, "22 players do not get 22 colours: " + colours.length + ", " + new Set(colours).size);
    await shoot(tab, "crowd-1440x900");
    await close("22 players");
  }
  {
    const { tab, close } = await open(pageOf("long", crowd(2, 160000, 2)));
    await tab.evaluate(() => window.viewer.seek(159999));
    check(await tab.textContent("#clock") === "step 1599990 · 32039.80 s", "160k frames, clock at the end: " + await tab.textContent("#clock"));
    await tab.click("#back");
    check(await tab.evaluate(() => window.viewer.index) < 159999, "-10 s did not go back");
    await close("160k frames");
  }
  {
    const empty = crowd(0, 50, 10);
    const { tab, close } = await open(pageOf("nobody", empty));
    check((await tab.textContent("#message")).includes("No player"), "no message for a game without players");
    await tab.evaluate(() => window.viewer.seek(49));
    await close("zero players");
    const nothing = await open(pageOf("nothing", { seed: 1, width: 1000, height: 1000, step_seconds: 0.02, players: [], frames: [], events: [], results: null, cut: null }));
    check((await nothing.tab.textContent("#message")).includes("nothing to show"), "no message for a replay without frames");
    await nothing.close("zero frames");
  }
  {
    const cut = story();
    cut.frames = cut.frames.slice(0, 40); cut.events = cut.events.filter(e => e.i < 40); cut.results = null; cut.cut = { line: 42, frame: 39 };
    for (const p of cut.players) if (p.absorbed !== null && p.absorbed >= 40) Object.assign(p, { absorbed: null, absorbed_by: null, absorbed_at: null });
    cut.players = cut.players.filter(p => p.join < 40);  // the late joiner never came before the cut
    const { tab, close } = await open(pageOf("cut", cut));
    check((await tab.textContent("#notice")).includes("cut at line 42"), "the cut is not told: " + await tab.textContent("#notice"));
    await tab.evaluate(() => window.viewer.seek(39));
    check((await tab.textContent("#winner")).includes("cut"), "the end banner of a cut replay names a winner");
    await shoot(tab, "cut-1440x900");
    await close("cut");
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log(`ok: ${checks} checks on crafted games (fates, events, camera, address, layout, robustness)`);
