// Closing while the page is busy: the keys typed just before a close reach a slow page before it
// is asked whether it may close, and quitting while the print dialog is open ends as usual.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { clickMenuItem, closeWindow, launch, makeHome, menuItems, questionWindow } from "./lib.mjs";
import { registeredItem, reportingPage, savingPage, setUpFile, startPanelBus, typeKeys } from "./lib.mjs";
import { variantConfig, waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = variantConfig("closing");
const { servers } = setUpFile({ servers: { main: variant.port } });

/** The program on `routes` (a page for "/", or a map of paths), once the page has loaded. */
async function start(t, home, routes, env = {}) {
  const server = servers.main;
  server.reset(typeof routes === "string" ? { "/": routes } : routes);
  const app = launch(t, "closing", { home, env });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  return { app, window, server };
}

// The editor in the page itself, and in a frame of it as some editors have it (the page asks for
// its frame: once the top page has asked, WebKit asks no frame).
const slowEditors = [
  { where: "a slow page", page: savingPage({ busyKeys: 80 }) },
  {
    where: "a slow editor in a frame",
    page: {
      "/": `<!doctype html><body style="margin:0">
<iframe src="/editor" style="border:0;width:900px;height:500px"></iframe><script>
  addEventListener("beforeunload", (event) => {
    const text = frames[0].document.getElementById("text").value;
    fetch("/report?" + new URLSearchParams({ event: "asked", text }));
    if (text) { event.preventDefault(); event.returnValue = "unsaved"; }
  });
</script></body>`,
      "/editor": savingPage({ busyKeys: 80 }),
    },
  },
];
for (const { where, page } of slowEditors) {
  test(`keys typed just before closing reach ${where}, which asks and saves them`, async (t) => {
    const home = makeHome("closing-slow-keys");
    const { app, window, server } = await start(t, home, page);
    await xdotool(app, "windowfocus", "--sync", String(window.id));
    await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
    await server.waitForReport("the field's focus", (r) => r.event === "focused");
    await xdotool(app, "type", "--delay", "40", "ten chars!");
    // closeWindow waits 0.3 s: the page is still working through the keys.
    await closeWindow(app, window);
    const question = await questionWindow(app, window);
    // Every key was there before the page was asked, and its save of them runs meanwhile.
    const asked = await server.waitForReport("the question", (r) => r.event === "asked");
    assert.equal(asked.text, "ten chars!");
    const saved = await server.waitForReport("the save", (r) => r.event === "save", { timeout: 15_000 });
    assert.equal(saved.text, "ten chars!");
    assert.ok(app.running(), "the program ended with the question up");
    await xdotool(app, "windowfocus", "--sync", String(question.id));
    await xdotool(app, "key", "Return");
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  });
}

test("keys typed into a frame that runs no script do not hold the close", async (t) => {
  const home = makeHome("closing-unseen-keys");
  // Nothing in the sandboxed frame can report the keys it was given.
  const sandboxed = `<body contenteditable style='height:400px;font:24px sans-serif'>edit here</body>`;
  const page = `<!doctype html><body style="margin:0">
<iframe sandbox srcdoc="${sandboxed}" style="border:0;width:900px;height:500px"></iframe>
<script>addEventListener("load", () => fetch("/report?event=load"));</script></body>`;
  const { app, window } = await start(t, home, page);
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
  await xdotool(app, "type", "--delay", "40", "abc");
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

/** The tray's Quit, clicked as a desktop panel does it. */
async function trayQuit(app, panel) {
  const { item } = await registeredItem(panel, app);
  const quit = (await menuItems(panel, item)).find((entry) => entry.visible && entry.label === "Quit");
  await clickMenuItem(panel, item, quit);
}

const quits = [
  { how: "SIGTERM", quit: (app) => process.kill(app.pid, "SIGTERM") },
  { how: "the tray's Quit", panel: true, quit: trayQuit },
];
for (const { how, panel: withPanel, quit } of quits) {
  test(`${how} with the print dialog open closes it and ends as usual`, async (t) => {
    const home = makeHome("closing-print");
    const panel = withPanel ? await startPanelBus(t) : undefined;
    const env = panel ? { DBUS_SESSION_BUS_ADDRESS: panel.bus, NO_AT_BRIDGE: "1" } : {};
    const { app, window } = await start(t, home, reportingPage({ heading: "Printing" }), env);
    await typeKeys(app, window, ["ctrl+p"]);
    await questionWindow(app, window, "the print dialog");
    await quit(app, panel);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    assert.ok(fs.existsSync(path.join(home.appConfig, ".window-state.json")), "no window state");
    assert.equal(fs.readFileSync(path.join(home.appConfig, "last-url.txt"), "utf8"), variant.window.url);
  });
}

