// How long closing and starting again takes, by the kind of page the window showed.
//   node bench/restart.mjs <program> [runs]
// The program must have bench/jorv-bench-restart.json compiled in (one instance). Each run starts
// the program in a new home, waits for its page, closes its window as the window manager's close
// button does and, the moment the window is gone, starts the program again. Timed from the window
// gone: the first program's exit, and the new start's window on screen. The kinds of page take
// turns, so that a busy machine weighs on each alike.
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

import { makeHome, startDisplay, startServer, until, userEnv } from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, endTree, median, shownWindows } from "./lib.mjs";

const [program, runsText = "10"] = commandLine("node bench/restart.mjs <program> [runs]", 1);
const runs = Number(runsText);
const address = benchAddress("jorv-bench-restart.json");
const probe = path.join(path.dirname(program), "../e2e/x11-probe");
const run = promisify(execFile);

const page = (worker) => `<!doctype html><html><head><meta charset="utf-8"><title>Restart</title></head>
<body><h1>Restart benchmark</h1><script>
  const ready = ${worker} ? navigator.serviceWorker.register("/worker.js").then(() => navigator.serviceWorker.ready) : null;
  addEventListener("load", async () => { await ready; fetch("/loaded", { method: "POST" }); });
</script></body></html>`;
const kinds = [
  { name: "a plain page", routes: { "/": page(false) } },
  // The page's process lives on with the site's service worker.
  { name: "a page with a service worker", routes: { "/": page(true) } },
];
const worker = (req, res) =>
  res.writeHead(200, { "content-type": "text/javascript" }).end('addEventListener("fetch", () => {});');

const display = await startDisplay();
const server = await startServer(Number(address.port), {});
const xenv = { ...process.env, DISPLAY: display.display };

function start(home) {
  const env = { ...userEnv(display.display, home), WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  const child = spawn(program, [], { env, cwd: home.HOME, stdio: "ignore" });
  child.ended = new Promise((resolve) => child.on("exit", () => resolve(performance.now())));
  return child;
}

const shownWindow = async (pid) => (await shownWindows(program, display.display, pid))[0];

async function closeAndStartAgain(kind) {
  server.reset({ ...kind.routes, "/worker.js": worker });
  const home = makeHome("bench-restart");
  const first = start(home);
  await until("the page to load", () => server.requests.some((r) => r.path === "/loaded"), {
    timeout: 30_000,
    interval: 5,
  });
  const window = await until("the window to show", () => shownWindow(first.pid), { timeout: 10_000 });
  await run(probe, ["close", String(window.id)], { env: xenv });
  await until("the window to go", async () => !(await shownWindow(first.pid)), { interval: 5 });
  const gone = performance.now();
  const second = start(home);
  await until("the new start's window", () => shownWindow(second.pid), { timeout: 60_000, interval: 5 });
  const shown = performance.now();
  const exited = await first.ended;
  await endTree(second.pid);
  return { exit: exited - gone, reopen: shown - gone };
}

const results = new Map(kinds.map((kind) => [kind, []]));
try {
  // A discarded run first: the disk cache is warm for every measured one.
  await closeAndStartAgain(kinds[0]);
  for (let i = 0; i < runs; ++i) {
    for (const kind of kinds) results.get(kind).push(await closeAndStartAgain(kind));
  }
} finally {
  await server.stop();
  display.stop();
}

for (const [kind, timings] of results) {
  const exit = median(timings.map((t) => t.exit));
  const reopen = median(timings.map((t) => t.reopen));
  console.log(`${kind.name}, median of ${runs}: the program ends ${exit.toFixed(0)} ms and ` +
    `the new start's window shows ${reopen.toFixed(0)} ms after the window went`);
  console.log(`  ends: ${timings.map((t) => t.exit.toFixed(0)).join(" ")} ms`);
  console.log(`  shows: ${timings.map((t) => t.reopen.toFixed(0)).join(" ")} ms`);
}
