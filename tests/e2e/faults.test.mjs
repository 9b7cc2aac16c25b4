// Starts that meet a broken configuration or an unusable config folder: each gives its one line
// or error and loses nothing else.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

import { closeWindow, launch, makeHome, reportingPage, setUpFile, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, windowsOf } from "./lib.mjs";

const { port } = variantConfig("faults");
const page = reportingPage({ heading: "Tesmora end-to-end: faults" });
setUpFile({ servers: { main: { port, routes: { "/": page } } } });

test("a url_type other than web or local ends the start before any window", async (t) => {
  const app = launch(t, "bad-url-type", { home: makeHome("url-type") });
  const { signal } = await app.waitForExit();
  assert.equal(signal, "SIGABRT");
  assert.match(app.stderr, /^Failed to setup app: url_type must be 'web' or 'local', got 'remote'$/m);
  assert.deepEqual(await windowsOf(app).catch(() => []), []);
});

test("an unusable config folder costs the last address only, with one line", async (t) => {
  const home = makeHome("config-file");
  // A file where the program's config folder should be.
  fs.writeFileSync(home.appConfig, "not a folder");
  const app = launch(t, "faults", { home });
  const window = await waitForVisibleWindow(app);
  await closeWindow(app, window);
  const { code } = await app.waitForExit();
  assert.equal(code, 0);
  const lines = app.jorvLines();
  assert.equal(lines.filter((l) => l.startsWith("[Jorv] Could not save the last URL: ")).length, 1, app.stderr);
  assert.equal(fs.readFileSync(home.appConfig, "utf8"), "not a folder");
});
