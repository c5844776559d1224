#!/usr/bin/env bash
# The replay page of real games: its size, the time to its first drawing and the heap it
# keeps, in headless Chromium, for a 60 s game, a crowded one (8 players, 200 rain), a
# 15-minute one and the 1-hour game (--duration 3600, run at 1000x), plus a 1-hour fast-mode
# game whose page holds zephy's reasons for every decision; then the crowded game of 19
# players (zephy and 18 opponents) and 600 rain clouds played at 64x (bench/play_bench.mjs:
# frames per second by requestAnimationFrame, the main thread's busy share), on this machine
# and with the processor slowed twice (Chromium's throttling: as slow as the machines it was
# first seen to miss frames on).
# Usage: bash bench/pages_bench.sh ARENA_BINARY   (from the repository's root)
set -euo pipefail
arena=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fast() {  # name decisions bots rain [world side]
  mkdir -p "$work/$1"
  "$arena" --fast --games 1 --seed 7 --replay-seeds 7 --replay "$work/$1" --decisions "$2" --bots "$3" --rain "$4" \
    --width "${5:-800}" --height "${5:-800}" --threads 1 > /dev/null
  echo "$work/$1/seed-7.html"
}
realtime() {  # name duration
  mkdir -p "$work/$1"
  "$arena" --seed 7 --duration "$2" --time-scale 1000 --port 0 --replay "$work/$1/game.jsonl" > /dev/null
  echo "$work/$1/game.html"
}

pages=(
  "60 s game|$(realtime g60 60)"
  "crowded (8 players, 200 rain)|$(fast crowded 75 idle,drifter,chaser,chaser,pilot,pilot,drifter 200)"
  "15-minute game|$(realtime g15m 900)"
  "1-hour game|$(realtime g1h 3600)"
  "1-hour fast-mode game with zephy's reasons|$(fast g1hz 4494 idle,drifter,chaser,chaser,pilot 40)"
)
# 19 players and 600 rain need a larger world than the default to be seated at all.
eighteen=idle,drifter,chaser,pilot,idle,drifter,chaser,pilot,idle,drifter,chaser,pilot,idle,drifter,chaser,pilot,chaser,pilot
crowded19=$(fast crowded19 75 "$eighteen" 600 1200)
cd "$root/tests/browser"
for entry in "${pages[@]}"; do
  printf '%s: ' "${entry%%|*}"
  node ../../bench/viewer_bench.mjs "${entry#*|}" --open-only
done
for slowdown in 1 2; do
  for size in 1440x900 390x844; do
    printf 'crowded (19 players, 600 rain) at 64x, %s, processor slowed %sx: ' "$size" "$slowdown"
    node ../../bench/play_bench.mjs "$crowded19" 64 6 "$size" "$slowdown"
  done
done
