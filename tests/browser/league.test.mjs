// The league's pages in headless Chromium: a league of the real zephy, two built-in opponents
// and a program that crashes (its command holding markup) plays a few games, then its pages
// are served and read as a person would read them. The leaderboard equals the league's own
// table, row for row and in rating order; an entry's page shows its rating, a chart with a
// point for every game, its recent games, its forfeits with their reasons and what it printed;
// a game's page shows its placings and each program's output, and opens that game's replay;
// the hostile command stays text; no request leaves the league.
// Usage: node league.test.mjs ARENA_BINARY ZEPHY_BINARY [SCREENSHOT_FOLDER]
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { patient } from "./patience.mjs";

const [arenaPath, zephyPath, shots] = process.argv.slice(2);
const GAMES = 5;
const HOSTILE = "sh -c 'exit 3' # <img src=x onerror=window.pwned=1><script>window.pwned=2</script>";
const work = mkdtempSync(path.join(os.tmpdir(), "league-"));
const league = path.join(work, "league.db");
const failures = [];
const check = (ok, message) => { if (!ok) failures.push(message); };

function ladder(...args) {
  // A busy machine plays the games slowly: the league's own run may take minutes.
  const run = spawnSync(arenaPath, ["ladder", "--league", league, ...args], { encoding: "utf8", timeout: 600000 });
  if (run.status !== 0) throw new Error("arena ladder " + args.join(" ") + ": status " + run.status + "\n" + run.stdout + run.stderr);
  return run.stdout;
}

