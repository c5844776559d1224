// The replay page in a crowded game, in headless Chromium: its scoreboard keeps a line a
// player; the players' colours tell 24 apart.
// Usage: node viewer_phone.test.mjs ARENA_BINARY [SCREENSHOT_DIR]
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";
import { arenaPage, arrayOf } from "./arena_page.mjs";
import { colourDifference } from "./colour_difference.mjs";

const shots = process.argv[3] || process.env.VIEWER_SHOTS || "";
const work = mkdtempSync(path.join(os.tmpdir(), "viewer-phone-"));
const arena = arenaPage(process.argv[2], work);
const { cloud: C, wind: W, frame: F } = arena.A;
const failures = [];
let checks = 0;
const check = (ok, message) => { ++checks; if (!ok) failures.push(message); };

// A crowded game as the arena plays one: zephy and 18 built-in opponents in a 1200-unit world
// with rain, 100 frames (0.2 s each). Nine are absorbed from frame 20 on, by pilot-3 or by
// rain; pilot-3 wins past a mass of 100. Every player decides now and then, so each has a
// box to tick for its reasons; winds and absorptions crowd the slider with marks.
function crowdedGame() {
  const kinds = ["idle", "drifter", "chaser", "pilot"];
  const cast = [{ id: 0, name: "zephy", kind: "zephy" }];
  for (let id = 1; id < 19; ++id) cast.push({ id, name: kinds[id % 4] + "-" + id, kind: kinds[id % 4] });
  const absorbedAt = id => id >= 10 ? 20 + (id - 10) * 7 : null, byOf = id => id % 2 ? 3 : -1;
  const massOf = (id, i) => id === 3 ? 40 + i * 1.1604 : 20 + id;
  const frames = [];
  for (let i = 0; i < 100; ++i) {
    const clouds = [];
    for (let r = 0; r < 120; ++r) clouds.push(arrayOf(C, { id: 100 + r, kind: "R", owner: -1, x: (r * 97 + i) % 1200, y: (r * 53) % 1200, mass: 2 + (r % 7) }));
    for (const p of cast) {
      if (absorbedAt(p.id) !== null && i >= absorbedAt(p.id)) continue;
      const a = 2 * Math.PI * p.id / 19 + i * 2e-3;
      clouds.push(arrayOf(C, { id: p.id + 1, kind: "T", x: 600 + 420 * Math.cos(a), y: 600 + 420 * Math.sin(a), mass: massOf(p.id, i), owner: p.id }));
    }
    const winds = cast.filter(p => (i + p.id) % 8 === 0 && (absorbedAt(p.id) === null || i < absorbedAt(p.id)))
      .map(p => arrayOf(W, { player: p.id, cloud: p.id + 1, x: 20, y: -10 }));
    frames.push(arrayOf(F, { step: i * 10, time: +(i * 0.2).toFixed(2), clouds, winds, absorbed: [] }));
  }
  const events = cast.map(p => ({ i: 0, t: 0, type: "join", player: p.id, x: 0, y: 0, size: 20 }));
  for (let i = 3; i < 100; i += 6) events.push({ i, t: i * 0.2, type: "wind", player: i % 19, by: -1, x: 0, y: 0, size: 30 });
  const players = cast.map(p => {
    const at = absorbedAt(p.id), by = at === null ? null : byOf(p.id) < 0 ? "rain" : cast[byOf(p.id)].name;
    if (at !== null) events.push({ i: at, t: at * 0.2, type: "absorb", player: p.id, by: byOf(p.id), by_name: by, x: 0, y: 0 });
    return { id: p.id, name: p.name, kind: p.kind, zephy: p.id === 0, join: 0, leave: null, absorbed: at, absorbed_by: by, absorbed_at: at === null ? null : +(at * 0.2 + 0.0375).toFixed(4) };
  });
  events.sort((a, b) => a.i - b.i);
  const decisions = [];
  for (let i = 0; i < 100; i += 4) for (const p of cast) if (absorbedAt(p.id) === null || i < absorbedAt(p.id)) decisions.push({ i, player: p.id, kind: "wait" });
  const order = players.filter(p => p.absorbed === null).sort((a, b) => massOf(b.id, 99) - massOf(a.id, 99))
    .concat(players.filter(p => p.absorbed !== null).sort((a, b) => b.absorbed - a.absorbed));
  const results = { seed: 4, frames: 990, time: 19.8, total_mass: 1, players: order.map((p, k) => Object.assign({
    id: p.id, place: k + 1, name: p.name, kind: p.kind, start_mass: 20, final_mass: p.absorbed === null ? massOf(p.id, 99) : 0, survived: p.absorbed === null },
    p.absorbed === null ? {} : { absorbed_at: p.absorbed_at, absorbed_by: p.absorbed_by })) };
  return { seed: 4, width: 1200, height: 1200, step_seconds: 0.02, players, frames, events, decisions, results, cut: null };
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium", headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
async function open(file, device) {
  const context = patient(await browser.newContext(device));
  const tab = await context.newPage();
  const errors = [];
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
  await tab.goto("file://" + file);
  await tab.waitForFunction(() => document.readyState === "complete");
  const close = async label => { check(errors.length === 0, label + ": page errors: " + errors.join(" | ")); await context.close(); };
  return { tab, close };
}
const seek = (tab, i) => tab.evaluate(k => window.viewer.seek(k < 0 ? window.viewer.replay.frames.length + k : k), i);
const shoot = async (tab, name) => {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await tab.screenshot({ path: path.join(shots, name + ".png") });
};
try {
  const crowded = arena.pageOf(path.join(work, "crowded.html"), crowdedGame());

  // ---- colours: 24 told apart, and from what the map and the chart draw them on ----
  {
    const { tab, close } = await open(crowded, { viewport: { width: 1280, height: 720 } });
    const { palette, rain } = await tab.evaluate(() => ({ palette: window.viewer.palette, rain: window.viewer.rainColour }));
    let closest = { d: Infinity };
    for (let a = 0; a < palette.length; ++a) for (let b = a + 1; b < palette.length; ++b) {
      const d = colourDifference(palette[a], palette[b]);
      if (d < closest.d) closest = { d, pair: [palette[a], palette[b]] };
    }
    check(palette.length === 24 && closest.d >= 18, `24 colours at least 18 apart (CIEDE2000): ${palette.length}, closest ${JSON.stringify(closest)}`);
    const [onMap, onChart, onRain] = ["#e9f1fb", "#ffffff", rain].map(back => Math.min(...palette.map(c => colourDifference(c, back))));
    check(onMap >= 25 && onChart >= 25 && onRain >= 12, `colours against the map ${onMap.toFixed(1)}, the chart ${onChart.toFixed(1)}, the rain ${onRain.toFixed(1)}`);

    // ---- a line a player, on a laptop's screen and a larger one, mid-game and at the end ----
    for (const [width, height] of [[1280, 720], [1440, 900]]) {
      await tab.setViewportSize({ width, height });
      for (const i of [90, -1]) {
        await seek(tab, i);
        const tall = await tab.evaluate(() => [...document.querySelectorAll("#scoreboard td")].filter(td => {
          const s = getComputedStyle(td), lines = (td.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)) / parseFloat(s.lineHeight);
          return lines > 1.5 && !td.querySelector(".stats");
        }).map(td => td.className + ": " + td.textContent));
        check(tall.length === 0, `${width}x${height}, frame ${i}: scoreboard cells over one line: ${JSON.stringify(tall)}`);
      }
      await shoot(tab, `crowded-end-${width}x${height}`);
      await seek(tab, 90);
      await shoot(tab, `crowded-${width}x${height}`);
    }
    await close("crowded, desktop");
  }

} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log(`ok: ${checks} checks of the page in a crowded game`);
