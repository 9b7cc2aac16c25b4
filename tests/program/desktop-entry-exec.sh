#!/usr/bin/env bash
# desktop-entry-exec.sh <desktop_entry.cmake> <entry template>: installs the desktop entry into
# prefixes whose names hold the characters an Exec line must quote or escape, and checks that the
# entry is valid and that GIO, reading it as a menu does, starts the program at that very path
# (a stand-in that writes down its own path).
set -uo pipefail
script=$1 template=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
entry=$(basename "$template" .in)

# Two characters are left out: CMake takes a backslash in a prefix for a folder separator, and
# GIO looks for a program written with "%%" (as field codes want a percent sign) under the
# doubled name and refuses the entry.
names=('with space' 'quote"d' 'dollar$HOME' 'back`tick`' "it's #1 (a;b&c|d~e<f>g*h?)")
failed=0
for name in "${names[@]}"; do
  prefix="$work/$name"
  mkdir -p "$prefix/bin"
  printf '#!/bin/sh\nprintf %%s "$0" > "%s/started"\n' "$work" >"$prefix/bin/jorv-tesmora"
  chmod +x "$prefix/bin/jorv-tesmora"
  cat >"$work/install.cmake" <<EOF
include("$script")
jorv_install_desktop_entry("$template" bin/jorv-tesmora share/applications "$work/scratch")
EOF
  if ! cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$work/install.cmake" >/dev/null; then
    echo "[$name] the entry was not installed"
    failed=1
    continue
  fi
  file="$prefix/share/applications/$entry"
  exec_line=$(grep '^Exec=' "$file")
  if ! report=$(desktop-file-validate "$file" 2>&1) || [ -n "$report" ]; then
    printf '[%s] %s\n%s\n' "$name" "$exec_line" "$report"
    failed=1
  fi
  rm -f "$work/started"
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS gio launch "$file" || true
  for _ in $(seq 50); do
    [ -s "$work/started" ] && break
    sleep 0.1
  done
  started=$(cat "$work/started" 2>/dev/null)
  if [ "$started" != "$prefix/bin/jorv-tesmora" ]; then
    printf '[%s] %s started "%s"\n' "$name" "$exec_line" "$started"
    failed=1
  fi
done
exit "$failed"