// Starts the pages' server; resolves with it and its address.
function serve() {
  const server = spawn(arenaPath, ["ladder", "--league", league, "serve", "--http", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  return new Promise((resolve, reject) => {
    server.stdout.on("data", chunk => {
      out += chunk;
      const at = out.match(/pages at (http:\S+)/);
      if (at) resolve({ server, url: at[1] });
    });
    server.on("exit", () => reject(new Error("arena ladder serve exited:\n" + out)));
  });
}

// Plays `games` more games with the pages served (on a port of their own); resolves with the
// league's process and the pages' address.
function runLeague(games) {
  const child = spawn(arenaPath, ["ladder", "--league", league, "run", "--games", String(games), "--seats", "3",
    "--decisions", "40", "--http", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  return new Promise((resolve, reject) => {
    child.stdout.on("data", chunk => {
      out += chunk;
      const at = out.match(/pages at (http:\S+)/);
      if (at) resolve({ league: child, url: at[1] });
    });
    child.on("exit", () => reject(new Error("arena ladder run exited:\n" + out)));
  });
}
const exitOf = child => child.exitCode !== null || child.signalCode !== null ? Promise.resolve(child.exitCode)
  : new Promise(resolve => child.on("exit", code => resolve(code)));

// What `probe` returns in the page once it is truthy, or null after ten minutes: the page may
// load anew meanwhile (a live page does, for a new game), and a busy machine may be slow.
async function until(tab, probe, arg) {
  const deadline = Date.now() + 600000;
  while (Date.now() < deadline) {
    try {
      const got = await tab.evaluate(probe, arg);
      if (got) return got;
    } catch (_) { /* the page was loading anew */ }
    await new Promise(resolve => setTimeout(resolve, 200));
  }
  return null;
}

ladder("add", "zephy=" + path.resolve(zephyPath));
ladder("add", "--builtin", "pilot");
ladder("add", "--builtin", "chaser");
ladder("add", "crash=" + HOSTILE);
ladder("run", "--games", String(GAMES), "--seats", "3", "--decisions", "8", "--unsafe-programs");
const table = JSON.parse(ladder("show", "--json"));
const byLabel = Object.fromEntries(table.entries.map(e => [e.label, e]));
const one = n => n.toFixed(1);

const { server, url } = await serve();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const desktop = patient(await browser.newContext({ viewport: { width: 1200, height: 850 } }));
  const tab = await desktop.newPage();
  const errors = [], strangers = [];
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("request", r => { if (!r.url().startsWith(url) && !r.url().startsWith("data:")) strangers.push(r.url()); });

  // The leaderboard, against the league's own table.
  await tab.goto(url);
  const rows = await tab.$$eval("#leaderboard tbody tr", trs => trs.map(tr => {
    const cells = [...tr.querySelectorAll("td")].map(td => td.textContent.trim());
    return { label: cells[1], kind: cells[2], state: cells[3], rating: cells[4], games: cells[5], wins: cells[6], place: cells[7], trend: cells[8] };
  }));
  check(rows.length === table.entries.length, "leaderboard rows: " + rows.length + ", entries: " + table.entries.length);
  const expectedOrder = [...table.entries].sort((a, b) => b.rating - a.rating).map(e => e.label);
  check(JSON.stringify(rows.map(r => r.label)) === JSON.stringify(expectedOrder), "leaderboard order: " + rows.map(r => r.label));
  for (const row of rows) {
    const e = byLabel[row.label];
    check(e !== undefined, "a row of no entry: " + row.label);
    if (!e) continue;
    check(row.rating === one(e.rating) + " ± " + one(2 * e.deviation), row.label + " rating " + row.rating);
    check(row.games === String(e.games) && row.wins === String(e.wins), row.label + " games/wins " + row.games + "/" + row.wins);
    check(row.place === (e.games > 0 ? e.mean_place.toFixed(2) : "–"), row.label + " mean place " + row.place);
    check(row.kind === e.kind && row.state === e.state, row.label + " kind/state " + row.kind + "/" + row.state);
  }
  check(table.games === GAMES, "the league holds " + table.games + " games");
  if (shots) await tab.screenshot({ path: path.join(shots, "league-leaderboard.png"), fullPage: true });

  // The crashing program's page: its command as text, a point per game, every game a forfeit.
  await tab.click("#leaderboard a >> text=crash");
  await tab.waitForSelector("#entry-label");
  const crash = byLabel.crash;
  const entry = await tab.evaluate(() => ({
    label: document.getElementById("entry-label").textContent,
    command: document.querySelector("code").textContent,
    images: document.querySelectorAll("img, script").length,
    points: document.querySelector("#rating-chart polyline")?.getAttribute("points").trim().split(/\s+/).length ?? 0,
    recent: document.querySelectorAll("#recent-games tbody tr").length,
    forfeits: [...document.querySelectorAll("#forfeits tbody tr td:last-child")].map(td => td.textContent),
    pwned: window.pwned,
  }));
  check(entry.label === "crash" && entry.command === HOSTILE, "the hostile command as shown: " + entry.command);
  check(entry.images === 0 && entry.pwned === undefined, "the hostile command became markup");
  check(entry.points === crash.games + 1, "chart points " + entry.points + " for " + crash.games + " games");
  check(entry.recent === crash.games, "recent games " + entry.recent + " of " + crash.games);
  check(entry.forfeits.length === crash.games && entry.forfeits.every(f => /never joined/.test(f)),
        "forfeits: " + JSON.stringify(entry.forfeits));
  if (shots) await tab.screenshot({ path: path.join(shots, "league-entry.png"), fullPage: true });

  // What it printed, game by game: nothing, said so.
  const printed = await tab.$$eval("details.output", ds => ds.map(d => d.textContent));
  check(printed.length === Math.min(5, crash.games) && printed.every(t => /It printed nothing/.test(t)),
        "what crash printed, on its page: " + JSON.stringify(printed));

  // A game's page: who placed where, what each program printed, and a way to its replay.
  const gameLink = await tab.$eval("#recent-games tbody tr a", a => ({ href: a.getAttribute("href"), seed: a.closest("tr").children[1].textContent,
    seats: Number(a.closest("tr").children[2].textContent.split(" of ")[1]) }));
  await tab.click("#recent-games tbody tr a");
  await tab.waitForSelector("#placings");
  const game = await tab.evaluate(() => ({
    placed: document.querySelectorAll("#placings tbody tr").length,
    outputs: Object.fromEntries([...document.querySelectorAll("details.output")].map(d =>
      [d.querySelector("summary").textContent.split(" (")[0], d.textContent])),
  }));
  check(game.placed === gameLink.seats, "the game page's placings: " + game.placed + " of " + gameLink.seats);
  check(/It printed nothing/.test(game.outputs.crash ?? "") &&
        (game.outputs.zephy === undefined || /socket up and running/.test(game.outputs.zephy)),
        "what the programs printed, on the game's page: " + JSON.stringify(game.outputs));
  await tab.click("details.output summary");
  if (shots) await tab.screenshot({ path: path.join(shots, "league-game-page.png"), fullPage: true });
  await tab.click("#replay");
  await tab.waitForFunction(() => window.viewer !== undefined, null, { timeout: 60000 });
  const replay = await tab.evaluate(() => ({ seed: window.viewer.replay.seed, frames: window.viewer.replay.frames.length,
    players: window.viewer.replay.players.map(p => p.name) }));
  check(String(replay.seed) === gameLink.seed && replay.frames > 1, "the game page's replay: " + JSON.stringify(replay) + " for " + JSON.stringify(gameLink));
  // Everyone seated but the program that never joined.
  check(replay.players.length === gameLink.seats - 1, "the replay's players: " + replay.players + " of " + gameLink.seats + " seated");
  if (shots) await tab.screenshot({ path: path.join(shots, "league-game.png") });

  // The fit, and what is not there.
  await tab.goto(url + "fit");
  const fitted = await tab.$$eval("#fit tbody tr", trs => trs.length);
  check(fitted === table.entries.length, "fit rows " + fitted);
  const missing = await tab.goto(url + "entry/999");
  check(missing.status() === 404, "an entry of none: " + missing.status());
  check(errors.length === 0, "page errors: " + errors.join("; "));
  check(strangers.length === 0, "requests beyond the league: " + strangers.join(", "));

  // On a phone: the page is no wider than the screen, and the leaderboard shows every column
  // of every row on it, each value named, with nothing behind a sideways scroll.
  const phone = patient(await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true }));
  const small = await phone.newPage();
  await small.goto(url);
  const widths = await small.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  check(widths.page <= widths.view, "the phone's page is wider than its screen: " + JSON.stringify(widths));
  const onPhone = await small.evaluate(() => {
    const box = document.getElementById("leaderboard").parentElement, columns = [...document.querySelectorAll("#leaderboard thead th")].map(th => th.textContent);
    const hidden = [];
    for (const tr of document.querySelectorAll("#leaderboard tbody tr")) {
      [...tr.children].forEach((td, k) => {
        const r = td.getBoundingClientRect(), named = td.classList.contains("name") || getComputedStyle(td, "::before").content.includes(columns[k]);
        if (!(r.width > 0 && r.height > 0 && r.left >= 0 && r.right <= window.innerWidth && named)) hidden.push(columns[k] + " of " + tr.children[1].textContent);
      });
    }
    return { hidden, scrolls: box.scrollWidth > box.clientWidth, rows: document.querySelectorAll("#leaderboard tbody tr").length };
  });
  check(onPhone.rows > 0 && onPhone.hidden.length === 0 && !onPhone.scrolls, "the leaderboard on a phone: " + JSON.stringify(onPhone));
  if (shots) await small.screenshot({ path: path.join(shots, "league-leaderboard-phone.png"), fullPage: true });
  await small.goto(url + "entry/" + crash.id);
  if (shots) await small.screenshot({ path: path.join(shots, "league-entry-phone.png"), fullPage: true });

  // zephy's own output, on its page and on a phone: opened, it is read, and it stays within the screen.
  await small.goto(url + "entry/" + byLabel.zephy.id);
  await small.click("details.output summary");
  const zephyPrinted = await small.evaluate(() => ({ text: document.querySelector("details.output pre")?.textContent ?? "",
    page: document.documentElement.scrollWidth, view: window.innerWidth }));
  check(/socket up and running/.test(zephyPrinted.text), "what zephy printed, on its page: " + zephyPrinted.text.slice(0, 200));
  check(zephyPrinted.page <= zephyPrinted.view, "zephy's output is wider than the phone: " + JSON.stringify(zephyPrinted));
  if (shots) await small.screenshot({ path: path.join(shots, "league-output-phone.png"), fullPage: true });

  // The game being played now, while the league plays: its live page shows a game of the
  // entries that play, then the next game once the first is over, then that the games are.
  ladder("pause", "crash");
  const playing = await runLeague(2);
  try {
    const now = await desktop.newPage();
    now.on("pageerror", e => errors.push(String(e)));
    await now.goto(playing.url + "now");
    // Waited for until all three have joined: zephy, a program, joins after the built-in two.
    const first = await until(now, () => {
      const names = [...document.querySelectorAll("#scoreboard tbody tr .name")].map(td => td.textContent.replace(/-\d+$/, ""));
      return window.viewer && viewer.frames > 1 && viewer.gameId && names.length >= 3 &&
        { game: viewer.gameId, title: document.getElementById("title").textContent, names: names.sort() };
    });
    const seed = first && Number((/seed (\d+)/.exec(first.title) || [])[1]);
    check(first && (seed === GAMES + 1 || seed === GAMES + 2) && JSON.stringify(first.names) === JSON.stringify(["chaser", "pilot", "zephy"]),
          "the game now: " + JSON.stringify(first));
    if (shots) await now.screenshot({ path: path.join(shots, "league-now.png") });
    // The page comes back for the next game by itself (unless the machine was so slow that
    // the page first came during the last game).
    if (seed === GAMES + 1) {
      const second = await until(now, g => window.viewer && viewer.gameId && viewer.gameId !== g && viewer.frames > 1 &&
        document.getElementById("title").textContent, first.game);
      check(second && new RegExp("seed " + (GAMES + 2) + "\\b").test(second), "the next game now: " + second);
    }
    const code = await exitOf(playing.league);
    check(code === 0, "the league run with its pages ended with " + code);
    const over = await until(now, () => /over/.test(document.getElementById("notice").textContent) && document.getElementById("notice").textContent);
    check(over, "the page of the game now does not say the league stopped playing");
  } finally {
    playing.league.kill("SIGINT");
    await exitOf(playing.league);
  }
  check(errors.length === 0, "page errors: " + errors.join("; "));
} finally {
  await browser.close();
  server.kill("SIGINT");
  await new Promise(resolve => server.exitCode !== null ? resolve() : server.on("exit", resolve));
  rmSync(work, { recursive: true, force: true });
}
if (failures.length) {
  console.log("FAIL:\n" + failures.join("\n"));
  process.exit(1);
}
console.log("ok: the league's pages (" + GAMES + " games, " + table.entries.length + " entries)");
