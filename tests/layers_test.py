#!/usr/bin/env python3
"""Holds every #include of the program's folders to the order of the layers.

Each folder is one library with one job. A folder may include its own headers and those of
the folders listed before it that it names; an include of any other folder (a later one: an
arrow back up; or an earlier one it does not name) fails, as does a folder that is in no
layer. Since each folder may only use earlier ones, the graph has no circle.
Each folder of arena/ is also one CMake library named after it (arena/sim: arena_sim), whose
sources are exactly the folder's .cpp files; arena/app is the program itself.

Usage: layers_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

# Bottom up: each folder and the folders below it that it may use.
LAYERS = [
    ("platform", []),
    ("game", []),
    ("link", ["platform", "game"]),
    ("steering", ["game"]),
    ("driver", ["platform", "game", "link", "steering"]),
    ("kits/cpp", ["platform", "game", "link"]),
    ("arena/system", []),
    ("arena/sim", ["game", "steering"]),
    ("arena/record", ["game", "arena/system", "arena/sim"]),
    ("arena/protocol", ["game", "arena/system", "arena/sim"]),
    ("arena/net", ["game", "arena/sim", "arena/record", "arena/protocol"]),
    ("arena/viewer", ["game", "arena/sim", "arena/record"]),
    ("arena/live", ["arena/sim", "arena/record", "arena/viewer"]),
    ("arena/tournament", ["arena/sim", "arena/record"]),
    ("arena/programs", ["game", "arena/system", "arena/sim", "arena/record", "arena/protocol", "arena/net", "arena/tournament"]),
    ("arena/ladder", ["game", "arena/system", "arena/sim", "arena/record", "arena/viewer", "arena/tournament",
                      "arena/programs"]),
    ("arena/league_web", ["arena/sim", "arena/record", "arena/viewer", "arena/live", "arena/tournament",
                          "arena/ladder"]),
    ("arena/app", ["game", "arena/system", "arena/sim", "arena/record", "arena/protocol", "arena/net", "arena/viewer",
                   "arena/live", "arena/tournament", "arena/programs", "arena/ladder", "arena/league_web"]),
]
SOURCES = (".h", ".cpp", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, folders):
    """The layer folder that holds `path` (relative to the root), or None."""
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def include_faults(root):
    order = [name for name, _ in LAYERS]
    allowed = dict(LAYERS)
    faults = []
    for name, uses in LAYERS:
        for used in uses:
            if used not in order[:order.index(name)]:
                faults.append(f"the table lets {name} use {used}, which is not below it")
    tops = {name.split("/")[0] for name in order}
    for path in sorted(p for top in tops for p in (root / top).rglob("*") if p.suffix in SOURCES):
        relative = path.relative_to(root).as_posix()
        own = folder_of(relative, order)
        if own is None:
            faults.append(f"{relative}: its folder is in no layer")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = folder_of(included, order)
            if target is None and "/" not in included:
                continue  # a header beside it, or a generated one of its own
            if target is None:
                faults.append(f"{relative}: includes {included}, of no layer")
            elif target != own and target not in allowed[own]:
                way = "back up" if order.index(target) > order.index(own) else "sideways"
                faults.append(f"{relative}: includes {included}: {own} may not use {target} (an arrow {way})")
    return faults


def library_faults(root):
    """Each arena folder one library named after it, built of exactly the folder's sources."""
    cmake = (root / "arena" / "CMakeLists.txt").read_text(encoding="utf-8")
    faults = []
    libraries = {m.group(1): m.group(2).split() for m in
                 re.finditer(r"add_library\((\w+)\s+STATIC\s+([^)]*)\)", cmake)}
    # A source named after the system stands for each system's own.
    libraries = {name: [each for s in sources for each in
                        ([s.replace("${ARENA_SYSTEM}", system) for system in ("posix", "win32")]
                         if "${ARENA_SYSTEM}" in s else [s])]
                 for name, sources in libraries.items()}
    for name, _ in LAYERS:
        if not name.startswith("arena/") or name == "arena/app":
            continue
        folder = name.split("/")[1]
        sources = libraries.get("arena_" + folder)
        if sources is None:
            faults.append(f"{name}: no library arena_{folder}")
            continue
        outside = [s for s in sources if not s.startswith(folder + "/")]
        if outside:
            faults.append(f"arena_{folder} builds sources of other folders: {' '.join(outside)}")
        present = {p.relative_to(root / "arena").as_posix() for p in (root / "arena" / folder).glob("*.cpp")}
        missing = sorted(present - set(sources))
        if missing:
            faults.append(f"{name}: {' '.join(missing)} in no library of its own")
    for library, sources in libraries.items():
        folder = library.removeprefix("arena_")
        if not any(name == "arena/" + folder for name, _ in LAYERS):
            faults.append(f"{library}: a library of no layer folder")
    return faults


def self_check():
    """The check itself finds an arrow back up, one sideways and a folder of no layer."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        planted = {
            "arena/sim/world.h": '#include "arena/record/results.h"\n',      # back up
            "arena/viewer/page.h": '#include "arena/live/feed.h"\n',         # back up
            "arena/tournament/t.cpp": '#include "arena/viewer/viewer.h"\n',  # sideways
            "arena/extra/x.h": "",                                          # no layer
            "arena/record/ok.h": '#include "arena/sim/world.h"\n#include "beside.h"\n',
        }
        for relative, text in planted.items():
            (root / relative).parent.mkdir(parents=True, exist_ok=True)
            (root / relative).write_text(text)
        found = include_faults(root)
        expected = ["arena/sim/world.h", "arena/viewer/page.h", "arena/tournament/t.cpp", "arena/extra/x.h"]
        for relative in expected:
            if not any(f.startswith(relative + ":") for f in found):
                return [f"the check misses the fault planted in {relative}: {found}"]
        if any(f.startswith("arena/record/ok.h") for f in found):
            return [f"the check blames an allowed include: {found}"]
    return []


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = self_check() + include_faults(root) + library_faults(root)
    for fault in faults:
        print("FAIL: " + fault)
    if faults:
        sys.exit(1)
    print(f"ok: every include of {len(LAYERS)} folders runs down the layers; each arena folder is its own library")


if __name__ == "__main__":
    main()
