#!/usr/bin/env bash
# Runs the end-to-end suite (tests/e2e: the real program's variants under Xvfb, each test file
# on an X display of its own, all inside one D-Bus session). Installs the Debian packages it
# needs when missing (apt-get update first), as root or through sudo; builds into build/.
# Screenshots land in build/e2e-artifacts/. Arguments, when given, replace tests/e2e/ on node's
# test runner's command line (a file, or --test-name-pattern=... tests/e2e/).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v dbus-run-session >/dev/null || missing+=(dbus-daemon)
command -v openbox >/dev/null || missing+=(openbox)
command -v xdotool >/dev/null || missing+=(xdotool)
# A tray panel's side of D-Bus; gio launches a desktop entry as a menu does.
{ command -v gdbus && command -v gio; } >/dev/null || missing+=(libglib2.0-bin)
command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
/usr/bin/python3 -c "import dbusmock" 2>/dev/null || missing+=(python3-dbusmock)
command -v dbus-monitor >/dev/null || missing+=(dbus-bin)
command -v dunst >/dev/null || missing+=(dunst)
# A Node.js from elsewhere serves as well as Debian's.
command -v node >/dev/null || missing+=(nodejs)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "test-e2e: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
  fi
  echo "test-e2e: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

scripts/build.sh
rm -rf build/e2e-artifacts
[ $# -gt 0 ] || set -- tests/e2e/
exec timeout 1200 dbus-run-session -- \
  node --test --test-concurrency="$(nproc)" --test-timeout=180000 "$@"
