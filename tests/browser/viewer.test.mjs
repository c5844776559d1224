// The arena's replay viewer in headless Chromium: a short seeded game with a hostile
// player name is played, its page opened from disk, and checked the way a person would,
// and at the last frame against the game's own --results.
// Usage: node viewer.test.mjs ARENA_BINARY
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { gunzipSync, gzipSync } from "node:zlib";
import { isDeepStrictEqual } from "node:util";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";
import { cloudFieldsIn, cloudPlace, replayLines } from "./replay_lines.mjs";

const HOSTILE = "<img/src=x>";
const arenaPath = process.argv[2], shots = process.argv[3] || "";
const work = mkdtempSync(path.join(os.tmpdir(), "viewer-"));
const failures = [];
const check = (ok, message) => { if (!ok) failures.push(message); };
// Colours as drawn, allowing for the blending at the edge of a small disc.
// Masses as the page writes them.
const fmtMass = m => m === 0 || Math.abs(m) >= 0.01 ? m.toFixed(2) : m.toPrecision(1);
// Times as the page writes them: to the thousandth, as the arena writes times, then the hundredth.
const roundAway = v => Math.sign(v) * Math.round(Math.abs(v));
const fmtTime = t => (roundAway(roundAway(t * 1000) / 10) / 100).toFixed(2) + " s";
const near = (a, b) => [1, 3, 5].every(i => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 8);

// Plays a lockstep game as the hostile-named player until the arena closes the connection.
async function playGame() {
  const replay = path.join(work, "game.jsonl"), results = path.join(work, "results.json");
  const arena = spawn(arenaPath, ["--seed", "21", "--lockstep", "--duration", "20", "--port", "0",
    "--bots", "idle,drifter,chaser,zephy", "--rain", "40", "--replay", replay, "--results", results], { stdio: ["ignore", "pipe", "inherit"] });
  started.push(arena);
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
  return { replay, page: page[1], results: JSON.parse(readFileSync(results, "utf8")) };
}

// Where two data objects first differ ("" for none): numbers within a part in 10^12, as a
// hypotenuse may come out an ulp apart in two languages.
function firstDifference(a, b, at) {
  if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(a)) ? null : `${at}: ${a} vs ${b}`;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return a === b ? null : `${at}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`;
  if (Array.isArray(a) !== Array.isArray(b)) return at + ": an array and an object";
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    const found = firstDifference(a[key], b[key], at + "/" + key);
    if (found !== null) return found;
  }
  return null;
}


// Only the arena this test started is ever stopped, and only if the test fails midway.
const started = [];
process.on("exit", () => { for (const child of started) if (child.exitCode === null) child.kill(); });
const { replay, page, results } = await playGame();
const { frames } = replayLines(replay);
check(statSync(page).size < 5e6, "page larger than 5 MB");

