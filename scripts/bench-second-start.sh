#!/usr/bin/env bash
# bench-second-start.sh [runs]: builds in Release the program with
# bench/jorv-bench-second-start.json compiled in, then under Xvfb times its first start (spawn to
# page loaded, median of five) and [runs] second starts (20 by default) against one running
# program whose window the activation shortcut hid: spawn to exit 0, the window shown again.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-second-start Xvfb dbus-run-session node xdotool
bench_build jorv-bench-second-start x11-probe

exec timeout 900 dbus-run-session -- node "$root/bench/second-start.mjs" \
  "$build/bench/jorv-bench-second-start" "${1:-20}"
