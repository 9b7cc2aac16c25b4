// What following the page's theme costs a page that changes its DOM all the time.
//
//   node bench/theme-sync.mjs [seconds per run, default 5] [runs, default 3]
//
// Headless Chromium (the page-test harness) runs a page marked dark that makes 1 000 DOM changes a
// second, 10 every 10 ms, in two variants: changes deep in the page (text, class and a node added
// and removed), and changes of the body's own style attribute, the one kind theme-sync watches.
// Each variant runs with the program's start scripts without theme-sync and with it; printed are the
// medians of the page's main-thread time (CDP Performance: ScriptDuration, TaskDuration) per second
// of run, which on a shared machine moves by several milliseconds from run to run, and the exact
// figures: how often the page's mutation observers were called and how long they took (the page
// itself uses none, so with theme-sync these are its own), and how many theme checks reached the
// bridge.
import { createHarness, START_SCRIPTS } from "../tests/page/harness.mjs";
import { median } from "./lib.mjs";

const seconds = Number(process.argv[2] ?? 5);
const runs = Number(process.argv[3] ?? 3);

const mutatingPage = (target) => `<!doctype html><html class="dark"><body><div id="list"></div><script>
  const list = document.getElementById("list");
  for (let i = 0; i < 1000; i += 1) list.appendChild(document.createElement("div")).textContent = "row " + i;
  let tick = 0;
  setInterval(() => {
    tick += 1;
    for (let i = 0; i < 10; i += 1) {
      ${
        target === "subtree"
          ? `const row = list.children[(tick * 10 + i) % 1000];
      if (i === 0) { list.appendChild(document.createElement("span")); list.lastChild.remove(); }
      else if (i % 2) row.textContent = "row " + tick; else row.className = "c" + (tick % 7);`
          : `document.body.style.paddingTop = ((tick * 10 + i) % 3) + "px";`
      }
    }
  }, 10);
</script>`;

const ALL = START_SCRIPTS.filter((row) => row.name !== "find-in-page").map((row) => row.name);
const WITHOUT = ALL.filter((name) => name !== "theme-sync");


// Counts and times every mutation observer callback of the document; installed before DOMContentLoaded.
const OBSERVER_METER = {
  frames: "main",
  source: `(() => {
    const Native = window.MutationObserver;
    window.__observerMeter = { calls: 0, ms: 0 };
    window.MutationObserver = class extends Native {
      constructor(callback) {
        super((...args) => {
          const start = performance.now();
          try {
            return callback(...args);
          } finally {
            window.__observerMeter.calls += 1;
            window.__observerMeter.ms += performance.now() - start;
          }
        });
      }
    };
  })();`,
};

async function measure(h, path, scripts) {
  const s = await h.open(path, { scripts, extraScripts: [OBSERVER_METER] });
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send("Performance.enable");
  // Past the first check (500 ms), so that what follows is the steady state.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const read = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const meter = () => s.page.evaluate(() => ({ ...window.__observerMeter }));
  const callsBefore = s.calls.length;
  const before = await read();
  const meterBefore = await meter();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const afterwards = await read();
  const meterAfter = await meter();
  const checks = s.calls.slice(callsBefore).filter((call) => call.cmd === "update_theme_mode").length;
  await s.close();
  const perSecond = (name) => ((afterwards[name] - before[name]) * 1000) / seconds;
  return {
    script: perSecond("ScriptDuration"),
    task: perSecond("TaskDuration"),
    observerCalls: (meterAfter.calls - meterBefore.calls) / seconds,
    observerMs: (meterAfter.ms - meterBefore.ms) / seconds,
    checks,
  };
}

const h = await createHarness();
try {
  console.log(`${seconds} s per run, median of ${runs}; main-thread milliseconds per second of run`);
  console.log("variant            scripts             script ms/s  task ms/s  observer calls/s  observer ms/s  theme checks");
  for (const target of ["subtree", "body-style"]) {
    const path = h.site.page(mutatingPage(target));
    for (const [label, scripts] of [["without theme-sync", WITHOUT], ["with theme-sync", ALL]]) {
      const results = [];
      for (let run = 0; run < runs; run += 1) results.push(await measure(h, path, scripts));
      const row = [
        target.padEnd(18),
        label.padEnd(19),
        median(results.map((r) => r.script)).toFixed(1).padStart(11),
        median(results.map((r) => r.task)).toFixed(1).padStart(10),
        median(results.map((r) => r.observerCalls)).toFixed(1).padStart(17),
        median(results.map((r) => r.observerMs)).toFixed(3).padStart(14),
        String(median(results.map((r) => r.checks))).padStart(13),
      ];
      console.log(row.join(" "));
    }
  }
} finally {
  await h.close();
}
