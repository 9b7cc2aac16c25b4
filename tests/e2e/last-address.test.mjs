// The last address: where the main window reopens after the user moved on in the page, what a
// damaged record of it does, and that an incognito window keeps none.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, reportingPage, screenshot, setUpFile } from "./lib.mjs";
import { variantConfig, waitForVisibleWindow } from "./lib.mjs";

const remembering = variantConfig("last-address");
const incognito = variantConfig("incognito");
const firstPage = reportingPage({ heading: "First page" });
const movingOn = reportingPage({ heading: "First page", afterLoad: 'location.href = "/second";' });
const secondPage = reportingPage({ heading: "Second page", color: "#2f855a" });
const { servers } = setUpFile({
  servers: { "last-address": remembering.port, incognito: incognito.port },
});

/** Starts `variant` for `home` against fresh records of its server, which serves `routes`. */
function start(t, variant, home, routes) {
  const server = servers[variant];
  server.reset(routes);
  return { app: launch(t, variant, { home }), server };
}

const lastUrlFile = (home) => path.join(home.appConfig, "last-url.txt");

/** The user moves on to /second in the page, then closes the window. */
async function moveOnAndClose(t, variant, home) {
  const { app, server } = start(t, variant, home, { "/": movingOn, "/second": secondPage });
  const window = await waitForVisibleWindow(app);
  const secondLoaded = (r) => r.event === "load" && r.href.endsWith("/second");
  await server.waitForReport("the second page", secondLoaded);
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
}

test("reopens at the address the user was last on", async (t) => {
  const home = makeHome("last-address");
  await moveOnAndClose(t, "last-address", home);
  const second = `http://127.0.0.1:${remembering.port}/second`;
  assert.equal(fs.readFileSync(lastUrlFile(home), "utf8"), second);

  const { app, server } = start(t, "last-address", home, { "/": firstPage, "/second": secondPage });
  const window = await waitForVisibleWindow(app);
  const loaded = await server.waitForReport("its load", (r) => r.event === "load");
  assert.equal(server.firstPage(), "/second");
  assert.equal(loaded.href, second);
  await screenshot(t, app, window, "last-address-reopened");
});

const damagedRecords = [
  { name: "not UTF-8", bytes: Buffer.from([0xff, 0xfe, 0x68, 0x74, 0x74, 0x70]), opens: "/",
    line: /^\[Jorv\] Could not read the last URL: / },
  { name: "a file: address", bytes: Buffer.from("file:///etc/hostname"), opens: "/" },
  { name: "no address at all", bytes: Buffer.from("just some words"), opens: "/" },
  { name: "empty", bytes: Buffer.alloc(0), opens: "/" },
  // Opening a FIFO for reading waits for a writer: the start must not.
  { name: "a FIFO", make: (file) => execFileSync("mkfifo", [file]), opens: "/",
    line: /^\[Jorv\] Could not read the last URL: .* is not a regular file$/ },
  { name: "longer than an address can be (50 MB)", bytes: Buffer.alloc(50 * 1024 * 1024, "a"), opens: "/",
    line: /^\[Jorv\] Could not read the last URL: the file is longer than 2097152 bytes/ },
  { name: "a page address followed by a line break",
    bytes: Buffer.from(`http://127.0.0.1:${remembering.port}/second\n`), opens: "/second" },
];
for (const { name, bytes, make, opens, line } of damagedRecords) {
  test(`opens ${opens} when last-url.txt is ${name}`, async (t) => {
    const home = makeHome("damaged-last-url");
    fs.mkdirSync(home.appConfig, { recursive: true });
    if (make) make(lastUrlFile(home));
    else fs.writeFileSync(lastUrlFile(home), bytes);
    const routes = { "/": firstPage, "/second": secondPage };
    const { app, server } = start(t, "last-address", home, routes);
    await waitForVisibleWindow(app);
    await server.waitForReport("its load", (r) => r.event === "load");
    assert.equal(server.firstPage(), opens);
    const lines = app.jorvLines();
    if (line) {
      assert.equal(lines.length, 1, app.stderr);
      assert.match(lines[0], line);
    } else {
      assert.deepEqual(lines, []);
    }
  });
}

test("an incognito window neither keeps nor reopens the last address", async (t) => {
  const home = makeHome("incognito");
  await moveOnAndClose(t, "incognito", home);
  assert.equal(fs.existsSync(lastUrlFile(home)), false, "an incognito run wrote last-url.txt");

  fs.mkdirSync(home.appConfig, { recursive: true });
  fs.writeFileSync(lastUrlFile(home), `http://127.0.0.1:${incognito.port}/second`);
  const { app, server } = start(t, "incognito", home, { "/": firstPage, "/second": secondPage });
  await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  assert.equal(server.firstPage(), "/");
});
