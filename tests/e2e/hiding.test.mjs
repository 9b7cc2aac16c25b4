// Windows that stay out of sight: hidden instead of closed, and a start straight to the tray.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, reportingPage, screenshot, setUpFile, sleep } from "./lib.mjs";
import { until, variantConfig, visibleWindow, waitForVisibleWindow, windowsOf } from "./lib.mjs";

const hideOnClose = variantConfig("hide-on-close");
const trayStart = variantConfig("tray-start");
const page = reportingPage({ heading: "Tesmora end-to-end: hiding" });
const { servers } = setUpFile({
  servers: {
    "hide-on-close": { port: hideOnClose.port, routes: { "/": page } },
    "tray-start": { port: trayStart.port, routes: { "/": page } },
  },
});

test("hides the window instead of closing it when hide on close is set", async (t) => {
  const home = makeHome("hide-on-close");
  const app = launch(t, "hide-on-close", { home });
  const window = await waitForVisibleWindow(app);
  assert.equal(window.name, hideOnClose.window.title);
  await servers["hide-on-close"].waitForReport("its load", (r) => r.event === "load");
  await screenshot(t, app, window, "hide-on-close-before-close");

  await closeWindow(app, window);
  await until("the window to be hidden", async () => !(await visibleWindow(app)));
  await sleep(500); // room for a wrong exit to happen
  assert.ok(app.running(), `the program ended: ${JSON.stringify(app.exit)}\n${app.stderr}`);
  assert.ok((await windowsOf(app)).some((w) => w.id === window.id), "the window was destroyed");
  // The address is saved at each close request of the main window, hidden or not.
  const lastUrl = path.join(home.appConfig, "last-url.txt");
  assert.equal(fs.readFileSync(lastUrl, "utf8"), hideOnClose.window.url);
});

test("never shows the window by itself when started to the tray", async (t) => {
  const server = servers["tray-start"];
  const app = launch(t, "tray-start", { home: makeHome("tray-start") });
  const loaded = await server.waitForReport("its load", (r) => r.event === "load");
  // Past both automatic shows: the finished load and the fallback three seconds after set-up,
  // which came before the page was asked for.
  const watchUntil = Math.max(server.requests[0].at + 4_000, loaded.at + 1_000);
  while (Date.now() < watchUntil) {
    assert.equal(await visibleWindow(app), undefined, "the window showed by itself");
    await sleep(200);
  }
  assert.ok(app.running(), `the program ended: ${JSON.stringify(app.exit)}\n${app.stderr}`);
});
