// The live view in headless Chromium: a time-scaled game is watched while it is played.
// The page follows the present, a second page opened mid-game starts at the present, going
// back and returning to live work, the final table is the game's own results, a closed arena
// is said, a new game on the same address is picked up, and once its arena is killed the
// page plays what it received. The games go on until the test ends them, and every wait is for a condition: what
// is judged is what the page does, however slowly a busy machine lets it.
// Usage: node live.test.mjs ARENA_BINARY [SCREENSHOT_FOLDER]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";

const HOSTILE = "<img/src=x>";
const arenaPath = process.argv[2], shots = process.argv[3];
const work = mkdtempSync(path.join(os.tmpdir(), "live-"));
const failures = [];
const check = (ok, message) => { if (!ok) failures.push(message); };
const started = [];
// Waits for a condition in the page; false when it never came to be.
const WAIT_MS = 120000;  // only a bound: on a busy machine a page can take a long time to catch up
const waitFor = (t, predicate, arg) => t.waitForFunction(predicate, arg, { timeout: WAIT_MS }).then(() => true, () => false);

// Starts an arena serving the live view; resolves with its process and the page's address.
function startArena(seed, httpPort) {
  const results = path.join(work, "results-" + seed + ".json");
  const arena = spawn(arenaPath, ["--seed", String(seed), "--port", "0", "--http", String(httpPort), "--time-scale", "4",
    "--duration", "100000", "--bots", "idle,drifter,chaser,zephy", "--results", results], { stdio: ["ignore", "pipe", "inherit"] });
  started.push(arena);
  let out = "";
  return new Promise((resolve, reject) => {
    arena.stdout.on("data", chunk => {
      out += chunk;
      const game = out.match(/listening on 127\.0\.0\.1:(\d+)/), live = out.match(/watch it live at (http:\S+)/);
      if (game && live) resolve({ arena, gamePort: Number(game[1]), url: live[1], results });
    });
    arena.on("exit", () => reject(new Error("arena exited:\n" + out)));
  });
}
const exited = arena => arena.exitCode !== null ? Promise.resolve() : new Promise(resolve => arena.on("exit", resolve));

