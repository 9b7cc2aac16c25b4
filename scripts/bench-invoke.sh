#!/usr/bin/env bash
# bench-invoke.sh [calls] [runs]: builds in Release the program with bench/jorv-bench.json and
# the bare WebKitGTK bridge of bench/, then has a page in each make [calls] (10000) sequential
# invokes of a cheap command, [runs] (5) times interleaved, under Xvfb; prints the median and
# 99th-percentile round trip of each and their ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JORV_BENCH_BUILD:-$root/build-bench}
for tool in Xvfb dbus-run-session node; do
  command -v "$tool" >/dev/null || {
    echo "bench-invoke: $tool is missing (scripts/test-e2e.sh installs it)" >&2
    exit 1
  }
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 &&
  cmake --build "$build" --target jorv-bench-startup bare-bridge >>"$log" 2>&1 || {
  cat "$log" >&2
  exit 1
}
exec timeout 1800 dbus-run-session -- node "$root/bench/invoke.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/bare-bridge" "${1:-10000}" "${2:-5}"
