// The live view's cost and delay, measured in headless Chromium against a running arena:
// the delay from a step of the simulation to its drawing in the live page (median, p99), with
// 1 spectator and with 100 (the page and 99 streams read in Node), and the arena's CPU and
// memory with none, 1 and 100.
// Usage: node bench/live_bench.mjs build/arena/arena [seconds per phase, default 20]
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, "../tests/browser/package.json"))("playwright-core");
const arenaPath = process.argv[2], seconds = Number(process.argv[3] || 20);
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const ticks = Number(process.env.CLK_TCK || 100);

const arena = spawn(arenaPath, ["--port", "0", "--http", "0", "--seed", "4", "--duration", "100000",
  "--bots", "idle,drifter,chaser,chaser,pilot,zephy"], { stdio: ["ignore", "pipe", "inherit"] });
process.on("exit", () => { if (arena.exitCode === null) arena.kill("SIGKILL"); });
let out = "";
const url = await new Promise((resolve, reject) => {
  arena.stdout.on("data", chunk => { out += chunk; const m = out.match(/watch it live at (http:\S+)/); if (m) resolve(m[1]); });
  arena.on("exit", () => reject(new Error("arena exited:\n" + out)));
});
const cpuSeconds = () => {
  const fields = readFileSync(`/proc/${arena.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticks;  // utime, stime
};
const rssMb = () => Number(readFileSync(`/proc/${arena.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]) / 1024;
const quantile = (list, q) => { const s = [...list].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN; };

// Arena CPU over one phase; with a page, the delays it drew in that time.
async function phase(name, page) {
  await sleep(3000);  // settle
  const before = page ? (await page.evaluate(() => viewer.delays)).length : 0;
  const cpu0 = cpuSeconds(), t0 = performance.now();
  await sleep(seconds * 1000);
  const cpu = (cpuSeconds() - cpu0) / ((performance.now() - t0) / 1000);
  const delays = page ? (await page.evaluate(() => viewer.delays)).slice(before) : [];
  const row = { phase: name, arena_cpu_percent: +(cpu * 100).toFixed(2), arena_rss_mb: +rssMb().toFixed(1),
    frames_drawn: delays.length, delay_median_ms: quantile(delays, 0.5), delay_p99_ms: quantile(delays, 0.99) };
  console.log(JSON.stringify(row));
  return row;
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"] });
const streams = [];
try {
  const rows = [await phase("no spectators")];
  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => window.viewer && viewer.frames > 0);
  rows.push(await phase("1 spectator (the page)", page));
  for (let i = 0; i < 99; ++i) {
    const stream = http.get(url + "live", res => res.on("data", () => {}).on("error", () => {}));
    stream.on("error", () => {});  // ended by the arena's going, at the end
    streams.push(stream);
  }
  rows.push(await phase("100 spectators (the page and 99 streams)", page));
  console.log("\n| spectators | arena CPU | arena memory | step to drawing, median | p99 |\n|---|---|---|---|---|");
  for (const r of rows) {
    console.log(`| ${r.phase} | ${r.arena_cpu_percent} % | ${r.arena_rss_mb} MB | ${r.frames_drawn ? r.delay_median_ms + " ms" : ""} | ${r.frames_drawn ? r.delay_p99_ms + " ms" : ""} |`);
  }
} finally {
  for (const s of streams) s.destroy();
  await browser.close();
  arena.kill("SIGINT");
}
