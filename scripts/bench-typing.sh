#!/usr/bin/env bash
# bench-typing.sh [runs] [keys]: builds in Release the program with bench/jorv-bench.json compiled
# in and the bare WebKitGTK window of bench/, then under Xvfb types [keys] (100) keys with xdotool,
# faster than the page can take them, into a page that re-renders some 3000 elements on every key, in each
# [runs] (8) times interleaved; prints the medians of the page's time per key and of the keys'
# latency from typed to applied, with their ratios. A key that never reaches the page fails it.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-typing Xvfb dbus-run-session node xdotool
bench_build jorv-bench-startup bare-webview x11-probe

# The session bus talks on standard error about the services it starts; the benchmark's own
# errors still come through (fd 3).
exec 3>&2
exec timeout 1800 dbus-run-session -- sh -c 'exec node "$@" 2>&3' sh "$root/bench/typing.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/bare-webview" "${1:-8}" "${2:-100}" 2>/dev/null
