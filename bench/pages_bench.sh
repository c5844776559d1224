#!/usr/bin/env bash
# The replay page of real games: its size, the time to its first drawing and the heap it
# keeps, in headless Chromium, for a 60 s game, a crowded one (8 players, 200 rain), a
# 15-minute one and the 1-hour game (--duration 3600, run at 1000x), plus a 1-hour fast-mode
# game whose page holds zephy's reasons for every decision.
# Usage: bash bench/pages_bench.sh ARENA_BINARY   (from the repository's root)
set -euo pipefail
arena=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fast() {  # name decisions bots rain
  mkdir -p "$work/$1"
  "$arena" --fast --games 1 --seed 7 --replay-seeds 7 --replay "$work/$1" --decisions "$2" --bots "$3" --rain "$4" \
    --threads 1 > /dev/null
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
cd "$root/tests/browser"
for entry in "${pages[@]}"; do
  printf '%s: ' "${entry%%|*}"
  node ../../bench/viewer_bench.mjs "${entry#*|}" --open-only
done
