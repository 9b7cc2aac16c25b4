#!/usr/bin/env bash
# bench-close-question.sh [runs] [busy processes]: builds in Release the end-to-end variant
# "closing", then under Xvfb, with [busy processes] (one per core by default) spinning beside it,
# closes an editor whose beforeunload works 0, 100 and 1000 ms before it asks, [runs] times each
# (6): how often the leave question came.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
bench_needs bench-close-question Xvfb dbus-run-session node xdotool
bench_build jorv-e2e-closing x11-probe

JORV_BUILD="$build" exec timeout 3600 dbus-run-session -- node "$root/bench/close-question.mjs" \
  "$build/e2e/jorv-e2e-closing" "${1:-6}" "${@:2}"
