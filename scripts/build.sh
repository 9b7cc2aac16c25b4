#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/jorv-tesmora). Extra arguments go to
# cmake's configure step, e.g. -DJORV_CONFIG=path/to/jorv.json (relative to where you are).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=()
for arg in "$@"; do
  # CMake would resolve a relative document path against the source folder.
  case "$arg" in
    -DJORV_CONFIG=*) arg="-DJORV_CONFIG=$(realpath -m -- "${arg#-DJORV_CONFIG=}")" ;;
  esac
  args+=("$arg")
done
cmake -S "$root" -B "$root/build" -G Ninja "${args[@]}"
cmake --build "$root/build"
