// A page's own requests for windows (window.open): opened in the program or refused, as the
// window record's new_window says.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, reportingPage, screenshot, setUpFile, sleep, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, windowsOf } from "./lib.mjs";

const off = variantConfig("page-windows-off");
const on = variantConfig("page-windows-on");

// The main page asks for its windows once it has loaded and says what window.open gave it; a
// window that says it is ready is asked to close once the test serves /go-close.
const askToClose = `addEventListener("message", async (e) => {
  if (e.data !== "ready") return;
  while (!(await fetch("/go-close")).ok) await new Promise((r) => setTimeout(r, 200));
  e.source.postMessage("close", "*");
});`;
const opener = (requests) =>
  reportingPage({
    heading: "Tesmora end-to-end: page windows",
    afterLoad:
      askToClose +
      requests
      .map(
        ([name, ...args]) => `{
          const opened = window.open(${args.map((a) => JSON.stringify(a)).join(", ")});
          await report("${name}-" + (opened ? "opened" : "denied"));
        }`,
      )
      .join("\n"),
  });

// A window's page that tells whether it still knows who opened it, and closes itself when the
// opener asks.
const popup = `<!doctype html><html><head><meta charset="utf-8"><title>popup</title></head>
<body style="background:#2f855a;color:#fff;font:28px sans-serif"><h1>Opened by the page</h1>
<script>
  const report = (event) => fetch("/report?" + new URLSearchParams({
    event, opener: String(window.opener !== null), width: innerWidth, height: innerHeight }));
  addEventListener("load", async () => {
    // A window of the program ("jorv-" and its number) may call the program's commands.
    const command = await window.__JORV_BRIDGE__.invoke("close_notification", { id: "probe" })
      .then((answer) => JSON.stringify(answer), (error) => "refused: " + error);
    await fetch("/report?" + new URLSearchParams({ event: "popup-command", command }));
    await report("popup-load");
    window.opener?.postMessage("ready", "*");
  });
  addEventListener("message", async (e) => {
    if (e.data === "close") { await report("popup-closing"); window.close(); }
  });
</script></body></html>`;

const { servers } = setUpFile({
  servers: {
    off: { port: off.port, routes: { "/": opener([["blank", "about:blank"], ["empty"], ["far", "/popup"]]), "/popup": popup } },
    on: { port: on.port, routes: { "/": opener([["sized", "/popup", "_blank", "width=420,height=300"]]), "/popup": popup } },
  },
});

const viewable = async (app) => (await windowsOf(app)).filter((w) => w.viewable);

// The page opens its windows as soon as it has loaded, so the first window seen may be one of
// them: the main window is the one with the configured title.
async function mainWindow(app, variant) {
  await waitForVisibleWindow(app);
  return until("the main window", async () => (await viewable(app)).find((w) => w.name === variant.window.title));
}

test("without new_window a page's own address opens in place and blank windows open", async (t) => {
  const server = servers.off;
  const app = launch(t, "page-windows-off", { home: makeHome("pw-off") });
  const main = await mainWindow(app, off);
  // about:blank asked for by name, and window.open() without an address, which means the same.
  await server.waitForReport("the blank window", (r) => r.event === "blank-opened");
  await server.waitForReport("the window without address", (r) => r.event === "empty-opened");
  // The page's own address is not refused outright: the main window goes there, as no window
  // of its own may open for it.
  const inPlace = await server.waitForReport("the address in place", (r) => r.event === "popup-load");
  assert.equal(inPlace.opener, "false");

  const blanks = await until("the blank windows to show", async () => {
    const others = (await viewable(app)).filter((w) => w.id !== main.id);
    return others.length === 2 && others;
  });
  assert.deepEqual(
    blanks.map((w) => w.name),
    ["about:blank", "about:blank"],
  );
  await sleep(500); // room for a wrongly opened window to show
  assert.equal((await viewable(app)).length, 3);
  assert.ok(app.running());
  assert.deepEqual(app.jorvLines(), []);
});

test("with new_window a page's window opens at its size, titled with the host, opener kept", async (t) => {
  const server = servers.on;
  const app = launch(t, "page-windows-on", { home: makeHome("pw-on") });
  const main = await mainWindow(app, on);
  await server.waitForReport("the request answered", (r) => r.event === "sized-opened");
  const loaded = await server.waitForReport("the window's page", (r) => r.event === "popup-load");
  assert.equal(loaded.opener, "true", "the opened page lost its opener");
  const granted = await server.waitForReport("its command", (r) => r.event === "popup-command");
  assert.equal(granted.command, "null");
  assert.deepEqual([Number(loaded.width), Number(loaded.height)], [420, 300]);

  const opened = await until("the page's window to show", async () =>
    (await viewable(app)).find((w) => w.id !== main.id),
  );
  // The host alone: the port is not part of the title.
  assert.equal(opened.name, "127.0.0.1");
  await screenshot(t, app, opened, "page-window-opened");

  // The two pages still talk: the opener asks, and window.close() closes that window only.
  server.routes["/go-close"] = "close";
  await server.waitForReport("the window closing", (r) => r.event === "popup-closing");
  await until("the page's window to close", async () =>
    !(await windowsOf(app)).some((w) => w.id === opened.id),
  );
  await sleep(300);
  assert.ok((await viewable(app)).some((w) => w.id === main.id), "the main window went too");
  assert.ok(app.running());
  assert.deepEqual(app.jorvLines(), []);
});

test("a blank window that its page writes takes the page's title and follows it", async (t) => {
  const server = servers.off;
  const first = server.routes["/"];
  t.after(() => {
    server.routes["/"] = first;
    delete server.routes["/go-retitle"];
  });
  // A speaker view as slide decks open it: a blank window, written, retitled later.
  server.routes["/"] = reportingPage({
    heading: "Tesmora end-to-end: writer",
    afterLoad: `
      const view = window.open("about:blank");
      view.document.write("<!doctype html><title>Speaker view</title><h1>Notes</h1>");
      view.document.close();
      await report("written");
      while (!(await fetch("/go-retitle")).ok) await new Promise((r) => setTimeout(r, 200));
      view.document.title = "Speaker view: slide 2";
      await report("retitled");`,
  });
  const app = launch(t, "page-windows-off", { home: makeHome("pw-title") });
  const main = await mainWindow(app, off);
  await server.waitForReport("the window written", (r) => r.event === "written");
  const titled = async (name) =>
    until(`a window titled ${name}`, async () => (await viewable(app)).find((w) => w.name === name));
  const view = await titled("Speaker view");
  server.routes["/go-retitle"] = "go";
  await server.waitForReport("the title changed", (r) => r.event === "retitled");
  assert.equal((await titled("Speaker view: slide 2")).id, view.id);
  // The main window keeps its configured title, whatever its page's is.
  const mainNow = (await viewable(app)).find((w) => w.id === main.id);
  assert.equal(mainNow.name, off.window.title);
  assert.deepEqual(app.jorvLines(), []);
});
