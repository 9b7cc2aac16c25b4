// How long a second start lives, beside the program's own first start.
//   node bench/second-start.mjs <program> [runs]
// The program must have bench/jorv-bench-second-start.json compiled in (one instance, the
// activation shortcut Ctrl+Shift+F12). A first start is timed from the spawn to its page's load
// event reaching the server, five times. Then, against one running program, each run hides its
// window with the shortcut and starts the program again: timed from the spawn to the second
// process's exit with 0, which it reaches once the running program has shown its window again.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

import { makeHome, sleep, startDisplay, startServer, until, userEnv } from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, endTree, median, shownWindows } from "./lib.mjs";

const [program, runsText = "20"] = commandLine("node bench/second-start.mjs <program> [runs]", 1);
const runs = Number(runsText);
const FIRST_STARTS = 5;
const address = benchAddress("jorv-bench-second-start.json");
const run = promisify(execFile);

const page = `<!doctype html><html><head><meta charset="utf-8"><title>Second start</title></head>
<body><h1>Second start benchmark</h1>
<script>addEventListener("load", () => fetch("/loaded", { method: "POST" }));</script>
</body></html>`;

const display = await startDisplay();
const server = await startServer(Number(address.port), { "/": page });
const env = (home) => ({ ...userEnv(display.display, home), WEBKIT_DISABLE_DMABUF_RENDERER: "1" });
const xenv = { ...process.env, DISPLAY: display.display };

function start(home) {
  const child = spawn(program, [], { env: env(home), cwd: home.HOME, stdio: "ignore" });
  child.ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return child;
}

const stop = (child) => endTree(child.pid);

async function firstStart(home) {
  const before = server.requests.filter((r) => r.path === "/loaded").length;
  const started = performance.now();
  const child = start(home);
  await until("the page to load", () => server.requests.filter((r) => r.path === "/loaded")[before], {
    timeout: 30_000,
    interval: 5,
  });
  return { child, ms: performance.now() - started };
}

async function mainWindowShown(pid) {
  return (await shownWindows(program, display.display, pid)).length > 0;
}

const firsts = [];
const seconds = [];
try {
  // A discarded start first: the disk cache is warm for every measured one.
  await stop((await firstStart(makeHome("bench-warm-up"))).child);
  for (let i = 0; i < FIRST_STARTS; ++i) {
    const { child, ms } = await firstStart(makeHome("bench-first"));
    firsts.push(ms);
    await stop(child);
  }

  const home = makeHome("bench-second");
  const { child: first } = await firstStart(home);
  await until("the window to show", () => mainWindowShown(first.pid), { timeout: 10_000 });
  for (let i = 0; i < runs; ++i) {
    // Hidden by the shortcut, then past its 300 ms debounce.
    await sleep(350);
    await run("xdotool", ["key", "ctrl+shift+F12"], { env: xenv });
    await until("the shortcut to hide the window", async () => !(await mainWindowShown(first.pid)));
    const started = performance.now();
    const code = await start(home).ended;
    const ms = performance.now() - started;
    if (code !== 0) throw new Error(`the second start ended with ${code}`);
    if (!(await mainWindowShown(first.pid))) throw new Error("the window was not shown again");
    seconds.push(ms);
  }
  await stop(first);
} finally {
  await server.stop();
  display.stop();
}

const [first, second] = [median(firsts), median(seconds)];
console.log(`first start, spawn to page loaded: median of ${FIRST_STARTS}: ${first.toFixed(0)} ms`);
console.log(`second start, spawn to exit 0 with the window shown again: median of ${runs}: ${second.toFixed(1)} ms`);
console.log(`second start / first start: ${((100 * second) / first).toFixed(1)} %`);
console.log(`first starts: ${firsts.map((ms) => ms.toFixed(0)).join(" ")} ms`);
console.log(`second starts: ${seconds.map((ms) => ms.toFixed(1)).join(" ")} ms`);
