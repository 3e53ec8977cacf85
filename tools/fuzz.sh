#!/usr/bin/env bash
# Runs every fuzzer built in the given build folder for FUZZ_SECONDS (default 60) each.
set -euo pipefail
build="${1:-build-fuzz}"
secs="${FUZZ_SECONDS:-60}"
shopt -s nullglob
for f in "$build"/bin/*_fuzz; do
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="testdata/fuzz/$name"
  [[ -d "$seeds" ]] || seeds=""
  echo "fuzz: $name for ${secs}s"
  "$f" -max_total_time="$secs" -rss_limit_mb=2048 "$corpus" $seeds
done
