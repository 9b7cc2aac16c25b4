#!/usr/bin/env bash
# bench-invoke.sh [calls] [runs]: builds in Release the program with bench/jorv-bench.json and
# the bare WebKitGTK bridge of bench/, then has a page in each make [calls] (10000) sequential
# invokes of a cheap command, [runs] (5) times interleaved, under Xvfb; prints the median and
# 99th-percentile round trip of each and their ratios.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-invoke Xvfb dbus-run-session node
bench_build jorv-bench-startup bare-bridge
exec timeout 1800 dbus-run-session -- node "$root/bench/invoke.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/bare-bridge" "${1:-10000}" "${2:-5}"
