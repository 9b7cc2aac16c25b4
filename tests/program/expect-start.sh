#!/usr/bin/env bash
# expect-start.sh <program> <exit status> [text ...]: starts the program and checks how it ends:
# its exit status (134 for an abort) and that standard error holds each text; with no text,
# standard error must be empty.
set -uo pipefail
program=$1 expected_status=$2
shift 2
ulimit -c 0
# No display: these starts end before any window could appear.
stderr=$(timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1 >/dev/null)
status=$?
failed=0
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if [ $# -eq 0 ] && [ -n "$stderr" ]; then
  echo "unexpected standard error"
  failed=1
fi
for text in "$@"; do
  if ! grep -qF -- "$text" <<<"$stderr"; then
    echo "standard error lacks: $text"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || printf 'standard error was:\n%s\n' "$stderr"
exit "$failed"
