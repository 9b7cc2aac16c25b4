// Starting again right after closing: the new start does not hand over to the program that is
// still ending, waits until that one has written what it keeps, and opens its own window from it.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { IDENTIFIER, closeWindow, launch, makeHome, resizeWindow, setUpFile, sleep, until } from "./lib.mjs";
import { questionWindow, savingPage, variantConfig, visibleWindow, waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";

const variant = variantConfig("restart");
// How long the page's pagehide handler keeps its process busy, as a heavy editor's does.
const SLOW_END_MS = 3000;
const { servers } = setUpFile({ servers: { main: variant.port } });
const server = servers.main;

/**
 * A page that reports its load with what the run before it stored, and as it ends stores `run`,
 * then, with `slowEnd`, keeps its process busy for SLOW_END_MS; with `moveTo`, it goes on to that
 * path once loaded; with `serviceWorker`, it has the site's service worker running.
 */
function page(run, { moveTo, slowEnd = false, serviceWorker = false } = {}) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Restart</title></head>
<body style="margin:0;font:32px sans-serif;background:#2b6cb0;color:#fff"><h1>${run}</h1><script>
  const stored = localStorage.getItem("run") ?? "";
  const report = (event) => fetch("/report?" + new URLSearchParams({
    event, stored, href: location.href, width: innerWidth, height: innerHeight }));
  const worker = ${serviceWorker}
    ? navigator.serviceWorker.register("/worker.js").then(() => navigator.serviceWorker.ready)
    : Promise.resolve();
  addEventListener("load", async () => {
    await worker;
    await report("load");
    ${moveTo ? `location.href = ${JSON.stringify(moveTo)};` : ""}
  });
  addEventListener("resize", () => report("resize"));
  addEventListener("pagehide", () => {
    localStorage.setItem("run", ${JSON.stringify(run)});
    const busyUntil = Date.now() + ${slowEnd ? SLOW_END_MS : 0};
    while (Date.now() < busyUntil) {}
  });
</script></body></html>`;
}

const worker = (req, res) =>
  res.writeHead(200, { "content-type": "text/javascript", "cache-control": "no-store" })
    .end('addEventListener("fetch", () => {});');

const lockFile = (home) => path.join(home.XDG_RUNTIME_DIR, `${IDENTIFIER}.lock`);

const closings = [
  // The first run is still ending when the new start comes.
  { name: "a page that is slow to end", options: { slowEnd: true }, overlaps: true },
  // Its process lives on with the worker: the program does not wait for it to end.
  { name: "a page with a service worker", options: { serviceWorker: true }, overlaps: false },
];
for (const { name, options, overlaps } of closings) {
  test(`a start right after closing ${name} opens a window with what the first run kept`, async (t) => {
    const home = makeHome("restart");
    const routes = (run, first) => ({
      "/": page(run, { ...options, moveTo: first ? "/second" : undefined }),
      "/second": page(run, options),
      "/worker.js": worker,
    });
    server.reset(routes("first", true));
    const first = launch(t, "restart", { home });
    const window = await waitForVisibleWindow(first);
    await server.waitForReport("the second page", (r) => r.event === "load" && r.href.endsWith("/second"));
    await resizeWindow(first, window, 820, 610);
    await server.waitForReport("the new size", (r) => r.event === "resize" && r.width === "820");

    await closeWindow(first, window);
    await until("the window to go", async () => !(await visibleWindow(first)), { timeout: 15_000 });
    if (overlaps) assert.equal(first.running(), true, "the first run ended before the new start");
    server.reset(routes("second", false));
    const second = launch(t, "restart", { home });

    assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });
    const reopened = await waitForVisibleWindow(second);
    const loaded = await server.waitForReport("the second run's load", (r) => r.event === "load");
    const opened = server.requests.find((r) => r.path === "/" || r.path === "/second");
    assert.equal(opened.path, "/second", "the new start did not open the last address");
    assert.equal(loaded.stored, "first", "the first run's last write in the page is lost");
    assert.deepEqual([reopened.width, reopened.height], [820, 610]);
    assert.deepEqual([first.jorvLines(), second.jorvLines()], [[], []]);
    assert.equal(second.running(), true);
  });
}

test("a start while the last window is closing opens a window of its own once the first run has ended", async (t) => {
  const home = makeHome("restart-closing");
  // A heavy editor: each key keeps the page busy, so the close waits until it has seen them all.
  server.reset({ "/": `${page("closing")}<textarea autofocus></textarea><script>
    addEventListener("keydown", () => { const busyUntil = Date.now() + 150; while (Date.now() < busyUntil) {} });
  </script>` });
  const first = launch(t, "restart", { home });
  const window = await waitForVisibleWindow(first);
  await server.waitForReport("the load", (r) => r.event === "load");
  await xdotool(first, "windowfocus", "--sync", String(window.id));
  await xdotool(first, "type", "--delay", "20", "abcdefghijkl");
  await closeWindow(first, window);
  await sleep(300);
  assert.ok(await visibleWindow(first), "the window went before the new start");
  const second = launch(t, "restart", { home });
  assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });
  await waitForVisibleWindow(second);
  await server.waitForReport("the second run's load", (r) => r.event === "load" && r.stored === "closing");
  assert.deepEqual([first.jorvLines(), second.jorvLines()], [[], []]);
  assert.equal(second.running(), true);
});

for (const { answer, key } of [{ answer: "Leave", key: "Return" }, { answer: "Stay", key: "Escape" }]) {
  test(`a start while the leave question is up waits for the answer: ${answer}`, async (t) => {
    const home = makeHome("restart-question");
    server.reset({ "/": savingPage({ busyLeave: 100 }) });
    const first = launch(t, "restart", { home });
    const window = await waitForVisibleWindow(first);
    await server.waitForReport("the load", (r) => r.event === "load");
    await xdotool(first, "windowfocus", "--sync", String(window.id));
    await xdotool(first, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
    await server.waitForReport("the field's focus", (r) => r.event === "focused");
    await xdotool(first, "type", "--delay", "40", "draft");
    await server.waitForReport("the save", (r) => r.event === "save");
    await closeWindow(first, window);
    const question = await questionWindow(first, window);

    const second = launch(t, "restart", { home });
    // A user who takes longer over the question than a start waits for a silent program.
    await sleep(answer === "Leave" ? 11_000 : 1500);
    assert.ok(second.running(), "the new start handed over to a window that asks whether to close");
    await xdotool(first, "windowfocus", "--sync", String(question.id));
    await xdotool(first, "key", key);
    if (answer === "Leave") {
      assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });
      await waitForVisibleWindow(second);
      await server.waitForReport("the second run's load", (r) => r.event === "load" && r.draft === "draft");
      assert.equal(second.running(), true);
    } else {
      assert.deepEqual(await second.waitForExit(), { code: 0, signal: null });
      assert.ok(first.running());
      assert.ok((await windowsOf(first)).some((w) => w.viewable && w.id === window.id));
    }
    assert.deepEqual([first.jorvLines(), second.jorvLines()], [[], []]);
  });
}

/** Holds the program's single-instance lock as an ending program does, without its socket. */
function holdLock(t, home, seconds) {
  const holder = spawn("flock", ["--exclusive", lockFile(home), "sleep", String(seconds)], {
    stdio: "ignore",
  });
  t.after(() => holder.exitCode === null && holder.kill("SIGKILL"));
  return holder;
}

const lockHeld = (home) =>
  fs.existsSync(lockFile(home)) && spawnSync("flock", ["--nonblock", lockFile(home), "true"]).status !== 0;

test("a start waits for an ending program to let go, and opens its window then", async (t) => {
  const home = makeHome("restart-wait");
  server.reset({ "/": page("waiting") });
  const holder = holdLock(t, home, 2);
  await until("the lock to be held", () => lockHeld(home));
  const app = launch(t, "restart", { home });
  await new Promise((resolve) => holder.on("exit", resolve));
  assert.equal(app.running(), true, "the start ended instead of waiting");
  await waitForVisibleWindow(app);
  assert.deepEqual(app.jorvLines(), []);
});

test("a start gives up, touching nothing, when an ending program never lets go", async (t) => {
  const home = makeHome("restart-stuck");
  server.reset({ "/": page("stuck") });
  holdLock(t, home, 120);
  await until("the lock to be held", () => lockHeld(home));
  const app = launch(t, "restart", { home });
  assert.deepEqual(await app.waitForExit(60_000), { code: 1, signal: null });
  assert.deepEqual(app.jorvLines().length, 1, app.stderr);
  assert.match(app.jorvLines()[0], /^\[Jorv\] .*still ending/);
  assert.equal((await windowsOf(app)).length, 0);
  assert.equal(fs.existsSync(home.appConfig), false, "the start wrote into the app config folder");
  assert.equal(server.requests.length, 0);
});
