#!/usr/bin/env bash
# Plays one real-time game: the arena on 127.0.0.1:1986 with built-in opponents, zephy
# against it, and a scoreboard at the end. Ctrl-C ends the game early.
# SEED=n picks the game; DURATION=s its length in game seconds (default 60); the game can be
# watched live in a browser at http://127.0.0.1:HTTP_PORT/ (default 1987) while it is played.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure_packages.sh cmake make ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev libboost1.81-dev zlib1g-dev libsqlite3-dev libzstd-dev
bash scripts/configure.sh build-play -DCMAKE_BUILD_TYPE=Release -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF >/dev/null
cmake --build build-play -j "$(nproc)" --target zephy arena >/dev/null

seed=${SEED:-$(( (RANDOM << 15) | RANDOM ))}
duration=${DURATION:-60}
http_port=${HTTP_PORT:-1987}
mkdir -p out
arena_log=out/arena-$seed.log
zephy_log=out/zephy-$seed.log

./build-play/arena/arena --seed "$seed" --duration "$duration" --wait-players 1 --progress 10 --http "$http_port" \
  --replay "out/replay-$seed.jsonl" --results "out/results-$seed.json" >"$arena_log" 2>&1 &
arena_pid=$!
zephy_pid=

stop_game() {
  trap - INT TERM
  echo
  kill -INT "$arena_pid" 2>/dev/null || true
}
trap stop_game INT TERM

# Wait until the arena listens, or tell why it cannot.
for _ in $(seq 1 100); do
  grep -q "^arena: listening" "$arena_log" 2>/dev/null && break
  if ! kill -0 "$arena_pid" 2>/dev/null; then
    cat "$arena_log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "^arena: listening" "$arena_log"; then
  kill "$arena_pid" 2>/dev/null || true
  echo "play: the arena did not start listening; see $arena_log" >&2
  exit 1
fi

./build-play/driver/zephy >"$zephy_log" 2>&1 &
zephy_pid=$!

# Show the game's progress while it runs.
tail -n +1 -f "$arena_log" --pid "$arena_pid" &
tail_pid=$!
wait "$arena_pid" || true
wait "$tail_pid" 2>/dev/null || true

# zephy leaves by itself once the arena closes its connection.
for _ in $(seq 1 50); do
  kill -0 "$zephy_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$zephy_pid" 2>/dev/null || true
wait "$zephy_pid" 2>/dev/null || true
echo "zephy's console: $zephy_log"
