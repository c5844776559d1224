// A replay file read back for the tests: the header, and each frame made whole (every
// cloud's array, by id), by the fields arena/record/replay_format.json declares; frames of
// version 3 hold only what changed since the frame before.
import { readFileSync } from "node:fs";

const format = JSON.parse(readFileSync(new URL("../../arena/record/replay_format.json", import.meta.url), "utf8"));
/// Each cloud field's place in a whole frame's cloud arrays.
export const cloudPlace = Object.fromEntries(format.cloud.map((f, k) => [f.name, k]));
/// How many of a cloud's fields a replay of that version writes: those it had, the first.
export const cloudFieldsIn = version => format.cloud.filter(f => f.since <= version).length;

const roundAway = v => Math.sign(v) * Math.round(Math.abs(v));

export function replayLines(file) {
  const lines = readFileSync(file, "utf8").trim().split("\n").map(l => JSON.parse(l));
  const header = lines[0], frames = [], alive = new Map();
  const moved = format.cloud.flatMap((f, k) => f.written === "move" ? [k] : []);
  for (const line of lines.slice(1)) {
    if (!("frame" in line)) continue;
    if ((header.version ?? 1) < 3) { frames.push(line); continue; }
    for (const id of line.gone) alive.delete(id);
    let next = 0;
    for (const c of [...alive.values()]) for (const k of moved) { c.steps[k] += line.moves[next++]; c.values[k] = c.steps[k] / format.cloud[k].scale; }
    for (const [id, k, v] of line.changes) { const c = alive.get(id); c.values[k] = v; c.steps[k] = roundAway(v * (format.cloud[k].scale || 1)); }
    for (const c of line.born) alive.set(c[cloudPlace.id], { values: c.slice(), steps: c.map((v, k) => moved.includes(k) ? roundAway(v * format.cloud[k].scale) : 0) });
    const clouds = [...alive.entries()].sort((a, b) => a[0] - b[0]).map(([, c]) => c.values.slice());
    frames.push({ frame: line.frame, time: line.time, clouds, events: line.events });
  }
  return { header, frames };
}
