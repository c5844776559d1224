// A replay page played for real in headless Chromium: frames per second by the display's
// own clock (requestAnimationFrame timestamps), the longest gaps between painted frames, and
// how busy the page's main thread was meanwhile (Chromium's task time over wall time). The
// game is played from its start at the speed given, again from the start whenever it ends,
// for the seconds given; the page is left as a person opens it (no reasons ticked).
// Usage (from tests/browser, where playwright-core is):
//   node ../../bench/play_bench.mjs PAGE.html [SPEED=64] [SECONDS=6] [WIDTHxHEIGHT=1440x900] [SLOWDOWN=1]
// SLOWDOWN above 1 slows the page's processor by that factor (Chromium's own throttling), to
// stand for a slower machine than this one: a page near its limit here misses frames there.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(path.resolve("package.json"));
const { chromium } = require("playwright-core");
const [pageArg, speedArg = "64", secondsArg = "6", sizeArg = "1440x900", slowdownArg = "1"] = process.argv.slice(2);
if (!pageArg || !pageArg.endsWith(".html")) throw new Error("usage: play_bench.mjs PAGE.html [SPEED] [SECONDS] [WIDTHxHEIGHT]");
const page = path.resolve(pageArg), speed = Number(speedArg), seconds = Number(secondsArg);
const [width, height] = sizeArg.split("x").map(Number);
const scratch = mkdtempSync(path.join(os.tmpdir(), "play-bench-"));
const browser = await chromium.launchPersistentContext(path.join(scratch, "profile"), {
  executablePath: "/usr/bin/chromium", headless: true, viewport: { width, height },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  const tab = await browser.newPage();
  await tab.goto("file://" + page, { timeout: 300000 });
  await tab.waitForFunction(() => window.viewer !== undefined, null, { timeout: 300000 });
  const cdp = await browser.newCDPSession(tab);
  await cdp.send("Performance.enable");
  const slowdown = Number(slowdownArg);
  if (slowdown > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
  // Seconds of the main thread's work so far: in all, in script, in style and in layout.
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map(m => [m.name, m.value]));
  const KINDS = { busy: "TaskDuration", script: "ScriptDuration", style: "RecalcStyleDuration", layout: "LayoutDuration" };
  // A second of play first, so that the page's first drawings and the JIT's warming are not counted.
  const play = (s, ms) => tab.evaluate(([s, ms]) => new Promise(resolve => {
    const v = window.viewer, select = document.getElementById("speed");
    select.value = String(s); select.dispatchEvent(new Event("change"));
    v.seek(0);
    if (!v.playing) document.getElementById("play").click();
    const gaps = [];
    let count = 0, previous = null, start = null, frames = 0, from = v.index;
    const step = now => {
      if (start === null) start = now; else { ++count; gaps.push(now - previous); }
      previous = now;
      frames += Math.max(0, v.index - from); from = v.index;
      if (!v.playing) { v.seek(0); from = 0; document.getElementById("play").click(); }
      if (now - start < ms) { requestAnimationFrame(step); return; }
      if (v.playing) document.getElementById("play").click();
      gaps.sort((a, b) => a - b);
      resolve({ fps: +(count / ((now - start) / 1000)).toFixed(1), gapP50Ms: +gaps[gaps.length >> 1].toFixed(1),
                gapP99Ms: +gaps[Math.floor(gaps.length * 0.99)].toFixed(1), gapMaxMs: +gaps[gaps.length - 1].toFixed(1),
                gameFramesPerSecond: Math.round(frames / ((now - start) / 1000)) });
    };
    requestAnimationFrame(step);
  }), [s, ms]);
  await play(speed, 1000);
  const before = await metrics(), wallBefore = Date.now();
  const measured = await play(speed, seconds * 1000);
  const after = await metrics(), wall = (Date.now() - wallBefore) / 1000;
  // Each as a share of the wall time: mainThread.busy near 1 is a page with no time to spare.
  const mainThread = Object.fromEntries(Object.entries(KINDS).map(([k, m]) => [k, +((after[m] - before[m]) / wall).toFixed(3)]));
  const shape = await tab.evaluate(() => {
    const v = window.viewer, C = v.arrays.frame.clouds;
    return { players: v.replay.players.length, frames: v.replay.frames.length, clouds: Math.max(...v.replay.frames.map(f => f[C].length)) };
  });
  console.log(JSON.stringify({ page: path.basename(page), viewport: sizeArg, speed, slowdown, ...shape, ...measured, mainThread }));
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
