#!/usr/bin/env bash
# Runs the page-script tests (tests/page, node's test runner driving headless Chromium). Installs
# what is missing first: the Debian packages chromium, nodejs and npm (apt-get update first when
# any is), then the npm dev packages when node_modules is missing or older than the lock file.
# Runs as root, or through sudo as a user; needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
[ -x /usr/bin/chromium ] || missing+=(chromium)
# A Node.js from elsewhere (with its own npm) serves as well as Debian's.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "test-page: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
  fi
  echo "test-page: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm writes node_modules/.package-lock.json on every install: older than the lock file means stale.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

exec node --test tests/page/
