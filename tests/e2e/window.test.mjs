// The main window as a user first meets it: when it appears, its title and size, closing it,
// and the window size it remembers.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, reportingPage, resizeWindow, screenshot } from "./lib.mjs";
import { setUpFile, sleep, until, variantConfig, visibleWindow, waitForVisibleWindow } from "./lib.mjs";

const variant = "window";
const { window: configured, port } = variantConfig(variant);
const page = reportingPage({ heading: "Tesmora end-to-end: window" });
const { servers: { main: server } } = setUpFile({ servers: { main: port } });

/** A first start by a new user, against `routes` (the plain page by default). */
function start(t, name, routes = { "/": page }, home = makeHome(name)) {
  server.reset(routes);
  return { app: launch(t, variant, { home }), home };
}

test("opens at the configured address, titled and sized as configured", async (t) => {
  const { app } = start(t, "title-size");
  const window = await waitForVisibleWindow(app);
  assert.equal(window.name, configured.title);
  assert.deepEqual([window.width, window.height], [configured.width, configured.height]);
  const loaded = await server.waitForReport("its load", (r) => r.event === "load");
  assert.equal(loaded.href, configured.url);
  assert.deepEqual(app.jorvLines(), []);
  await screenshot(t, app, window, "window-title-size");
});

test("ends with exit status 0 when its window is closed", async (t) => {
  const { app } = start(t, "close");
  await closeWindow(app, await waitForVisibleWindow(app));
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  assert.deepEqual(app.jorvLines(), []);
});

test("shows the window only once the page has finished loading", async (t) => {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const { app } = start(t, "slow-page", {
    "/": async (req, res) => {
      await released;
      res.writeHead(200, { "content-type": "text/html" }).end(page);
    },
  });
  await until("the page request", () => server.firstPage() === "/");
  // Held for a second. Three seconds after set-up (so after the start) the window shows anyway:
  // seen visible before then, it showed too early; seen later, the fallback may have won.
  for (let i = 0; i < 10; ++i) {
    if (await visibleWindow(app)) {
      const since = Date.now() - app.startedAt;
      assert.ok(since >= 3_000, `the window showed before its page had loaded (${since} ms)`);
      t.diagnostic(`a slow start: the three-second fallback came before the page (${since} ms)`);
      break;
    }
    await sleep(100);
  }
  release();
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  await screenshot(t, app, window, "window-after-slow-page");
});

test("shows the window although the page never finishes loading", async (t) => {
  let pending;
  const { app } = start(t, "endless-page", {
    "/": (req, res) => {
      pending = res;
      res.writeHead(200, { "content-type": "text/html" });
      // Enough text for the engine to count the page as something to paint.
      const text = "More of this page is on its way. ".repeat(12);
      res.write(`<!doctype html><body style="font:32px sans-serif"><h1>Still loading</h1>${text}`);
    },
  });
  await until("the page request", () => pending);
  const window = await waitForVisibleWindow(app);
  assert.equal(pending.writableEnded, false, "the page was meant to be still loading");
  assert.deepEqual(server.reports, [], "the page never finished, so it cannot have reported");
  t.diagnostic(`shown ${Date.now() - server.requests[0].at} ms after the page was asked for`);
  await screenshot(t, app, window, "window-endless-page");
});

test("reopens with the window size the user left it at", async (t) => {
  const home = makeHome("window-state");
  const first = start(t, "window-state", { "/": page }, home).app;
  const window = await waitForVisibleWindow(first);
  await server.waitForReport("its load", (r) => r.event === "load");
  await resizeWindow(first, window, 760, 540);
  await server.waitForReport("the new size", (r) => r.event === "resize" && r.width === "760");
  await closeWindow(first, window);
  assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });
  assert.ok(fs.existsSync(path.join(home.appConfig, ".window-state.json")), "no window state");

  const second = launch(t, variant, { home });
  const reopened = await waitForVisibleWindow(second);
  assert.deepEqual([reopened.width, reopened.height], [760, 540]);
});

const damagedStates = [
  { name: "cut short", bytes: Buffer.from('{"jorv":{"width":9') },
  { name: "not text", bytes: Buffer.from([0xff, 0xfe, 0x00, 0x81, 0x7b]) },
  { name: "a list instead of an object", bytes: Buffer.from("[1,2,3]") },
];
for (const { name, bytes } of damagedStates) {
  test(`starts with one [Jorv] line when .window-state.json is ${name}`, async (t) => {
    const home = makeHome("damaged-state");
    fs.mkdirSync(home.appConfig, { recursive: true });
    fs.writeFileSync(path.join(home.appConfig, ".window-state.json"), bytes);
    const { app } = start(t, "damaged-state", { "/": page }, home);
    const window = await waitForVisibleWindow(app);
    assert.deepEqual([window.width, window.height], [configured.width, configured.height]);
    await closeWindow(app, window);
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    assert.equal(app.jorvLines().length, 1, `expected one [Jorv] line:\n${app.stderr}`);
  });
}
