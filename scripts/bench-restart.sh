#!/usr/bin/env bash
# bench-restart.sh [runs]: builds in Release the program with bench/jorv-bench-restart.json
# compiled in, then under Xvfb closes its window and starts it again at once, [runs] times (10 by
# default) for a plain page and for a page with a service worker: from the window gone, how long
# until the program has ended and until the new start's window shows.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-restart Xvfb dbus-run-session node
bench_build jorv-bench-restart x11-probe

exec timeout 900 dbus-run-session -- node "$root/bench/restart.mjs" \
  "$build/bench/jorv-bench-restart" "${1:-10}"
