// The viewer page as the arena writes it, for pages of games made by hand: the arena writes
// its page for a replay of no frames, and a crafted data object takes that replay's place.
// The places of the page's compact arrays come from that page too, never from here.
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

// arenaPath: the arena binary; work: a folder of the caller's, where the page is written.
// Returns { A, pageOf }: A as the page reads it ({ cloud, wind, absorbed, frame }, each
// naming its places), and pageOf(file, data) writing the page with data at `file`.
export function arenaPage(arenaPath, work) {
  if (!arenaPath) throw new Error("the arena binary is needed: it writes the page");
  const replay = path.join(work, "arena-page.jsonl");
  writeFileSync(replay, JSON.stringify({ format: "arena-replay", version: 2, seed: 0, width: 1000, height: 1000, players: [] }) + "\n");
  const run = spawnSync(arenaPath, ["--view", replay], { encoding: "utf8" });
  if (run.status !== 0) throw new Error("arena --view " + replay + " failed:\n" + run.stdout + run.stderr);
  const template = readFileSync(path.join(work, "arena-page.html"), "utf8");
  // The data (packed, or JSON with every '<' escaped) holds no '<', so the element ends at
  // the first one. A crafted game goes in as plain JSON, which the page reads as well.
  const data = /<script type="text\/plain" id="replay" data-form="[^"]*">[^<]*<\/script>/;
  if (!data.test(template)) throw new Error("the arena's page has no data element");
  return {
    A: placesOf(template),
    pageOf(file, value) {
      const text = JSON.stringify(value).replace(/</g, "\\u003c");
      writeFileSync(file, template.replace(data, () => '<script type="text/plain" id="replay" data-form="json">' + text + "</script>"));
      return file;
    },
  };
}

// The places of the compact arrays as a page the arena wrote or served reads them.
export function placesOf(pageText) {
  const places = /^const A = (\{.*\});$/m.exec(pageText);
  if (!places) throw new Error("the page names no places of its arrays");
  return JSON.parse(places[1]);
}

// One compact array from its values by name: arrayOf(A.cloud, { id: 1, kind: "R", owner: -1, x: 10, y: 20, mass: 3 }).
export function arrayOf(places, values) {
  const array = [];
  for (const [name, value] of Object.entries(values)) {
    if (!Number.isInteger(places[name])) throw new Error("no place named " + name + " in " + JSON.stringify(places));
    array[places[name]] = value;
  }
  // A place left out would go into the page as null.
  if (Object.keys(array).length !== array.length) throw new Error("a gap in " + JSON.stringify(values));
  return array;
}