const browser = patient(await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 1300, height: 900 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
}));
try {
  const first = await startArena(31, 0);
  const port = Number(new URL(first.url).port);
  // A network player with a name that would be markup, were it ever treated as such.
  const player = net.connect(first.gamePort, "127.0.0.1", () => player.write("NAME " + HOSTILE + "\n"));
  player.on("error", () => {});
  const errors = [];
  const watch = async () => {
    const tab = await browser.newPage();
    tab.on("pageerror", e => errors.push(String(e)));
    await tab.goto(first.url);
    await tab.waitForFunction(() => window.viewer && viewer.frames > 0, null, { timeout: WAIT_MS });
    return tab;
  };
  const tab = await watch();
  const state = t => t.evaluate(() => ({ frames: viewer.frames, step: viewer.gameStep, shown: viewer.step, index: viewer.index, following: viewer.following,
    over: viewer.over, badge: document.getElementById("livebadge").textContent, golive: !document.getElementById("golive").hidden,
    notice: document.getElementById("notice").textContent, title: document.getElementById("title").textContent, game: viewer.gameId }));

  // Whether the page, following the present, comes to show a frame at least as new as the
  // newest it held when asked (or the `held`-th). Newer ones keep coming, and a loaded machine
  // draws them late, so the page is never asked to be at the very last one at a given moment.
  const atPresent = async (t, held) => {
    if (held === undefined) held = await t.evaluate(() => viewer.frames);
    return waitFor(t, h => viewer.following && viewer.index >= h - 1, held);
  };

  // It follows the present: newer frames come, and it shows them.
  const a = await state(tab);
  const followed = await atPresent(tab, a.frames + 1);
  const b = await state(tab);
  check(b.step > a.step && b.frames > a.frames, "the page does not advance: " + JSON.stringify([a, b]));
  check(followed && b.following, "the page does not show the present: " + JSON.stringify(b));
  check(b.badge.includes("live") && !b.golive, "not marked live: " + JSON.stringify(b));
  check(/seed 31 .* live/.test(b.title), "title: " + b.title);
  if (shots) await tab.screenshot({ path: path.join(shots, "live-following.png") });

  // A second page opened now starts at the present, not at the game's start.
  const late = await watch();
  // Its first frame is the game's present when it came, later than anything the first page
  // had seen before it was opened (a page that replayed the game would start at step 0).
  const l = await state(late), lateFirst = await late.evaluate(() => viewer.firstStep);
  check(lateFirst >= b.step && b.step > 0, "a late page does not start at the present: " + JSON.stringify({ lateFirst, l, before: b }));
  // ... and yet its chart holds the game from its start, as the arena sampled it.
  const lateChart = await late.evaluate(() => ({ start: viewer.chartStart, points: viewer.history }));
  check(lateChart.start === 0 && lateChart.points > 0, "a late page's chart does not start at the game's start: " + JSON.stringify(lateChart));
  // ... and its log tells what came before it in the game's order, the strongest winds among
  // the joins (a wind at 1.70 s is not before a join at 0.10 s).
  const lateLog = await late.evaluate(() => viewer.events.map(e => e.k));
  check(lateLog.length > 0 && lateLog.every((k, j) => j === 0 || lateLog[j - 1] <= k), "a late page's log is out of order: " + JSON.stringify(lateLog));
  // What came before its first step is said to lie before what it received, and takes it nowhere.
  const toldEarly = await waitFor(late, () => !!document.querySelector("#log li.before") && !!document.querySelector("#log li.early"));
  const early = await late.evaluate(() => ({ head: document.querySelector("#log li.before")?.textContent, entries: document.querySelectorAll("#log li.early").length,
    buttons: [...document.querySelectorAll("#log button")].length, logged: viewer.logged.length }));
  if (toldEarly) await late.click("#log li.early >> nth=0");
  check(toldEarly && /^Before step \d+ \(.* s\), the first this page received/.test(early.head) && early.buttons === early.logged &&
    await late.evaluate(() => viewer.following), "a late page's entries from before its first step: " + JSON.stringify(early));
  if (shots) await late.screenshot({ path: path.join(shots, "live-late-log.png") });

  // Pause freezes the view at once, by the button or by space, while the game goes on; Play
  // resumes from there, behind the present, and "go live" returns to it.
  for (const how of ["button", "space"]) {
    await atPresent(tab);
    if (how === "button") await tab.click("#play");
    else { await tab.evaluate(() => document.activeElement && document.activeElement.blur()); await tab.keyboard.press(" "); }
    const paused = await state(tab);
    const grew = await waitFor(tab, f => viewer.frames > f + 3, paused.frames);
    const still = await state(tab);
    check(grew && !paused.following && still.index === paused.index && still.shown === paused.shown && still.golive &&
      await tab.textContent("#play") === "Play", `pause by ${how} did not freeze the view: ` + JSON.stringify([paused, still]));
    await tab.click("#golive");
  }
  await atPresent(tab);
  await tab.click("#play");
  const stopped = await state(tab);
  await tab.click("#play");
  const resumed = await waitFor(tab, i => viewer.index > i, stopped.index);
  const playing = await state(tab);
  check(resumed && playing.index > stopped.index && await tab.evaluate(() => viewer.playing || viewer.following),
    "Play did not resume from where it stopped: " + JSON.stringify([stopped, playing]));
  await tab.click("#golive");

  // Back over what it has seen, and live again. The game goes on meanwhile: the page holds the
  // frames that come and stays where it was taken until it is told to go live.
  await tab.evaluate(() => viewer.seek(0));
  const left = await state(tab);
  const grew = await waitFor(tab, f => viewer.frames > f, left.frames);
  const back = await state(tab);
  check(grew && !left.following && !back.following && back.index === 0 && back.shown === left.shown &&
    back.badge.includes("behind") && back.golive, "going back does not leave the present: " + JSON.stringify([left, back]));
  await tab.click("#golive");
  const returned = await atPresent(tab);
  const again = await state(tab);
  check(returned && again.following && again.shown >= back.step && !again.golive && again.badge.includes("live"),
    "go live does not return: " + JSON.stringify([back, again]));

  // The end (Ctrl-C): the final table is the game's own results.
  first.arena.kill("SIGINT");
  await exited(first.arena);
  await tab.waitForFunction(() => viewer.over && !document.getElementById("banner").hidden, null, { timeout: WAIT_MS });
  const results = JSON.parse(readFileSync(first.results, "utf8"));
  const table = await tab.$$eval("#final tbody tr", rows => rows.map(r => [...r.children].map(td => td.textContent)));
  const expected = results.players.map(p => [String(p.place), p.name, p.final_mass.toFixed(2)]);
  check(JSON.stringify(table.map(r => [r[0], r[1], r[2]])) === JSON.stringify(expected),
    "final table " + JSON.stringify(table) + " is not the results " + JSON.stringify(expected));
  check(table.some(r => r[1] === HOSTILE), "the hostile name is not shown as text");
  check(await tab.evaluate(() => !document.querySelector("img")), "a player's name became markup");
  await tab.waitForFunction(() => document.getElementById("notice").textContent.includes("arena has closed"), null, { timeout: WAIT_MS });
  // With the arena gone, the page tries again less and less often, not every second.
  let tries = 0;
  const countTries = r => { if (r.url().endsWith("/live")) ++tries; };
  tab.on("request", countTries);
  await tab.waitForTimeout(12000);
  tab.off("request", countTries);
  check(tries <= 5, `${tries} tries to reach a closed arena in 12 s: no backing off`);
  // The notice takes room above the map, never the controls' place in the window.
  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    await tab.setViewportSize({ width, height });
    await tab.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const outside = await tab.evaluate(() => ["play", "frame", "clock"].filter(id => {
      const r = document.getElementById(id).getBoundingClientRect();
      return !(r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth);
    }));
    check(outside.length === 0, `${width}x${height} with the closing notice: ${outside.join(", ")} outside the window`);
    if (shots) await tab.screenshot({ path: path.join(shots, `live-over-${width}x${height}.png`) });
  }
  await tab.setViewportSize({ width: 1300, height: 900 });
  const gone = await state(tab);
  check(gone.over && gone.badge.includes("game over"), "the end is not marked: " + JSON.stringify(gone));
  if (shots) await tab.screenshot({ path: path.join(shots, "live-over.png") });

  // A new game on the same address is picked up.
  const second = await startArena(32, port);
  // The title is set at the page's next drawing, which a busy machine may hold back a while.
  await tab.waitForFunction(old => window.viewer && viewer.gameId && viewer.gameId !== old && viewer.frames > 0 &&
    /seed 32/.test(document.getElementById("title").textContent), gone.game, { timeout: 2 * WAIT_MS }).catch(() => {});
  const next = await state(tab);
  check(/seed 32/.test(next.title) && !next.over && next.following, "the new game is not shown: " + JSON.stringify(next));

  // The arena lost while its game goes on: the page marks it so, follows nothing, and plays
  // what it received as a replay page does.
  second.arena.kill("SIGKILL");
  await exited(second.arena);
  const lostSaid = await waitFor(tab, () => document.getElementById("notice").textContent.startsWith("Lost the arena"));
  const lost = { ...await state(tab), ...await tab.evaluate(() => ({ red: document.getElementById("livebadge").classList.contains("now"),
    play: document.getElementById("play").textContent })) };
  check(lostSaid && !lost.following && lost.badge === "arena lost" && !lost.red && !lost.golive && lost.play === "Play" && / up to step /.test(lost.title),
    "a lost arena's page still says it is live: " + JSON.stringify(lost));
  if (shots) await tab.screenshot({ path: path.join(shots, "live-lost.png") });
  const replay = await tab.evaluate(() => {
    document.getElementById("play").click();
    return { playing: viewer.playing, index: viewer.index, play: document.getElementById("play").textContent, following: viewer.following };
  });
  // From where it stood, or from the start when that was the newest step received.
  const played = await waitFor(tab, i => viewer.index > i, replay.index);
  check(replay.playing && replay.play === "Pause" && !replay.following && played,
    "Play on a lost arena's page does not play what it received: " + JSON.stringify(replay));
  check(errors.length === 0, "page errors: " + errors.join("; "));
  player.destroy();
} finally {
  await browser.close();
  for (const p of started) if (p.exitCode === null) p.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
}
if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log("ok: the live page follows, starts late at the present, goes back and live again, ends with the results, picks up a new game, and plays what it received once its arena is lost");
