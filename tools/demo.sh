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
# A first dashboard full of figures: one collection of the demo account, as the collect button
# or the morning's scheduled run would make it (a later start the same day finds it done).
echo "demo: collecting the demo account wingseller01 from the simulated marketplace..."
if PLUMARO_CONFIG="$settings" PLUMARO_PORTAL_PASSWORD=wing-pass-01 \
    "$build/bin/plumaroctl" --home "$build/bin" collect all --account wingseller01; then
  echo "demo: collected"
else
  echo "demo: some items were not collected; the dashboard's 데이터 수집 button tries again"
fi
PLUMARO_CONFIG="$settings" "$build/bin/plumaroctl" --home "$build/bin" recompute \
  --account wingseller01 || echo "demo: the daily totals were not recomputed"
echo "demo: sign in with  seller@example.com  /  plumaro-demo"
echo "demo: without a display, open the address on the line beginning 'open' (it carries this"
echo "      start's access key; nothing else on the machine gets in without it)"
# The demo leaves the user's scheduled tasks alone (no daily 08:00 crawl is registered).
PLUMARO_CONFIG="$settings" PLUMARO_NO_SCHEDULE=1 "$build/bin/plumaro"
