// Starts that meet a broken configuration or an unusable config folder: each gives its one line
// or error and loses nothing else.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import {
  closeWindow,
  launch,
  makeHome,
  reportingPage,
  startDisplay,
  startServer,
  variantConfig,
  waitForVisibleWindow,
  windowsOf,
} from "./lib.mjs";

const { port } = variantConfig("faults");
let display;
let server;

before(async () => {
  display = await startDisplay();
  server = await startServer(port, { "/": reportingPage({ heading: "Tesmora end-to-end: faults" }) });
});
after(async () => {
  await server?.stop();
  display?.stop();
});

test("a url_type other than web or local ends the start before any window", async (t) => {
  const app = launch(t, "bad-url-type", { display: display.display, home: makeHome("url-type") });
  const { signal } = await app.waitForExit();
  assert.equal(signal, "SIGABRT");
  assert.match(app.stderr, /^Failed to setup app: url_type must be 'web' or 'local', got 'remote'$/m);
  assert.deepEqual(await windowsOf(app).catch(() => []), []);
});

test("an unusable config folder costs the last address only, with one line", async (t) => {
  const home = makeHome("config-file");
  // A file where the program's config folder should be.
  fs.writeFileSync(home.appConfig, "not a folder");
  const app = launch(t, "faults", { display: display.display, home });
  const window = await waitForVisibleWindow(app);
  await closeWindow(app, window);
  const { code } = await app.waitForExit();
  assert.equal(code, 0);
  const lines = app.jorvLines();
  assert.equal(lines.filter((l) => l.startsWith("[Jorv] Could not save the last URL: ")).length, 1, app.stderr);
  assert.equal(fs.readFileSync(home.appConfig, "utf8"), "not a folder");
});
