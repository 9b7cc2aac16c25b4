// What the start scripts cost each load in the real program (WebKitGTK), on the page of
// bench/page-scripts.mjs: 50 000 elements and 20 same-origin frames.
//   node bench/page-scripts-webkit.mjs <program> <script-clock.so> [starts] [loads]
// The program (bench/jorv-bench.json built in) runs with the clock preloaded
// (bench/script-clock.cpp), which times every start script inside the page. It is started
// [starts] times (5 by default) in a fresh home, and each time loads the page [loads] times (5):
// the first load of a process pays for what a process opens once. Each start runs twice,
// interleaved: the scripts as they are, and with the clock opening the page's local storage before
// them, which shows what the first local-storage access costs and who pays for it. Printed: the
// mean milliseconds of each script at document start in the top frame and in one subframe, each
// frame's sum, and the top page's DOMContentLoaded setup; first loads and later loads apart.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { makeHome, startDisplay, startServer, until, userEnv } from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, endTree, median } from "./lib.mjs";

const [program, clock, startsText = "5", loadsText = "5"] = commandLine(
  "node bench/page-scripts-webkit.mjs <program> <script-clock.so> [starts] [loads]",
  2,
);
const starts = Number(startsText);
const loads = Number(loadsText);
const address = benchAddress("jorv-bench.json");
const ELEMENTS = 50_000;
const FRAMES = 20;

// The scripts' names, by their first line; the page configuration object has none of its own.
const here = path.dirname(fileURLToPath(import.meta.url));
const scriptsFolder = path.join(here, "../page-scripts");
const names = new Map(
  fs
    .readdirSync(scriptsFolder)
    .filter((file) => file.endsWith(".js"))
    .map((file) => [fs.readFileSync(path.join(scriptsFolder, file), "utf8").split("\n")[0], file]),
);
const nameOf = (label) =>
  names.get(label) ??
  (label.startsWith("window.jorvConfig") ? "page configuration" : label === "" ? "(empty custom inject)" : label);

// The page of bench/page-scripts.mjs. When loaded, it reports what the clocks kept in every frame
// and loads itself again, [loads] times.
const rows = Array.from(
  { length: ELEMENTS / 5 },
  (_, i) => `<li><a href="/item/${i}">item <span>${i}</span></a><em>e</em><b>b</b><i>i</i></li>`,
).join("");
const page = `<!doctype html><title>heavy</title>
<a id="internal" href="/dest">internal</a>
<a id="external" href="https://example.org/page">external</a>
${`<iframe src="/frame" width="80" height="40"></iframe>`.repeat(FRAMES)}<ul>${rows}</ul>
<script>
addEventListener("load", () => setTimeout(async () => {
  const load = Number(new URL(location.href).searchParams.get("load") || 0);
  const clock = (w) => {
    const { spent = [], setupSpent = [], setup = null } = w.__scriptClock || {};
    return { spent, setupSpent, setup };
  };
  const report = {
    load,
    top: clock(window),
    frames: [...document.querySelectorAll("iframe")].map((f) => clock(f.contentWindow)),
  };
  await fetch("/clock", { method: "POST", body: JSON.stringify(report) });
  if (load + 1 < ${loads}) location.replace("/?load=" + (load + 1));
}));
</script>`;
const frame = '<!doctype html><title>frame</title><p>frame <a href="/x">link</a></p>';

function reportRoute(reports) {
  return (req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      reports.push(JSON.parse(body));
      res.writeHead(204).end();
    });
  };
}

// One process: its reports, one a load.
async function start(openStorage) {
  const display = await startDisplay();
  const reports = [];
  const server = await startServer(Number(address.port), {
    "/": page,
    "/frame": frame,
    "/clock": reportRoute(reports),
  });
  const home = makeHome("bench-page-scripts");
  const env = {
    ...userEnv(display.display, home),
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    LD_PRELOAD: clock,
    JORV_SCRIPT_CLOCK_OPEN_STORAGE: openStorage ? "1" : "0",
  };
  const child = spawn(program, [], { env, cwd: home.HOME, stdio: "ignore" });
  try {
    await until(`${loads} loads of the page`, () => reports.length >= loads, { timeout: 600_000, interval: 50 });
    return reports;
  } finally {
    await endTree(child.pid);
    await server.stop();
    display.stop();
  }
}

// Each start has an X display of its own (one lives five minutes at most), and each display
// leaves a hook for the process's exit.
process.setMaxListeners(2 * starts + 10);

const arms = { "as they are": false, "local storage opened first by the clock": true };
const results = Object.fromEntries(Object.keys(arms).map((arm) => [arm, []]));
for (let run = 0; run < starts; run += 1) {
  for (const [arm, openStorage] of Object.entries(arms)) results[arm].push(...(await start(openStorage)));
}

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / Math.max(values.length, 1);
// The clock's own row is not the scripts' time.
const sum = (spent) =>
  spent.reduce((total, [label, ms]) => (label.startsWith("(the clock") ? total : total + ms), 0);
const cell = (value) => value.toFixed(2).padStart(8);
const line = (name, first, later) => console.log(`    ${name.padEnd(44)}${cell(first)} |${cell(later)}`);

// Mean ms of each row, by name, over the frames' lists given (a frame without the row: 0).
function perName(lists) {
  const names = [...new Set(lists.flatMap((list) => list.map(([label]) => label)))];
  return new Map(
    names.map((label) => [
      label,
      mean(lists.map((list) => list.filter(([l]) => l === label).reduce((t, [, ms]) => t + ms, 0))),
    ]),
  );
}
function table(title, first, later) {
  console.log(`  ${title}`);
  const [a, b] = [perName(first), perName(later)];
  for (const label of new Set([...a.keys(), ...b.keys()])) line(nameOf(label), a.get(label) ?? 0, b.get(label) ?? 0);
  const sums = [first, later].map((lists) => lists.map(sum));
  line("all, summed: mean", mean(sums[0]), mean(sums[1]));
  line("all, summed: median", median(sums[0]), median(sums[1]));
}

console.log(
  `page: ${ELEMENTS} elements, ${FRAMES} same-origin frames; ${starts} starts each way, ${loads} loads a start`,
);
console.log("performance.now() has a 1 ms grain in WebKit: the figures are means over many loads and frames");
console.log("ms, first load of a process | later loads\n");
for (const [arm, reports] of Object.entries(results)) {
  const first = reports.filter((r) => r.load === 0);
  const later = reports.filter((r) => r.load > 0);
  console.log(`start scripts ${arm} (${first.length} first loads, ${later.length} later ones)`);
  const frames = (list) => list.flatMap((r) => r.frames);
  table("top frame, at document start", first.map((r) => r.top.spent), later.map((r) => r.top.spent));
  table("top frame, DOMContentLoaded setup", first.map((r) => r.top.setupSpent), later.map((r) => r.top.setupSpent));
  const setup = (list) => list.map((r) => r.top.setup ?? 0);
  line("setup, start to end: mean", mean(setup(first)), mean(setup(later)));
  line("setup, start to end: median", median(setup(first)), median(setup(later)));
  table("one subframe, at document start", frames(first).map((f) => f.spent), frames(later).map((f) => f.spent));
  const allFrames = (list) => list.map((r) => r.frames.reduce((total, f) => total + sum(f.spent), 0));
  line(`all ${FRAMES} subframes at document start: mean`, mean(allFrames(first)), mean(allFrames(later)));
  const frameSetup = (list) => frames(list).map((f) => sum(f.setupSpent));
  line("one subframe, DOMContentLoaded setup: mean", mean(frameSetup(first)), mean(frameSetup(later)));
  console.log("");
}
