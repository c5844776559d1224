// The arena's replay viewer in headless Chromium: a short seeded game with a hostile
// player name is played, its page opened from disk, and checked the way a person would.
// Usage: node viewer.test.mjs ARENA_BINARY
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const HOSTILE = "<img/src=x>";
const arenaPath = process.argv[2];
const work = mkdtempSync(path.join(os.tmpdir(), "viewer-"));
const failures = [];
const check = (ok, message) => { if (!ok) failures.push(message); };
// Colours as drawn, allowing for the blending at the edge of a small disc.
const near = (a, b) => [1, 3, 5].every(i => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 8);

// Plays a lockstep game as the hostile-named player until the arena closes the connection.
async function playGame() {
  const replay = path.join(work, "game.jsonl");
  const arena = spawn(arenaPath, ["--seed", "21", "--lockstep", "--duration", "20", "--port", "0",
    "--bots", "idle,drifter,chaser", "--rain", "40", "--replay", replay], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  const port = await new Promise((resolve, reject) => {
    arena.stdout.on("data", chunk => {
      out += chunk;
      const found = out.match(/listening on 127\.0\.0\.1:(\d+)/);
      if (found) resolve(Number(found[1]));
    });
    arena.on("exit", () => reject(new Error("arena exited:\n" + out)));
  });
  await new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let pending = "", asked = 0;
    const ask = () => { asked += 1; socket.write(asked % 5 === 0 ? "WIND 2 1\nGET_STATE\n" : "GET_STATE\n"); };
    socket.on("connect", () => { socket.write("NAME " + HOSTILE + "\n"); ask(); });
    socket.on("data", chunk => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line === "END_STATE") ask();
      }
    });
    socket.on("close", resolve);
    socket.on("error", reject);
  });
  await new Promise(resolve => arena.on("exit", resolve));
  const page = out.match(/^viewer: (.*)$/m);
  if (!page) throw new Error("no viewer page announced:\n" + out);
  return { replay, page: page[1] };
}

function replayFrames(file) {
  const lines = readFileSync(file, "utf8").trim().split("\n").map(l => JSON.parse(l));
  return { header: lines[0], frames: lines.slice(1) };
}

const { replay, page } = await playGame();
const { frames } = replayFrames(replay);
check(statSync(page).size < 5e6, "page larger than 5 MB");

// A fresh profile every run; no network, no background chatter.
const browser = await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  const tab = await browser.newPage();
  const errors = [];
  tab.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
  tab.on("pageerror", e => errors.push(String(e)));
  const requests = [];
  tab.on("request", r => { if (!r.url().startsWith("file:")) requests.push(r.url()); });
  await tab.goto("file://" + page);
  await tab.waitForFunction(() => window.viewer !== undefined);

  // Pixels: once everyone has joined (frame 1), every thunderstorm's centre shows its
  // player's colour, and rain its own.
  const pixels = await tab.evaluate(() => {
    const v = window.viewer, ctx = document.getElementById("world").getContext("2d");
    v.show(1);
    const hex = ([r, g, b]) => "#" + [r, g, b].map(n => n.toString(16).padStart(2, "0")).join("");
    return v.replay.frames[1][2].map(([id, x, y, mass, owner]) => {
      const storm = owner !== undefined, [cx, cy] = v.toCanvas(x, y);
      return { id, storm, expected: storm ? v.palette[owner % v.palette.length] : v.rainColour,
               actual: hex(ctx.getImageData(Math.round(cx), Math.round(cy), 1, 1).data) };
    });
  });
  const storms = pixels.filter(p => p.storm), rain = pixels.filter(p => !p.storm);
  check(storms.length >= 4 && storms.every(p => near(p.actual, p.expected)),
        "thunderstorm pixels: " + JSON.stringify(storms));
  check(rain.filter(p => near(p.actual, p.expected)).length >= rain.length * 0.8,
        "rain pixels mostly wrong: " + JSON.stringify(rain.slice(0, 5)));

  // Scrubbing: the scoreboard shows that frame's masses.
  const target = Math.floor(frames.length / 2);
  await tab.evaluate(k => {
    const slider = document.getElementById("frame");
    slider.value = k;
    slider.dispatchEvent(new Event("input"));
  }, target);
  const board = await tab.evaluate(() => [...document.querySelectorAll("#scoreboard tbody tr")].map(tr => ({
    player: Number(tr.dataset.player), mass: tr.lastChild.textContent })));
  for (const row of board) {
    const cloud = frames[target].clouds.find(c => c[1] === "T" && c[2] === row.player);
    const expected = cloud ? (Math.round(cloud[7] * 100) / 100).toFixed(2) : "absorbed";
    check(row.mass === expected, `frame ${target}, player ${row.player}: shows ${row.mass}, replay has ${expected}`);
  }
  check(await tab.textContent("#clock") === `frame ${frames[target].frame} · ${frames[target].time.toFixed(2)} s`,
        "clock does not show the scrubbed frame");

  // Keys and play: an arrow steps one frame; space plays and the frames move on.
  await tab.keyboard.press("ArrowRight");
  check(await tab.evaluate(() => window.viewer.frame) === target + 1, "ArrowRight did not step a frame");
  await tab.keyboard.press("ArrowUp");
  await tab.keyboard.press(" ");
  await tab.waitForTimeout(1500);
  const after = await tab.evaluate(() => ({ frame: window.viewer.frame, playing: window.viewer.playing }));
  check(after.frame > target + 1, "play did not advance: still at frame " + after.frame);
  await tab.click("#play");
  check(!(await tab.evaluate(() => window.viewer.playing)), "the button did not pause");
  if (process.env.VIEWER_SCREENSHOT) await tab.screenshot({ path: process.env.VIEWER_SCREENSHOT });

  // The hostile name is text, never markup.
  const names = await tab.evaluate(() => document.querySelector("#scoreboard").textContent);
  check(names.includes(HOSTILE), "hostile name not shown as text");
  check(await tab.evaluate(() => document.querySelectorAll("img").length) === 0, "a name became an element");

  check(errors.length === 0, "console errors: " + errors.join(" | "));
  check(requests.length === 0, "network requests: " + requests.join(" "));
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log(`ok: ${frames.length} frames; pixels, scrubbing, keys, play and names checked`);
