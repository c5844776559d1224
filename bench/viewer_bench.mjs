// How the viewer page copes with a big game: draw time per frame, and frames per second
// while playing, in headless Chromium. Usage (from tests/browser, where playwright-core is):
//   node ../../bench/viewer_bench.mjs PAGE.html
import { statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(path.resolve("package.json"));
const { chromium } = require("playwright-core");
const page = path.resolve(process.argv[2]);
const browser = await chromium.launchPersistentContext(path.join(os.tmpdir(), "viewer-bench-" + process.pid), {
  executablePath: "/usr/bin/chromium", headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const tab = await browser.newPage();
const started = Date.now();
await tab.goto("file://" + page);
await tab.waitForFunction(() => window.viewer !== undefined);
const loadMs = Date.now() - started;
const draw = await tab.evaluate(() => {
  const v = window.viewer, n = v.replay.frames.length, times = [];
  for (let i = 0; i < n; ++i) { const t = performance.now(); v.show(i); times.push(performance.now() - t); }
  times.sort((a, b) => a - b);
  const clouds = Math.max(...v.replay.frames.map(f => f[2].length));
  return { frames: n, clouds, meanMs: times.reduce((a, b) => a + b) / n, p99Ms: times[Math.floor(n * 0.99)] };
});
const fps = await tab.evaluate(() => new Promise(resolve => {
  window.viewer.show(0);
  document.getElementById("play").click();
  let count = 0;
  const start = performance.now();
  const step = now => { ++count; if (now - start < 3000) requestAnimationFrame(step); else resolve(count / ((now - start) / 1000)); };
  requestAnimationFrame(step);
}));
await browser.close();
console.log(JSON.stringify({ page: path.basename(page), bytes: statSync(page).size, loadMs, ...draw,
                             playbackFps: Math.round(fps) }));