// A fresh profile every run; no network, no background chatter.
const browser = patient(await chromium.launchPersistentContext(path.join(work, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
}));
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
    const C = v.arrays.cloud;
    return v.replay.frames[1][v.arrays.frame.clouds].map(c => {
      const id = c[C.id], owner = c[C.owner], storm = c[C.kind] === "T", [cx, cy] = v.toCanvas(c[C.x], c[C.y]);
      return { id, storm, expected: storm ? v.palette[owner % v.palette.length] : v.rainColour,
               actual: hex(ctx.getImageData(Math.round(cx * v.dpr), Math.round(cy * v.dpr), 1, 1).data) };
    });
  });
  const storms = pixels.filter(p => p.storm), rain = pixels.filter(p => !p.storm);
  check(storms.length >= 4 && storms.every(p => near(p.actual, p.expected)),
        "thunderstorm pixels: " + JSON.stringify(storms));
  check(rain.filter(p => near(p.actual, p.expected)).length >= rain.length * 0.8,
        "rain pixels mostly wrong: " + JSON.stringify(rain.slice(0, 5)));

  // Scrubbing: the scoreboard shows that frame's masses (a tolerance for the page's rounding).
  const target = Math.floor(frames.length / 2);
  await tab.evaluate(k => {
    const slider = document.getElementById("frame");
    slider.value = k;
    slider.dispatchEvent(new Event("input"));
  }, target);
  const board = await tab.evaluate(() => [...document.querySelectorAll("#scoreboard tbody tr")].map(tr => ({
    player: Number(tr.dataset.player), mass: tr.querySelector(".mass").textContent, fate: tr.querySelector(".fate").firstChild.textContent })));
  check(board.length >= 4, "scoreboard has " + board.length + " rows");
  for (const row of board) {
    const cloud = frames[target].clouds.find(c => c[cloudPlace.kind] === "T" && c[cloudPlace.owner] === row.player);
    const expected = cloud ? cloud[cloudPlace.mass] : 0;
    check(Math.abs(Number(row.mass) - expected) <= 0.0051 && (cloud !== undefined) === !row.fate.startsWith("absorbed"),
          `step ${frames[target].frame}, player ${row.player}: shows ${row.mass} (${row.fate}), replay has ${cloud ? expected : "no storm"}`);
  }
  check(await tab.textContent("#clock") === `step ${frames[target].frame} · ${fmtTime(frames[target].time)}`,
        "clock does not show the scrubbed step: " + await tab.textContent("#clock"));

  // Keys and play: an arrow steps one frame; space plays and the frames move on.
  await tab.keyboard.press("ArrowRight");
  check(await tab.evaluate(() => window.viewer.index) === target + 1, "ArrowRight did not step once");
  await tab.keyboard.press("ArrowUp");
  await tab.keyboard.press(" ");
  // Played frames come with the page's clock: on a busy machine the first may be late.
  await tab.waitForFunction(t => window.viewer.index > t + 1, target, { timeout: 60000 }).catch(() => {});
  const after = await tab.evaluate(() => ({ index: window.viewer.index, playing: window.viewer.playing }));
  check(after.index > target + 1, "play did not advance: still at index " + after.index);
  // The button pauses. On a busy machine the play may reach the last frame and stop before the
  // click lands, and the click then plays the game again: what the page was doing when the
  // click came is read in the click's capture phase, before the button acts, and only a click
  // on a playing page is judged.
  await tab.evaluate(() => window.addEventListener("click", e => {
    if (e.target.id === "play") window.playingAtClick = window.viewer.playing;
  }, true));
  let pauseJudged = false;
  for (let attempt = 0; attempt < 5 && !pauseJudged; ++attempt) {
    await tab.click("#play");
    const click = await tab.evaluate(() => ({ was: window.playingAtClick, now: window.viewer.playing }));
    if (!click.was) continue;  // the play had ended: this click started it again
    pauseJudged = true;
    check(!click.now, "the button did not pause");
  }
  check(pauseJudged, "the play never lasted until a click");
  if (await tab.evaluate(() => window.viewer.playing)) await tab.click("#play");
  if (process.env.VIEWER_SCREENSHOT) await tab.screenshot({ path: process.env.VIEWER_SCREENSHOT });

  // The last frame is the game's own results, table and banner; every player joined once,
  // and each absorption event agrees with its player's fate.
  const data = await tab.evaluate(() => window.viewer.replay);
  const { cloud: C, frame: F } = await tab.evaluate(() => window.viewer.arrays);
  check(isDeepStrictEqual(data.results, results), "page results differ from --results: " + JSON.stringify(data.results));
  const last = frames.length - 1;
  check(Array.isArray(data.events) && data.players.every(p => data.events.some(e => e.type === "join" && e.player === p.id && e.i === p.join)),
        "a player's join is missing from the events");
  for (const p of data.players || []) {
    const absorb = (data.events || []).find(e => e.type === "absorb" && e.player === p.id);
    check((absorb ? absorb.i : null) === p.absorbed, `player ${p.id}: absorbed at ${p.absorbed}, event ${JSON.stringify(absorb)}`);
  }
  await tab.evaluate(k => window.viewer.seek(k), last);
  for (const table of ["#scoreboard", "#final"]) {
    const shown = await tab.evaluate(sel => [...document.querySelectorAll(sel + " tbody tr")].map(tr => [
      tr.querySelector(".place").textContent, tr.querySelector(".name").textContent,
      tr.querySelector(".mass").textContent, tr.querySelector(".fate").firstChild.textContent]), table);
    const wanted = results.players.map(r => [String(r.place), r.name, fmtMass(r.final_mass),
      r.survived ? shown[r.place - 1]?.[3] ?? "" : `absorbed by ${r.absorbed_by} at ${fmtTime(r.absorbed_at)}`]);
    check(isDeepStrictEqual(shown, wanted), `${table} at the last step is not the results: ${JSON.stringify(shown)} vs ${JSON.stringify(wanted)}`);
    check(shown.every((row, k) => !results.players[k].survived || row[3].startsWith("survived")), `${table}: a survivor not shown as one`);
  }
  const winner = results.players[0];
  check(await tab.textContent("#winner") === (winner.survived ? `Winner: ${winner.name} (${fmtMass(winner.final_mass)})` : "The game is over: nobody survived"),
        "banner: " + await tab.textContent("#winner"));
  const log = await tab.evaluate(() => [...document.querySelectorAll("#log button")].map(b => b.textContent));
  check(log.filter(t => t.endsWith(" joined")).length === data.players.length, "joins in the log: " + JSON.stringify(log.slice(0, 8)));

  // The hostile name is text, never markup.
  const names = await tab.evaluate(() => document.querySelector("#scoreboard").textContent);
  check(names.includes(HOSTILE), "hostile name not shown as text: " + names);
  check(await tab.evaluate(() => document.querySelectorAll("img").length) === 0, "a name became an element");

  // Reasons: the built-in zephy's decisions every 0.801 s, each naming clouds of the world
  // it looked at; its lines are drawn from the start, and its reasons told in words.
  const zephyId = data.players.find(p => p.kind === "zephy").id;
  const decided = (data.decisions || []).filter(d => d.player === zephyId);
  check(decided.length >= 20, "the built-in zephy's decisions: " + decided.length);
  for (const d of decided) {
    const named = [d.target, d.threat, ...(d.refused || []).map(r => r[0])].filter(id => id !== undefined);
    const ids = new Set(data.frames[d.i][F.clouds].map(c => c[C.id]));
    check(named.every(id => ids.has(id)), `decision at frame ${d.i} names clouds not in its world: ${JSON.stringify(d)}`);
  }
  const chase = decided.find(d => d.kind === "chase" && data.frames[d.i][F.clouds].some(c => c[C.id] === d.target));
  if (chase) {
    await tab.evaluate(k => window.viewer.seek(k), chase.i);
    const lines = await tab.evaluate(() => window.viewer.overlay);
    check(lines.some(l => l.player === zephyId && l.kind === "target"), "no chase line at frame " + chase.i + ": " + JSON.stringify(lines));
    const said = await tab.textContent(`#why .said[data-player='${zephyId}']`);
    check(said.startsWith("chases "), "zephy's reasons in words: " + said);
  } else {
    check(decided.every(d => d.kind !== "chase"), "a chase decision whose target is not in its frame");
  }

  check(errors.length === 0, "console errors: " + errors.join(" | "));
  check(requests.length === 0, "network requests: " + requests.join(" "));

  // The page that opens any replay tells it as the arena does: the same data as the page
  // the arena writes for it, for this version-3 replay, the same game as versions 2 and 1
  // wrote it (every cloud whole in every frame), and one cut short by a crash; chosen in the
  // picker or dropped on the page.
  const opening = spawnSync(arenaPath, ["--view"], { cwd: work, encoding: "utf8" });
  check(opening.status === 0 && /arena-viewer\.html/.test(opening.stdout), "arena --view with no replay: " + opening.stdout + opening.stderr);
  const text = readFileSync(replay, "utf8"), lines = text.trimEnd().split("\n");
  const whole = replayLines(replay), resultsLine = lines[lines.length - 1];
  const asOf = (f, version) => ({ ...f, clouds: f.clouds.map(c => c.slice(0, cloudFieldsIn(version))) });
  const v2 = [JSON.stringify({ ...whole.header, version: 2 }), ...whole.frames.map(f => JSON.stringify(asOf(f, 2))), resultsLine].join("\n") + "\n";
  const v1 = [JSON.stringify({ ...whole.header, version: 1 }), ...whole.frames.map(f => JSON.stringify({ ...asOf(f, 1),
    events: f.events.filter(e => e.type !== "decision").map(e => {
      if (e.type !== "absorb") return e;
      const { by_player, by_name, step, ...older } = e;
      return older;
    }) }))].join("\n") + "\n";
  const withoutResults = lines.slice(0, -1);
  // Cut, and of a trial: the network player is the program the game was played for.
  const toldBy = {};  // each file's data as the arena tells it
  const cut = withoutResults.map(l => /"type":"join"/.test(l) ? l.replace(/"kind":"network","name"/g, '"contestant":true,"kind":"network","name"') : l)
    .join("\n").slice(0, -25);
  for (const [name, body, how] of [["v3.jsonl", text, "picker"], ["v2.jsonl", v2, "drop"], ["v1.jsonl", v1, "drop"],
                                   ["cut.jsonl", cut, "picker"]]) {
    const file = path.join(work, name);
    writeFileSync(file, body);
    const drawn = spawnSync(arenaPath, ["--view", file], { encoding: "utf8" });
    const packed = /data-form="gzip-base64">([^<]*)</.exec(readFileSync(file.replace(/\.jsonl$/, ".html"), "utf8"));
    check(drawn.status === 0 && packed, name + ": the arena drew no page: " + drawn.stderr);
    if (!packed) continue;
    const arenaData = toldBy[name] = JSON.parse(gunzipSync(Buffer.from(packed[1], "base64")).toString("utf8"));
    const opened = await browser.newPage();
    opened.on("pageerror", e => errors.push(name + ": " + String(e)));
    await opened.goto("file://" + path.join(work, "arena-viewer.html"));
    await opened.waitForSelector("#picker:not([hidden])");
    if (how === "picker") await opened.setInputFiles("#pickfile", file);
    else {
      await opened.evaluate(([body, name]) => {
        const dropped = new DataTransfer();
        dropped.items.add(new File([body], name));
        document.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true }));
      }, [body, name]);
    }
    await opened.waitForFunction(name => window.viewer && window.viewer.file === name, name, { timeout: 60000 });
    const told = await opened.evaluate(() => window.viewer.replay);
    const difference = firstDifference(told, arenaData, "");
    check(difference === null, `${name}: the page tells the file otherwise than the arena: ${difference}`);
    check(arenaData.frames.length > 10 && (name !== "cut.jsonl" || arenaData.cut !== null), name + ": a replay too small to tell anything");
    check((name === "cut.jsonl") === arenaData.players.some(p => p.contestant === true), name + ": the trial's program is not told as such");
    const listed = await opened.evaluate(() => document.getElementById("scoreboard").querySelectorAll("tbody tr").length);
    check(listed > 0 && listed === arenaData.players.filter(p => p.join === 0).length, `${name}: ${listed} players listed at the start`);
    await opened.close();
  }
  // Anything else is said, and the page waits for a replay.
  const stray = await browser.newPage();
  await stray.goto("file://" + path.join(work, "arena-viewer.html"));
  await stray.setInputFiles("#pickfile", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello\n") });
  await stray.waitForFunction(() => /could not be shown/.test(document.getElementById("pickwhy").textContent), null, { timeout: 30000 }).catch(() => {});
  check(/could not be shown: line 1 of notes.txt is not a replay line/.test(await stray.textContent("#pickwhy")), "a file that is no replay: " + await stray.textContent("#pickwhy"));
  check(await stray.evaluate(() => window.viewer.file === null && window.viewer.frames === 0), "a page was drawn of a file that is no replay");
  await stray.close();

  // One page, one replay after another. Before a file, what cannot act yet is off (and the
  // speeds are there to choose); a file that cannot be shown over a replay is said above it
  // and the replay stays; "open another replay" keeps it until another is read: a given-up
  // choice and a bad file change nothing, a gzipped replay is read as the plain one.
  const gz = path.join(work, "v3.jsonl.gz"), broken = path.join(work, "broken.jsonl");
  writeFileSync(gz, gzipSync(text));
  writeFileSync(broken, "{}\n");
  const one = await browser.newPage();
  await one.setViewportSize({ width: 1280, height: 720 });
  one.on("pageerror", e => errors.push("one page: " + String(e)));
  await one.goto("file://" + path.join(work, "arena-viewer.html"));
  await one.waitForSelector("#picker:not([hidden])");
  const idle = await one.evaluate(() => ({ on: ["play", "back", "ahead", "frame", "clip", "zoomin"].filter(id => !document.getElementById(id).disabled),
    speeds: document.querySelectorAll("#speed option").length, file: window.viewer && window.viewer.file }));
  check(idle.on.length === 0 && idle.speeds === 9 && idle.file === null, "before a file, the controls: " + JSON.stringify(idle));
  if (shots) await one.screenshot({ path: path.join(shots, "viewer-before-a-file.png") });
  await one.setInputFiles("#pickfile", path.join(work, "v3.jsonl"));
  await one.waitForFunction(() => window.viewer.file === "v3.jsonl", null, { timeout: 60000 });
  const shown = () => one.evaluate(() => ({ file: viewer.file, frames: viewer.frames, notice: document.getElementById("notice").textContent,
    picker: !document.getElementById("picker").hidden }));
  const noticeSays = words => one.waitForFunction(w => document.getElementById("notice").textContent.includes(w), words, { timeout: 30000 }).catch(() => {});
  await one.evaluate(() => {
    const dropped = new DataTransfer();
    dropped.items.add(new File(["hello\n"], "notes.txt"));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true }));
  });
  await noticeSays("line 1 of notes.txt");
  const dropped = await shown();
  check(dropped.file === "v3.jsonl" && dropped.frames === frames.length && !dropped.picker &&
    /could not be shown: line 1 of notes.txt is not a replay line\..* Still shown: v3\.jsonl\./.test(dropped.notice), "a bad file dropped on a replay: " + JSON.stringify(dropped));
  if (shots) await one.screenshot({ path: path.join(shots, "viewer-bad-drop.png") });
  const choose = async () => (await Promise.all([one.waitForEvent("filechooser"), one.click("#openanother")]))[0];
  await choose();  // and given up
  await (await choose()).setFiles(broken);
  await noticeSays("broken.jsonl is not");
  const refused = await shown();
  check(refused.file === "v3.jsonl" && refused.frames === frames.length && /broken\.jsonl is not an arena replay/.test(refused.notice),
    "another replay chosen, given up, then not a replay: " + JSON.stringify(refused));
  await (await choose()).setFiles(gz);
  await one.waitForFunction(() => window.viewer.file === "v3.jsonl.gz", null, { timeout: 60000 }).catch(() => {});
  const unpacked = await shown();
  const gzDifference = firstDifference(await one.evaluate(() => window.viewer.replay), toldBy["v3.jsonl"], "");
  check(unpacked.file === "v3.jsonl.gz" && unpacked.notice === "" && gzDifference === null, "a gzipped replay: " + JSON.stringify(unpacked) + " " + gzDifference);
  await one.close();
  // A browser that cannot unpack it says what the file is.
  const older = await browser.newPage();
  await older.addInitScript(() => { delete window.DecompressionStream; });
  await older.goto("file://" + path.join(work, "arena-viewer.html"));
  await older.setInputFiles("#pickfile", gz);
  await older.waitForFunction(() => /could not be shown/.test(document.getElementById("pickwhy").textContent), null, { timeout: 30000 }).catch(() => {});
  check(/v3\.jsonl\.gz is gzip-compressed, which this browser cannot unpack/.test(await older.textContent("#pickwhy")), "gzip unread: " + await older.textContent("#pickwhy"));
  await older.close();
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log(`ok: ${frames.length} frames; pixels, scrubbing, keys, play, results at the end and names checked`);
