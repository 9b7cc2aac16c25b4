#!/usr/bin/env bash
# bench-download.sh: the download path against the curl command line, side by side, on one
# loopback server (build/bench/download-bench serve). Prints, best of three runs each:
#   - 1 GiB: seconds and throughput for the program and for curl, and their ratio;
#   - the program's peak resident memory for 100 MiB and for 1 GiB (one chunk in flight: equal);
#   - 100 concurrent 64 KiB downloads: the program against `curl --parallel`.
# Files land in a fresh folder (under /dev/shm when there is one, so the disk does not decide).
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
port=${JORV_BENCH_PORT:-29199}
command -v curl >/dev/null || { echo "bench-download: needs the curl command line" >&2; exit 1; }

bench_build download-bench
bench=$build/bench/download-bench

parent=/dev/shm
[ -d "$parent" ] && [ -w "$parent" ] || parent=${TMPDIR:-/tmp}
folder=$(mktemp -d "$parent/jorv-bench-download-XXXXXX")
"$bench" serve "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$folder"' EXIT
sleep 0.5

url=http://127.0.0.1:$port/bytes
gib=$((1024 * 1024 * 1024))
mib100=$((100 * 1024 * 1024))

best() { sort -n | head -1; }
ours() {  # seconds and peak KiB of `count` downloads of `size` bytes
  local out
  out=$("$bench" fetch "$url/$1" "$folder" "${2:-1}")
  rm -f "$folder"/*
  echo "$out"
}
curl_one() {
  local start end
  start=$(date +%s.%N)
  curl -s -o "$folder/c.bin" "$url/$1"
  end=$(date +%s.%N)
  rm -f "$folder"/*
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
curl_parallel() {
  local args=() start end k
  for k in $(seq 1 100); do args+=(-o "$folder/c$k.bin" "$url/65536"); done
  start=$(date +%s.%N)
  curl -s -Z --parallel-max 100 "${args[@]}" 2>/dev/null
  end=$(date +%s.%N)
  rm -f "$folder"/*
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

ours_gib=$(for i in 1 2 3; do ours $gib; done | best)
curl_gib=$(for i in 1 2 3; do curl_one $gib; done | best)
ours_seconds=${ours_gib% *}
peak_gib=${ours_gib#* }
peak_100=$(for i in 1 2 3; do ours $mib100 | cut -d' ' -f2; done | best)
ours_many=$(for i in 1 2 3; do ours 65536 100 | cut -d' ' -f1; done | best)
curl_many=$(for i in 1 2 3; do curl_parallel; done | best)

awk -v o="$ours_seconds" -v c="$curl_gib" -v p1="$peak_100" -v p2="$peak_gib" \
    -v om="$ours_many" -v cm="$curl_many" 'BEGIN {
  printf "1 GiB: program %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s), throughput ratio %.2f\n",
         o, 1024 / o, c, 1024 / c, c / o
  printf "peak memory of the program: %d KiB for 100 MiB, %d KiB for 1 GiB\n", p1, p2
  printf "100 concurrent 64 KiB downloads: program %.3f s, curl --parallel %.3f s\n", om, cm
}'
