#!/usr/bin/env bash
# bench-page-scripts-webkit.sh [starts] [loads]: builds in Release the program with
# bench/jorv-bench.json and the script clock of bench/, then under Xvfb has the program, clock
# preloaded, load the heavy page of bench/page-scripts.mjs (50 000 elements, 20 frames) [loads]
# times (5) in each of [starts] starts (5); prints what each start script costs at document start
# in the top frame and in a subframe, and the top page's DOMContentLoaded setup.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-page-scripts-webkit Xvfb dbus-run-session node
bench_build jorv-bench-startup script-clock

exec timeout 1800 dbus-run-session -- node "$root/bench/page-scripts-webkit.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/libscript-clock.so" "${1:-5}" "${2:-5}"
