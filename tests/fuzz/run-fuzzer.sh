#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <seed corpus> <seconds>: fuzzes for a bounded time; any crash, leak or
# sanitizer report fails the run, leaving the input in the working folder. New inputs go to a
# scratch folder, never into the seeds.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$PWD/" "$scratch" "$seeds"
