// Round trips of the page bridge: a page of the program makes N sequential invokes of
// "plugin:window|is_fullscreen" through its host bridge; a bare WebKitGTK window (the engine's
// floor) answers the same messages at once. Runs are interleaved; medians and 99th percentiles
// of each run's round trips are printed side by side.
//   node bench/invoke.mjs <program> <bare-bridge> [calls] [runs]
import { spawn } from "node:child_process";

import { makeHome, startDisplay, startServer, until, userEnv } from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, median } from "./lib.mjs";

const [ours, bare, callsText = "10000", runsText = "5"] = commandLine(
  "node bench/invoke.mjs <program> <bare-bridge> [calls] [runs]",
  2,
);
const calls = Number(callsText);
const runs = Number(runsText);
const address = benchAddress("jorv-bench.json");

// The same loop for both: the program's page goes through its bridge, the bare one posts the
// message its bridge would post and parses the answer the same way.
const page = `<!doctype html><meta charset="utf-8"><title>Bridge benchmark</title><script>
const bridge = window.__JORV_BRIDGE__;
const handler = window.webkit.messageHandlers.jorv;
const once = bridge
  ? () => bridge.invoke("plugin:window|is_fullscreen")
  : () => handler.postMessage({ key: "k", cmd: "plugin:window|is_fullscreen", args: {} }).then(JSON.parse);
addEventListener("load", async () => {
  for (let i = 0; i < 200; i++) await once();  // warm up
  const times = new Float64Array(${calls});
  const began = performance.now();
  for (let i = 0; i < times.length; i++) {
    const start = performance.now();
    const answer = await once();
    times[i] = performance.now() - start;
    if (answer !== false) throw new Error("unexpected answer " + answer);
  }
  const mean = (performance.now() - began) / times.length;
  times.sort();
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  await fetch("/report?" + new URLSearchParams({ event: "done", median: at(0.5), p99: at(0.99), mean }));
});
</script>`;

const display = await startDisplay();
const server = await startServer(Number(address.port), { "/": page });

async function one(program, args) {
  server.reports.length = 0;
  const home = makeHome("bench-invoke");
  const env = { ...userEnv(display.display, home), WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  const child = spawn(program, args, { env, cwd: home.HOME, stdio: ["ignore", "ignore", "ignore"] });
  try {
    return await until("the page to finish", () => server.reports.find((r) => r.event === "done"), {
      timeout: 600_000,
      interval: 200,
    });
  } finally {
    child.kill("SIGKILL");
  }
}

const results = { ours: [], bare: [] };
for (let run = 0; run < runs; run++) {
  results.ours.push(await one(ours, []));
  results.bare.push(await one(bare, [address.href]));
}
// The engine rounds performance.now() to whole milliseconds, so single round trips are seen
// at that grain; the mean comes from the whole loop's time and is exact.
const row = (name, list) => {
  const a = median(list.map((r) => r.mean));
  const m = median(list.map((r) => r.median));
  const p = median(list.map((r) => r.p99));
  const us = (v) => (v * 1000).toFixed(0).padStart(6);
  console.log(`${name.padEnd(12)} mean ${us(a)} µs   median ${us(m)} µs   p99 ${us(p)} µs (1 ms grain)`);
  return { a, m, p };
};
console.log(`${calls} sequential invokes of plugin:window|is_fullscreen, median of ${runs} runs`);
const o = row("program", results.ours);
const b = row("bare WebKit", results.bare);
console.log(`ratio        mean ${(o.a / b.a).toFixed(2)}×   median ${(o.m / b.m).toFixed(2)}×   p99 ${(o.p / b.p).toFixed(2)}×`);
await server.stop();
display.stop();
process.exit(0);
