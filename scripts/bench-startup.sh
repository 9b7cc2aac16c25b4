#!/usr/bin/env bash
# bench-startup.sh [runs]: builds in Release the program with bench/jorv-bench.json compiled in
# and the bare WebKitGTK window of bench/, then starts each [runs] times (10 by default),
# interleaved, on the same local page under Xvfb, and prints the median time from process start
# to the page's load and the median memory (PSS) of each process tree, with both ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JORV_BENCH_BUILD:-$root/build-bench}
for tool in Xvfb dbus-run-session node; do
  command -v "$tool" >/dev/null || {
    echo "bench-startup: $tool is missing (scripts/test-e2e.sh installs it)" >&2
    exit 1
  }
done

# Quietly: the table is the output. The log, warnings included, shows only when the build fails.
log=$(mktemp)
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target jorv-bench-startup bare-webview; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "bench-startup: the build failed" >&2
  exit 1
fi
rm -f "$log"

# The session bus talks on standard error about the services it starts; the benchmark's own
# errors still come through (fd 3).
exec 3>&2
exec timeout 900 dbus-run-session -- sh -c 'exec node "$@" 2>&3' sh "$root/bench/startup.mjs" \
  "$build/bench/jorv-bench-startup" "$build/bench/bare-webview" "${1:-10}" 2>/dev/null
