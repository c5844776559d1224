"""A replay file read back for the tests: the header, each frame made whole (every cloud's
array, by id) by the fields arena/record/replay_format.json declares, and the results.
Frames of version 3 hold only what changed since the frame before."""
import json
import math
import os

with open(os.path.join(os.path.dirname(__file__), "..", "..", "arena", "record", "replay_format.json")) as f:
    FORMAT = json.load(f)
# Each cloud field's place in a whole frame's cloud arrays.
CLOUD = {field["name"]: k for k, field in enumerate(FORMAT["cloud"])}
MOVED = [k for k, field in enumerate(FORMAT["cloud"]) if field["written"] == "move"]


def round_away(v):
    return math.copysign(math.floor(abs(v) + 0.5), v)


def replay_of(path):
    """(header, whole frames, results or None)."""
    with open(path) as f:
        lines = [json.loads(line) for line in f if line.strip()]
    header, frames, alive = lines[0], [], {}
    scale = lambda k: FORMAT["cloud"][k]["scale"]
    for line in lines[1:]:
        if "frame" not in line:
            continue
        if header.get("version", 1) < 3:
            frames.append(line)
            continue
        for cloud_id in line["gone"]:
            del alive[cloud_id]
        moves = iter(line["moves"])
        for cloud_id in sorted(alive):
            values, steps = alive[cloud_id]
            for k in MOVED:
                steps[k] += next(moves)
                values[k] = steps[k] / scale(k)
        for cloud_id, k, value in line["changes"]:
            values, steps = alive[cloud_id]
            values[k] = value
            if k in MOVED:
                steps[k] = round_away(value * scale(k))
        for c in line["born"]:
            alive[c[CLOUD["id"]]] = (list(c), {k: round_away(c[k] * scale(k)) for k in MOVED})
        clouds = [list(alive[cloud_id][0]) for cloud_id in sorted(alive)]
        frames.append({"frame": line["frame"], "time": line["time"], "clouds": clouds, "events": line["events"]})
    return header, frames, lines[-1].get("results")
