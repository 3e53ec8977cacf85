#!/usr/bin/env bash
# Starts the simulated outside world and the application pointed at it. The application serves on
# 127.0.0.1 (in a window when a display is available). Ctrl-C stops both.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
home="$build/demo"
mkdir -p "$home"
settings="$home/plumaro.toml"
sim_out="$home/sim.out"
"$build/bin/plumaro-sim" --settings "$settings" > "$sim_out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do grep -q '^ready$' "$sim_out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$sim_out" || { echo "demo: the simulator did not start"; exit 1; }
echo "demo: simulator:"; grep -v '^ready$' "$sim_out" | sed 's/^/  /'
printf '[paths]\nprogram_folder = "%s"\n' "$build/bin" >> "$settings"
echo "demo: sign in with  seller@example.com  /  plumaro-demo"
# The demo leaves the user's scheduled tasks alone (no daily 08:00 crawl is registered).
PLUMARO_CONFIG="$settings" PLUMARO_NO_SCHEDULE=1 "$build/bin/plumaro"
