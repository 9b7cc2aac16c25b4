#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/jorv-tesmora). Extra arguments go to
# cmake's configure step, e.g. -DJORV_CONFIG=/path/to/jorv.json.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -G Ninja -DJORV_WERROR="$werror" "$@"
cmake --build build
