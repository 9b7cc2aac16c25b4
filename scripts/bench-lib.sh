# Sourced by the scripts/bench-*.sh: where the sources and the Release build are, the tools a
# benchmark needs, and a quiet build whose log shows only when it fails, so that the figures are
# the output.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${JORV_BENCH_BUILD:-$root/build-bench}

# bench_needs <bench name> <tool>...: stops the benchmark, naming the first tool missing.
bench_needs() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "$name: $tool is missing (scripts/test-e2e.sh installs it)" >&2
      exit 1
    }
  done
}

# bench_build <target>...: configures the Release build and builds these targets.
bench_build() {
  local log
  log=$(mktemp)
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$build" --target "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$(basename "$0" .sh): the build failed" >&2
    exit 1
  fi
  rm -f "$log"
}
