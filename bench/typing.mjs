// Typing into a page that re-renders a few thousand elements on every key, as a wiki's live
// preview does: the program beside a bare WebKitGTK window.
//   node bench/typing.mjs <program> <bare-webview> [runs] [keys]
// The program must have bench/jorv-bench.json compiled in. Each run starts one of them on the
// page, types a warm-up word into its focused textarea with xdotool, then [keys] (100) keys faster
// than the page can apply them, so that they queue up as they do on a slow machine. The page times
// itself (performance.now and the keys' event times) and posts what it saw back; every key typed
// must have come as a keydown, an input and a keyup, and the text must be what was typed.
// Printed, medians over [runs] (8) interleaved runs each: the page's time per key (first keydown
// to the last key applied, over the keys), its re-render alone, the latency from a key typed to
// it applied, and the program's ratio to the bare window.
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import { promisify } from "node:util";

import {
  descendants,
  makeHome,
  sleep,
  startDisplay,
  startServer,
  until,
  userEnv,
} from "../tests/e2e/lib.mjs";
import { benchAddress, commandLine, endTree, median, shownWindows } from "./lib.mjs";

const [ours, bare, runsText = "8", keysText = "100"] = commandLine(
  "node bench/typing.mjs <program> <bare-webview> [runs] [keys]",
  2,
);
const runs = Number(runsText);
const keys = Number(keysText);
const address = benchAddress("jorv-bench.json");
// Rows of a bold number, text and a link, as a wiki's paragraphs have, and a heading every 50:
// some 3000 elements.
const ROWS = 1000;
// xdotool's --delay; the keys come about half as far apart, well under a re-render here, so
// that they queue up.
const TYPING_DELAY_MS = 10;
const WARM_UP = "warm up ";
const sentence = "the quick brown fox jumps over the lazy dog ";
const burst = sentence.repeat(Math.ceil(keys / sentence.length)).slice(0, keys);

// The textarea's every input rebuilds the preview from the text and lays it out before the next
// key is looked at. Times are the page's own: performance.now(), and each keydown's timeStamp,
// which WebKitGTK takes from the X event, the moment the key was typed.
const page = `<!doctype html><html><head><meta charset="utf-8"><title>Typing benchmark</title>
<style>
  body { margin: 0; font: 14px/1.4 sans-serif; display: flex; height: 100vh; }
  textarea { width: 320px; height: 240px; margin: 8px; font: 16px monospace; }
  #preview { flex: 1; overflow: auto; padding: 0 12px; }
  #preview .row { padding: 1px 0; border-bottom: 1px solid #e2e8f0; }
  #preview .row b { color: #2b6cb0; }
  #preview h3 { margin: 8px 0 2px; font-size: 16px; }
</style></head>
<body><textarea id="text" autofocus spellcheck="false"></textarea><div id="preview"></div>
<script>
const WARM_UP = ${JSON.stringify(WARM_UP)}, KEYS = ${keys};
const preview = document.getElementById("preview"), text = document.getElementById("text");
function render(value) {
  const words = value.split(" ");
  const rows = document.createDocumentFragment();
  for (let i = 0; i < ${ROWS}; i++) {
    const word = words[i % words.length];
    let row;
    if (i % 50 === 0) {
      row = document.createElement("h3");
      const link = row.appendChild(document.createElement("a"));
      link.href = "#section-" + i;
      link.textContent = "Section " + i + ": " + word;
    } else {
      row = document.createElement("div");
      row.className = "row";
      row.appendChild(document.createElement("b")).textContent = i + ".";
      row.append(" " + word + " ");
      const link = row.appendChild(document.createElement("a"));
      link.href = "#note-" + i;
      link.textContent = "note " + value.length;
    }
    rows.appendChild(row);
  }
  preview.replaceChildren(rows);
  return preview.scrollHeight;  // lays the preview out now, not at the next paint
}
const seen = { downs: [], inputs: [], ups: 0 };
let phase = "warm-up", lastInput = 0, reported = "";
const post = (what) => fetch("/typed", { method: "POST", body: JSON.stringify(what) });
text.addEventListener("keydown", (event) => seen.downs.push([event.timeStamp, performance.now()]));
text.addEventListener("keyup", () => seen.ups++);
text.addEventListener("input", () => {
  const start = performance.now();
  render(text.value);
  const end = performance.now();
  lastInput = end;
  seen.inputs.push([start, end]);
  const expected = phase === "warm-up" ? WARM_UP.length : KEYS;
  if (seen.inputs.length < expected) return;
  // The keyup of the last key is still to come.
  setTimeout(() => {
    post({ phase, text: text.value, ...seen });
    if (phase === "warm-up") Object.assign(seen, { downs: [], inputs: [], ups: 0 });
    reported = JSON.stringify([seen.downs.length, seen.inputs.length, seen.ups]);
    phase = "keys";
  }, 300);
});
// A page still short of keys when typing has long stopped tells how many came.
setInterval(() => {
  const counts = JSON.stringify([seen.downs.length, seen.inputs.length, seen.ups]);
  if (lastInput === 0 || performance.now() - lastInput < 2000 || counts === reported) return;
  reported = counts;
  post({ phase: phase + " (short)", text: text.value, ...seen });
}, 250);
addEventListener("load", () => {
  for (let i = 0; i < 5; i++) render("warming the engine up " + i);
  text.focus();
  post({ phase: "ready", focused: document.activeElement === text });
});
</script></body></html>`;

const posts = [];
function typedRoute(req, res) {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    posts.push(JSON.parse(body));
    res.writeHead(204).end();
  });
}

const display = await startDisplay();
const server = await startServer(Number(address.port), { "/": page, "/typed": typedRoute });
const xdotool = (...args) =>
  promisify(execFile)("xdotool", args, { env: { ...process.env, DISPLAY: display.display } });

