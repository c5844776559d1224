// The live view's cost and delay, measured in headless Chromium against a running arena:
// the delay from a step of the simulation to its drawing in the live page (median, p99), with
// 1 spectator and with 100 (the page and 99 streams read in Node), then with 100 of which 20
// never read a byte; the arena's CPU and memory with none, 1 and 100; and, with 100, how far
// the game's clock falls behind the wall clock (from the frames' making times against their
// game times, read by one of the streams). The goal: the game's clock within 60 ms of the
// ideal with 100 spectators, 20 of them silent, which no spectator may slow (the test of
// the same load, tests/e2e/arena_live_load_e2e.py, judges only what is right, not how fast).
// Usage: node bench/live_bench.mjs build/arena/arena [seconds per phase, default 20] [-- arena options]
//   e.g. -- --width 2000 --height 2000 --rain 600 for that test's world of dozen-kilobyte frames
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, "../tests/browser/package.json"))("playwright-core");
const dashes = process.argv.indexOf("--");
const positional = dashes < 0 ? process.argv.slice(2) : process.argv.slice(2, dashes);
const extra = dashes < 0 ? [] : process.argv.slice(dashes + 1);
const arenaPath = positional[0], seconds = Number(positional[1] || 20);
const LAG_GOAL_MS = 60, SILENT = 20;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const ticks = Number(process.env.CLK_TCK || 100);

const arena = spawn(arenaPath, ["--port", "0", "--http", "0", "--seed", "4", "--duration", "100000",
  "--bots", "idle,drifter,chaser,chaser,pilot,zephy", ...extra], { stdio: ["ignore", "pipe", "inherit"] });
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

// A stream that reads every frame and keeps, for each, when the game made it and its game
// time: how far the game's clock is behind the wall clock, counted from the frame that was
// made the earliest for its game time (the clock can fall behind, never run ahead).
function clockWatch() {
  const made = [];
  let pending = "";
  const stream = http.get(url + "live", res => {
    res.setEncoding("utf8");
    res.on("data", chunk => {
      pending += chunk;
      for (let end; (end = pending.indexOf("\n\n")) >= 0; pending = pending.slice(end + 2)) {
        const block = pending.slice(0, end);
        if (!block.includes("event: frame\n")) continue;
        const frame = JSON.parse(block.slice(block.indexOf("data: ") + 6));
        made.push([frame.sent, frame.f[1]]);
      }
    }).on("error", () => {});
  });
  stream.on("error", () => {});
  const drift = ([sent, t]) => sent - t * 1000;
  const behindSince = from => {
    const best = Math.min(...made.map(drift));
    return made.slice(from).map(m => Math.round(drift(m) - best));
  };
  return { stream, count: () => made.length, behindSince };
}

// A spectator that asks for the stream and never reads a byte of it.
function silentSpectator() {
  const port = Number(new URL(url).port);
  const socket = net.connect({ host: "127.0.0.1", port }, () => {
    socket.write("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  });
  socket.pause();
  socket.on("error", () => {});
  return socket;
}

// Arena CPU over one phase; with a page, the delays it drew in that time; with a clock
// watch, how far behind the game's clock was at the phase's end and at worst.
async function phase(name, page, clock) {
  await sleep(3000);  // settle
  const before = page ? (await page.evaluate(() => viewer.delays)).length : 0;
  const clockFrom = clock ? clock.count() : 0;
  const cpu0 = cpuSeconds(), t0 = performance.now();
  await sleep(seconds * 1000);
  const cpu = (cpuSeconds() - cpu0) / ((performance.now() - t0) / 1000);
  const delays = page ? (await page.evaluate(() => viewer.delays)).slice(before) : [];
  const behind = clock ? clock.behindSince(clockFrom) : [];
  const row = { phase: name, arena_cpu_percent: +(cpu * 100).toFixed(2), arena_rss_mb: +rssMb().toFixed(1),
    frames_drawn: delays.length, delay_median_ms: quantile(delays, 0.5), delay_p99_ms: quantile(delays, 0.99),
    clock_behind_end_ms: behind.length ? Math.max(...behind.slice(-10)) : null,
    clock_behind_max_ms: behind.length ? Math.max(...behind) : null };
  console.log(JSON.stringify(row));
  return row;
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"] });
const streams = [], silent = [];
try {
  const rows = [await phase("no spectators")];
  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => window.viewer && viewer.frames > 0);
  rows.push(await phase("1 spectator (the page)", page));
  const clock = clockWatch();
  streams.push(clock.stream);
  for (let i = 0; i < 98; ++i) {
    const stream = http.get(url + "live", res => res.on("data", () => {}).on("error", () => {}));
    stream.on("error", () => {});  // ended by the arena's going, at the end
    streams.push(stream);
  }
  rows.push(await phase("100 spectators (the page and 99 streams)", page, clock));
  // 20 of the reading streams give way to 20 that never read: they fill their buffers and
  // are dropped, and the game must not notice.
  for (const stream of streams.splice(streams.length - SILENT, SILENT)) stream.destroy();
  for (let i = 0; i < SILENT; ++i) silent.push(silentSpectator());
  const last = await phase(`100 spectators, ${SILENT} never reading (the page, ${99 - SILENT} streams, ${SILENT} silent)`, page, clock);
  rows.push(last);
  console.log("\n| spectators | arena CPU | arena memory | step to drawing, median | p99 | game clock behind, at the end / worst |\n|---|---|---|---|---|---|");
  for (const r of rows) {
    console.log(`| ${r.phase} | ${r.arena_cpu_percent} % | ${r.arena_rss_mb} MB | ${r.frames_drawn ? r.delay_median_ms + " ms" : ""} | ${r.frames_drawn ? r.delay_p99_ms + " ms" : ""} | ${r.clock_behind_end_ms === null ? "" : r.clock_behind_end_ms + " ms / " + r.clock_behind_max_ms + " ms"} |`);
  }
  const met = last.clock_behind_end_ms !== null && last.clock_behind_end_ms <= LAG_GOAL_MS;
  console.log(`\ngoal: the game's clock within ${LAG_GOAL_MS} ms with ${SILENT} of 100 spectators silent: ${met ? "met" : "missed"} (${last.clock_behind_end_ms} ms)`);
} finally {
  for (const s of streams) s.destroy();
  for (const s of silent) s.destroy();
  await browser.close();
  arena.kill("SIGINT");
}
