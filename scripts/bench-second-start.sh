#!/usr/bin/env bash
# bench-second-start.sh [runs]: builds in Release the program with
# bench/jorv-bench-second-start.json compiled in, then under Xvfb times its first start (spawn to
# page loaded, median of five) and [runs] second starts (20 by default) against one running
# program whose window the activation shortcut hid: spawn to exit 0, the window shown again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JORV_BENCH_BUILD:-$root/build-bench}
for tool in Xvfb dbus-run-session node xdotool; do
  command -v "$tool" >/dev/null || {
    echo "bench-second-start: $tool is missing (scripts/test-e2e.sh installs it)" >&2
    exit 1
  }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target jorv-bench-second-start x11-probe

exec timeout 900 dbus-run-session -- node "$root/bench/second-start.mjs" \
  "$build/bench/jorv-bench-second-start" "${1:-20}"