// The next post from the page after `from`, which must be of `phase`; a short one is a fault.
async function nextPost(from, phase, what) {
  const post = await until(what, () => posts[from], { timeout: 120_000, interval: 20 });
  if (post.phase !== phase) {
    const counts = `${post.downs?.length} keydowns, ${post.inputs?.length} inputs, ${post.ups} keyups`;
    throw new Error(`${what}: the page reported "${post.phase}" (${counts}, text ${JSON.stringify(post.text)})`);
  }
  return post;
}

// Every key typed came once as a keydown, an input and a keyup, and the text is what was typed.
function checkKeys(post, typed, name) {
  const counts = [post.downs.length, post.inputs.length, post.ups];
  if (counts.some((count) => count !== typed.length) || !post.text.endsWith(typed)) {
    throw new Error(
      `${name}: ${typed.length} keys typed, the page saw ${counts[0]} keydowns, ${counts[1]} ` +
        `inputs, ${counts[2]} keyups; its text ends ${JSON.stringify(post.text.slice(-typed.length))}`,
    );
  }
}

// CPU time so far, in ms, of the window's own process and of its web processes: what a busy
// machine does to the clock, it does to both alike, but work added to every key shows here too.
function cpuTimes(pid) {
  const ticks = 100;  // USER_HZ
  const times = { window: 0, web: 0 };
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const [utime, stime] = stat.slice(stat.lastIndexOf(")") + 2).split(" ").slice(11, 13).map(Number);
      const ms = ((utime + stime) * 1000) / ticks;
      if (p === pid) times.window += ms;
      else if (name.startsWith("WebKitWebProces")) times.web += ms;
    } catch {
      // gone meanwhile
    }
  }
  return times;
}

async function measure(name, program, args) {
  const home = makeHome("bench-typing");
  const env = { ...userEnv(display.display, home), WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  const from = posts.length;
  const child = spawn(program, args, { env, cwd: home.HOME, stdio: "ignore" });
  try {
    const ready = await nextPost(from, "ready", `${name}: the page to load`);
    if (!ready.focused) throw new Error(`${name}: the textarea did not take the focus`);
    const window = await until(`${name}: its window`, async () => (await shownWindows(program, display.display, child.pid))[0], {
      timeout: 10_000,
      interval: 50,
    });
    await xdotool("windowfocus", "--sync", String(window.id));
    await xdotool("mousemove", "--window", String(window.id), "100", "60", "click", "1");
    await sleep(200);
    await xdotool("type", "--delay", "40", WARM_UP);
    checkKeys(await nextPost(from + 1, "warm-up", `${name}: the warm-up word`), WARM_UP, name);
    await sleep(300);
    const cpuBefore = cpuTimes(child.pid);
    await xdotool("type", "--delay", String(TYPING_DELAY_MS), burst);
    const typed = await nextPost(from + 2, "keys", `${name}: the ${keys} keys`);
    const cpuAfter = cpuTimes(child.pid);
    checkKeys(typed, burst, name);
    const [firstDown] = typed.downs;
    const last = typed.inputs.at(-1);
    // A key is typed when X saw it, counted from the first key, which the idle page takes at
    // once (the event times and performance.now() of the page are a few ms apart); it is applied
    // when its input's re-render has been laid out.
    const typedAt = (i) => firstDown[1] + typed.downs[i][0] - firstDown[0];
    const latencies = typed.inputs.map(([, end], i) => end - typedAt(i));
    return {
      perKey: (last[1] - firstDown[1]) / keys,
      render: median(typed.inputs.map(([start, end]) => end - start)),
      typingMs: (typed.downs.at(-1)[0] - firstDown[0]) / (keys - 1),
      webCpu: (cpuAfter.web - cpuBefore.web) / keys,
      windowCpu: (cpuAfter.window - cpuBefore.window) / keys,
      latency: median(latencies),
      lastLatency: latencies.at(-1),
    };
  } finally {
    await endTree(child.pid);
  }
}

const contenders = { ours: [ours, []], bare: [bare, [address.href]] };
const results = { ours: [], bare: [] };
try {
  for (let i = 0; i < runs; ++i) {
    // Interleaved, and each goes first every other round.
    const order = i % 2 === 0 ? ["ours", "bare"] : ["bare", "ours"];
    for (const name of order) results[name].push(await measure(name, ...contenders[name]));
  }
} finally {
  await server.stop();
  display.stop();
}

const summary = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [
    name,
    Object.fromEntries(Object.keys(list[0]).map((field) => [field, median(list.map((r) => r[field]))])),
  ]),
);
const row = (label, field) => {
  const [a, b] = [summary.ours[field], summary.bare[field]];
  console.log(`${label.padEnd(46)}${a.toFixed(1).padStart(9)}${b.toFixed(1).padStart(9)}${(a / b).toFixed(2).padStart(11)}`);
};
console.log(
  `${keys} keys typed into a page that re-renders ${ROWS} rows a key; ` +
    `medians of ${runs} interleaved runs each; every key arrived`,
);
console.log(`${"".padEnd(46)}${"ours".padStart(9)}${"bare".padStart(9)}${"ours/bare".padStart(11)}`);
row("time per key, first keydown to last applied, ms", "perKey");
row("the page's re-render alone, ms", "render");
row("typed to applied, median key, ms", "latency");
row("typed to applied, last key, ms", "lastLatency");
row("web process CPU per key, ms", "webCpu");
row("window process CPU per key, ms", "windowCpu");
row("keys typed apart, as X saw them, ms", "typingMs");
for (const [name, list] of Object.entries(results)) {
  console.log(`${name}: per key ${list.map((r) => r.perKey.toFixed(1)).join(" ")} ms`);
}
