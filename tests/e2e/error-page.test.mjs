// A page that cannot be loaded: the window shows what failed and offers to try again, and the
// failed address is never the one the program reopens at.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, reportingPage, screenshot, setUpFile, sleep } from "./lib.mjs";
import { startServer, variantConfig, waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = variantConfig("error-page");
// Nothing listens here: the end of this developer range is kept free for it.
const CLOSED_PORT = 29149;
const page = reportingPage({ heading: "The application" });
setUpFile();


test("a start against a closed port shows the error page, and Try again loads the page", async (t) => {
  const home = makeHome("error-page");
  const app = launch(t, "error-page", { home });
  const window = await waitForVisibleWindow(app);
  await sleep(500);
  await screenshot(t, app, window, "error-page-closed-port");

  const server = await startServer(variant.port, { "/": page });
  t.after(() => server.stop());
  // "Try again" has the focus when the page opens.
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "Return");
  const loaded = await server.waitForReport("the page's load", (r) => r.event === "load");
  assert.equal(loaded.href, variant.window.url);
  assert.deepEqual(app.jorvLines(), []);
});

test("Ctrl+R on the error page loads the page again", async (t) => {
  const home = makeHome("error-page-reload");
  const app = launch(t, "error-page", { home });
  const window = await waitForVisibleWindow(app);
  await sleep(500);
  const server = await startServer(variant.port, { "/": page });
  t.after(() => server.stop());
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "ctrl+r");
  await server.waitForReport("the page's load", (r) => r.event === "load");
});

test("the address of a page that failed is not kept as the last address", async (t) => {
  const home = makeHome("error-page-last");
  const unreachable = `http://127.0.0.1:${CLOSED_PORT}/gone`;
  const movingOn = reportingPage({
    heading: "Moving on",
    afterLoad: `location.href = ${JSON.stringify(unreachable)};`,
  });
  const server = await startServer(variant.port, { "/": movingOn });
  t.after(() => server.stop());
  const app = launch(t, "error-page", { home });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("the first page's load", (r) => r.event === "load");
  await sleep(1500);
  await screenshot(t, app, window, "error-page-unreachable");
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  const lastUrl = path.join(home.appConfig, "last-url.txt");
  const kept = fs.existsSync(lastUrl) ? fs.readFileSync(lastUrl, "utf8") : "";
  assert.notEqual(kept, unreachable);
});
