#!/usr/bin/env bash
# bench-startup.sh [runs]: builds in Release the program with bench/jorv-bench.json compiled in
# and the bare WebKitGTK window of bench/, then starts each [runs] times (10 by default),
# interleaved, on the same local page under Xvfb, and prints the median time from process start
# to the page's load and the median memory (PSS) of each process tree, with both ratios.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-startup Xvfb dbus-run-session node
bench_build jorv-bench-startup bare-webview

# The session bus talks on standard error about the services it starts; the benchmark's own
# errors still come through (fd 3).
exec 3>&2
exec timeout 900 dbus-run-session -- sh -c 'exec node "$@" 2>&3' sh "$root/bench/startup.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/bare-webview" "${1:-10}" 2>/dev/null
