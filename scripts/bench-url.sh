#!/usr/bin/env bash
# bench-url.sh: builds tests/bench/url_bench in Release, runs it, runs Node's built-in URL over
# the same inputs (tests/data/wpt/urltestdata.json, each against its base), and prints both
# figures in nanoseconds per address.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
data=$root/tests/data/wpt/urltestdata.json
seconds=${JORV_BENCH_SECONDS:-2}

bench_build url_bench

ours=$("$build/tests/url_bench" --benchmark_format=json --benchmark_min_time="$seconds" |
  node -e '
    let text = "";
    process.stdin.on("data", (d) => (text += d)).on("end", () => {
      const run = JSON.parse(text).benchmarks[0];
      console.log((1e9 / run.items_per_second).toFixed(1));
    });')

theirs=$(node - "$data" "$seconds" <<'JS'
const fs = require("fs");
const [file, seconds] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(file, "utf8")).filter((e) => typeof e === "object");
let sink = 0;
function pass() {
  for (const c of cases) {
    try {
      sink += (c.base == null ? new URL(c.input) : new URL(c.input, c.base)).href.length;
    } catch {}
  }
}
for (let i = 0; i < 200; ++i) pass();  // let the JIT settle
let rounds = 0;
const start = process.hrtime.bigint();
const budget = BigInt(Math.round(Number(seconds) * 1e9));
while (process.hrtime.bigint() - start < budget) {
  pass();
  ++rounds;
}
const elapsed = Number(process.hrtime.bigint() - start);
console.log((elapsed / (rounds * cases.length)).toFixed(1));
if (sink === 0) console.error("nothing parsed");
JS
)

printf '%-28s %10s\n' "URL parser" "ns/address"
printf '%-28s %10s\n' "platform::Url (C++)" "$ours"
printf '%-28s %10s\n' "Node $(node --version) URL" "$theirs"
