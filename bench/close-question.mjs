// Whether a page that asks before leaving is asked, on a machine kept busy beside the program.
//   node bench/close-question.mjs <program> [runs] [busy processes]
// The program must be the end-to-end variant "closing" (tests/e2e/configs/closing.json). Each run
// starts it in a new home with an editor whose beforeunload works 0, 100 or 1000 ms (in turns)
// before it asks, types two words, waits for the page's save and closes the window as the window
// manager's close button does; then it counts whether the leave question came or the program
// ended without it. [busy processes] (as many as the machine has cores, by default) spin beside
// it all the while. No limit of time decides: the program either shows the question or ends.
import { spawn } from "node:child_process";
import os from "node:os";
import path from "node:path";

import { closeWindow, launch, makeHome, savingPage, startDisplay, startServer, until } from "../tests/e2e/lib.mjs";
import { visibleWindow, waitForVisibleWindow, windowsOf, xdotool } from "../tests/e2e/lib.mjs";
import { commandLine } from "./lib.mjs";

const [program, runsText = "6", busyText = String(os.availableParallelism())] = commandLine(
  "node bench/close-question.mjs <program> [runs] [busy processes]",
  1,
);
const runs = Number(runsText);
const PORT = 29280;
const WORK_MS = [0, 100, 1000];

const display = await startDisplay();
const server = await startServer(PORT, {});
const busy = Array.from({ length: Number(busyText) }, () =>
  spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
);
const ending = [];
process.on("exit", () => {
  for (const child of busy) child.kill("SIGKILL");
  for (const end of ending) end();
});
// launch() takes a test's context for what ends with the run.
const context = () => ({ after: (end) => ending.push(end), passed: true });

async function once(busyLeave) {
  server.reset({ "/": savingPage({ busyLeave }) });
  const app = launch(context(), path.basename(program).replace(/^jorv-e2e-/, ""), {
    display: display.display,
    home: makeHome("bench-close-question"),
  });
  try {
    const window = await waitForVisibleWindow(app, 120_000);
    await server.waitForReport("its load", (r) => r.event === "load", { timeout: 120_000 });
    await xdotool(app, "windowfocus", "--sync", String(window.id));
    await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
    await server.waitForReport("the field's focus", (r) => r.event === "focused", { timeout: 120_000 });
    await xdotool(app, "type", "--delay", "40", "two words");
    await server.waitForReport("the save", (r) => r.event === "save", { timeout: 120_000 });
    await closeWindow(app, window);
    const outcome = await until(
      "the question or the end",
      async () => {
        if (!app.running()) return "closed without asking";
        const question = (await windowsOf(app)).find((w) => w.viewable && w.id !== window.id);
        return question ? "asked" : undefined;
      },
      { timeout: 600_000, interval: 50 },
    );
    return outcome;
  } finally {
    app.kill();
    await until("the program to end", () => !app.running(), { timeout: 30_000 });
    await until("its window to go", async () => !(await visibleWindow(app).catch(() => undefined)), { timeout: 30_000 });
  }
}

console.log(`${busy.length} busy processes on ${os.availableParallelism()} cores`);
const tally = new Map(WORK_MS.map((ms) => [ms, { asked: 0, runs: 0 }]));
for (let run = 0; run < runs; run++) {
  for (const ms of WORK_MS) {
    const outcome = await once(ms);
    const entry = tally.get(ms);
    entry.runs += 1;
    if (outcome === "asked") entry.asked += 1;
    console.log(`run ${run + 1}, beforeunload works ${ms} ms: ${outcome}`);
  }
}
for (const [ms, { asked, runs: count }] of tally) {
  console.log(`beforeunload works ${String(ms).padStart(4)} ms: asked ${asked} of ${count}`);
}
process.exit(0);
