// Start-up time and memory of the program next to a bare WebKitGTK window on the same page.
//   node bench/startup.mjs <program> <bare-webview> [runs]
// The program must have http://127.0.0.1:<port>/ compiled in (bench/jorv-bench.json). Both are
// observed alike from outside: the clock starts just before the spawn and stops when the page's
// load event reaches the server; memory is the PSS of the whole process tree two seconds later.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import {
  descendants,
  makeHome,
  sleep,
  startDisplay,
  startServer,
  until,
  userEnv,
} from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, endTree, median } from "./lib.mjs";

const [ours, bare, runsText = "10"] = commandLine(
  "node bench/startup.mjs <program> <bare-webview> [runs]",
  2,
);
const runs = Number(runsText);
const address = benchAddress("jorv-bench.json");
const SETTLE_MS = 2_000;

// An ordinary small page: text, style, an inline drawing; nothing fetched but /loaded.
const page = `<!doctype html>
<html><head><meta charset="utf-8"><title>Start-up benchmark</title>
<style>
  body { font: 16px/1.5 sans-serif; margin: 0; color: #1a202c; }
  header { background: #2b6cb0; color: white; padding: 24px 40px; }
  main { padding: 24px 40px; columns: 2; }
</style></head>
<body><header><h1>Start-up benchmark</h1></header><main>
${"<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>".repeat(40)}
<svg width="200" height="120">
  <rect width="200" height="120" rx="12" fill="#38a169"/>
  <circle cx="100" cy="60" r="40" fill="#f6e05e"/>
</svg>
</main>
<script>addEventListener("load", () => fetch("/loaded", { method: "POST" }));</script>
</body></html>`;

const display = await startDisplay();
const server = await startServer(Number(address.port), { "/": page });

function pss(pids) {
  let kB = 0;
  for (const pid of pids) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (match) kB += Number(match[1]);
    } catch {
      // a process that ended meanwhile holds no memory
    }
  }
  return kB;
}

const processName = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
};

async function measure(program, args) {
  const home = makeHome("bench");
  const loadedBefore = server.requests.filter((r) => r.path === "/loaded").length;
  // The program chooses WebKit's older renderer for itself; the bare window gets the same, so
  // that both draw alike and the figures compare the shell, not two ways of drawing.
  const env = { ...userEnv(display.display, home), WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  const started = Date.now();
  const child = spawn(program, args, { env, cwd: home.HOME, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  let exited = false;
  child.on("exit", () => (exited = true));
  child.on("error", (error) => {
    stderr += String(error);
    exited = true;
  });
  try {
    const loaded = await until(
      `${path.basename(program)} to load the page`,
      () => {
        if (exited) throw new Error(`${program} ended before loading the page:\n${stderr}`);
        return server.requests.filter((r) => r.path === "/loaded")[loadedBefore];
      },
      { timeout: 30_000, interval: 20 },
    );
    await sleep(SETTLE_MS);
    const tree = [child.pid, ...descendants(child.pid)];
    const asked = server.requests.find((r) => r.path === "/" && r.at >= started);
    const processes = tree.map(processName);
    return { askedMs: asked.at - started, ms: loaded.at - started, kB: pss(tree), processes };
  } finally {
    // The next run starts on a quiet machine, with no process of this one left.
    await endTree(child.pid);
  }
}

const contenders = {
  ours: () => measure(ours, []),
  bare: () => measure(bare, [address.href]),
};
const results = { ours: [], bare: [] };
try {
  // One discarded start of each first: the disk cache is warm for both afterwards.
  for (const name of Object.keys(contenders)) await contenders[name]();
  for (let i = 0; i < runs; ++i) {
    // Interleaved, and each goes first every other round.
    const order = i % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"];
    for (const name of order) results[name].push(await contenders[name]());
  }
} finally {
  await server.stop();
  display.stop();
}

const row = (label, ourValue, bareValue, digits) => {
  const [a, b] = [ourValue, bareValue].map((value) => value.toFixed(digits).padStart(10));
  console.log(`${label.padEnd(38)}${a}${b}${(ourValue / bareValue).toFixed(2).padStart(12)}`);
};
const summary = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [
    name,
    {
      askedMs: median(list.map((r) => r.askedMs)),
      ms: median(list.map((r) => r.ms)),
      mb: median(list.map((r) => r.kB)) / 1024,
    },
  ]),
);
console.log(`medians of ${runs} interleaved runs each (one discarded warm-up run each first)`);
console.log(
  `${"".padEnd(38)}${"ours".padStart(10)}${"bare".padStart(10)}${"ours/bare".padStart(12)}`,
);
row("process start to page asked for, ms", summary.ours.askedMs, summary.bare.askedMs, 0);
row("process start to page loaded, ms", summary.ours.ms, summary.bare.ms, 0);
row(`PSS of the process tree, MiB`, summary.ours.mb, summary.bare.mb, 1);
for (const [name, list] of Object.entries(results)) {
  console.log(`${name}: loaded after ${list.map((r) => r.ms).join(" ")} ms`);
  console.log(`${name}: processes measured: ${list[0].processes.join(", ")}`);
}
