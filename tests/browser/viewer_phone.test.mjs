// The replay page on a phone and in a crowded game, in headless Chromium: on a touch screen
// every control is a finger's size and the page speaks of taps, never of keys or of files
// dropped; the end banner leaves the map in view; a crowded game's scoreboard keeps a line a
// player; the players' colours tell 24 apart.
// Usage: node viewer_phone.test.mjs ARENA_BINARY [SCREENSHOT_DIR]
import { spawnSync } from "node:child_process";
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
const FINGER = 44;  // px each way: the least a finger can hit without missing
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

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
// To frame i (from the end if negative), once the page has drawn twice more: whatever its
// layout changed (the slider's marks laid out again for its width) is done, however late a
// busy machine lets it draw.
const seek = (tab, i) => tab.evaluate(k => new Promise(resolve => {
  window.viewer.seek(k < 0 ? window.viewer.replay.frames.length + k : k);
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}), i);
const shoot = async (tab, name) => {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await tab.screenshot({ path: path.join(shots, name + ".png") });
};
// Every control shown that is smaller than a finger: a box or a button with its label is hit
// as one, so a box inside a label is measured as its label.
const smallTargets = tab => tab.evaluate(least => [...document.querySelectorAll("button, select, input, a[href], #scoreboard tbody tr")]
  .filter(el => el.getClientRects().length && getComputedStyle(el).visibility === "visible")
  .map(el => {
    const target = el.matches("input[type=checkbox], input[type=radio]") && el.closest("label") ? el.closest("label") : el;
    const r = target.getBoundingClientRect();
    return { what: el.id || el.className || el.tagName, text: (target.textContent || "").trim().slice(0, 24), width: Math.round(r.width), height: Math.round(r.height) };
  }).filter(t => t.width < least || t.height < least), FINGER);
// The words a person can read or hear on the page: its text, and its controls' titles and labels.
const wordsOf = tab => tab.evaluate(() => document.body.innerText + "\n" + [...document.querySelectorAll("[title], [aria-label]")]
  .filter(el => el.getClientRects().length).map(el => (el.title || "") + " " + (el.getAttribute("aria-label") || "")).join("\n"));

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
    // With a mouse, the page names its keys and clicks.
    const keys = await tab.evaluate(() => ({ kbd: [...document.querySelectorAll("#keys kbd")].filter(k => k.getClientRects().length).length,
      back: document.getElementById("back").title }));
    check(keys.kbd > 0 && keys.back === "10 s back (Page Up, j)", "the keys, with a mouse: " + JSON.stringify(keys));
    await close("crowded, desktop");
  }

  // ---- a phone: fingers' targets, taps, the banner beside the map ----
  {
    const { tab, close } = await open(crowded, PHONE);
    await seek(tab, 50);
    const small = await smallTargets(tab);
    check(small.length === 0, "controls smaller than a finger on a phone: " + JSON.stringify(small));
    // The slider's marks: a lane of whole targets, none over another, a crowd of them a list.
    const marks = await tab.evaluate(() => [...document.querySelectorAll("#marks button")].map(b => b.getBoundingClientRect()).map(r => [r.left, r.right]));
    check(marks.length > 3 && marks.every(([l, r], k) => l >= 0 && r <= PHONE.viewport.width && (k === 0 || marks[k - 1][1] <= l + 0.5)), "the marks overlap or leave the screen: " + JSON.stringify(marks));
    await tab.locator("#marks button.group").first().tap();
    const listed = await tab.evaluate(least => [...document.querySelectorAll("#marklist button")].map(b => b.getBoundingClientRect())
      .filter(r => r.width < least || r.height < least).length, FINGER);
    check(await tab.isVisible("#marklist") && listed === 0, `a crowd of marks lists its events as targets of a finger: ${listed} too small`);
    await tab.locator("#marklist button").first().tap();

    // Touch words: taps, no keys to press, no clicks, no files to drop.
    await tab.locator("#scoreboard tbody tr[data-player='4']").tap();
    const words = await wordsOf(tab);
    check(/\btap\b/.test(await tab.textContent("#following")) && /\btap\b/i.test(await tab.evaluate(() => document.getElementById("keys").innerText)),
      "no taps in the help: " + await tab.textContent("#following") + " | " + await tab.evaluate(() => document.getElementById("keys").innerText));
    check(!/click|drop|Page Up|Page Down|\((?:[+\-0tjl]|End)\)/i.test(words), "mouse or key words on a touch screen: " +
      (words.match(/.{0,40}(click|drop|Page Up|Page Down|\((?:[+\-0tjl]|End)\)).{0,20}/gi) || []).join(" | "));
    check(await tab.evaluate(() => [...document.querySelectorAll("kbd")].filter(k => k.getClientRects().length).length) === 0, "keys shown on a touch screen");
    await tab.locator("#scoreboard tbody tr[data-player='4']").tap();
    await tab.evaluate(() => window.scrollTo(0, 0));
    await shoot(tab, "crowded-390x844");
    await tab.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await shoot(tab, "crowded-390x844-bottom");

    // The end: the banner under the map, the map whole in view; its close is a target too.
    await tab.evaluate(() => window.scrollTo(0, 0));
    await seek(tab, -1);
    const placed = await tab.evaluate(() => {
      const map = document.getElementById("world").getBoundingClientRect(), banner = document.getElementById("banner").getBoundingClientRect();
      const across = Math.max(0, Math.min(map.right, banner.right) - Math.max(map.left, banner.left)), down = Math.max(0, Math.min(map.bottom, banner.bottom) - Math.max(map.top, banner.top));
      return { shown: banner.height > 0, over: across * down, mapInView: map.top >= 0 && map.bottom <= innerHeight };
    });
    check(placed.shown && placed.over === 0 && placed.mapInView, "the end banner on a phone: " + JSON.stringify(placed));
    check((await smallTargets(tab)).length === 0, "controls smaller than a finger at the end: " + JSON.stringify(await smallTargets(tab)));
    await shoot(tab, "crowded-end-390x844");
    await close("crowded, phone");
  }

  // ---- the page that opens a replay, on a phone: it offers a file to choose, not to drop ----
  {
    const written = spawnSync(path.resolve(process.argv[2]), ["--view"], { cwd: work, encoding: "utf8" });
    check(written.status === 0, "arena --view: " + written.stderr);
    const { tab, close } = await open(path.join(work, "arena-viewer.html"), PHONE);
    const picker = await tab.evaluate(() => document.getElementById("picker").innerText);
    check(/Choose a file/.test(picker) && !/drop/i.test(picker), "the picker on a phone: " + picker);
    check((await smallTargets(tab)).length === 0, "the picker's controls on a phone: " + JSON.stringify(await smallTargets(tab)));
    await shoot(tab, "open-390x844");
    await close("opening page, phone");
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log(`ok: ${checks} checks of the page on a phone and in a crowded game`);
