// Closing while the page is busy: the keys typed just before a close reach a slow page before it
// is asked whether it may close, and quitting while the print dialog is open ends as usual.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { clickMenuItem, closeWindow, launch, makeHome, menuItems, questionWindow } from "./lib.mjs";
import { registeredItem, reportingPage, savingPage, setUpFile, startPanelBus, typeKeys } from "./lib.mjs";
import { managedWindow, otherWindow, startWindowManager, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";

const variant = variantConfig("closing");
const shared = setUpFile({ servers: { main: variant.port } });
const { servers } = shared;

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
  // Still taking its keys, though none comes through for longer than a hung page may hold a close.
  { where: "a page that stops over one key", page: savingPage({ busyKeys: 80, stall: { key: 3, ms: 3000 } }) },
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

/** Types `text` into the page's field as a user does: a click into it first. */
async function typeDraft(app, window, server, text) {
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
  await server.waitForReport("the field's focus", (r) => r.event === "focused");
  await xdotool(app, "type", "--delay", "40", text);
}

/** Answers the leave question with `key`: Return leaves, Escape stays. */
async function answer(app, question, key) {
  await xdotool(app, "windowfocus", "--sync", String(question.id));
  await xdotool(app, "key", key);
}

// An editor that keeps a draft, or checks its state, before it asks: WebKit waits only a few
// dozen milliseconds for a page to answer a close, and closes a slower one without its question.
for (const busyLeave of [0, 100, 1000]) {
  test(`a page whose beforeunload works ${busyLeave} ms before it asks is asked; Stay keeps it, Leave ends`, async (t) => {
    const home = makeHome("closing-slow-ask");
    const { app, window, server } = await start(t, home, savingPage({ busyLeave }));
    await typeDraft(app, window, server, "two words");
    await server.waitForReport("the save", (r) => r.event === "save");
    await closeWindow(app, window);
    const question = await questionWindow(app, window);
    await answer(app, question, "Escape");
    await until("the question to go", async () =>
      !(await windowsOf(app)).some((w) => w.viewable && w.id === question.id),
    );
    assert.ok(app.running(), "the program ended on Stay");
    assert.ok((await windowsOf(app)).some((w) => w.viewable && w.id === window.id), "the window closed on Stay");

    // The page kept its text, and asks again.
    await closeWindow(app, window);
    const again = await questionWindow(app, window);
    const asked = server.reports.filter((r) => r.event === "asked");
    assert.ok(asked.length >= 2, `${asked.length} beforeunload reports`);
    assert.equal(asked.at(-1).text, "two words");
    await answer(app, again, "Return");
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  });
}

test("a page whose beforeunload never ends is closed without its answer", async (t) => {
  const home = makeHome("closing-hung");
  const hung = `<!doctype html><body><script>
    addEventListener("load", () => fetch("/report?event=load"));
    addEventListener("beforeunload", () => { for (;;); });
  </script></body>`;
  const { app, window } = await start(t, home, hung);
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  assert.ok(
    app.jorvLines().some((line) => line.includes('window "jorv" did not answer the close')),
    app.stderr,
  );
});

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

test("a window manager's grab of Alt+F4 leaves the page its focus; a real switch takes it", async (t) => {
  const { display } = shared;
  await startWindowManager(t, display);
  const server = servers.main;
  server.reset({ "/": savingPage({ busyKeys: 80 }) });
  const app = launch(t, "closing", { home: makeHome("closing-grab") });
  await server.waitForReport("its load", (r) => r.event === "load");
  const window = await managedWindow(app);
  await otherWindow(t, display, "Another program");
  await xdotool(app, "windowactivate", "--sync", String(window.id));
  await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
  await server.waitForReport("the field's focus", (r) => r.event === "focused");
  await xdotool(app, "key", "alt+Tab");
  await server.waitForReport("the blur of a switch to the other window", (r) => r.event === "blur");

  server.reports.length = 0;
  await xdotool(app, "windowactivate", "--sync", String(window.id));
  await server.waitForReport("the field's focus again", (r) => r.event === "focused");
  // Keys still on their way when the window manager grabs Alt+F4 reach the field they were typed in.
  await xdotool(app, "type", "--delay", "40", "ten chars!");
  await xdotool(app, "key", "alt+F4");
  const asked = await server.waitForReport("the question", (r) => r.event === "asked");
  assert.equal(asked.text, "ten chars!");
  assert.deepEqual(server.reports.filter((r) => r.event === "blur" && r.at <= asked.at), []);
  const question = await until("the question's window", async () => {
    const found = await xdotool(app, "search", "--onlyvisible", "--pid", String(app.pid));
    return found.stdout.trim().split("\n").map(Number).find((id) => id !== window.id);
  });
  await answer(app, { id: question }, "Return");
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
  test(`${how} lets a page whose beforeunload works 100 ms keep its draft, without a question`, async (t) => {
    const home = makeHome("closing-quit-draft");
    const panel = withPanel ? await startPanelBus(t) : undefined;
    const env = panel ? { DBUS_SESSION_BUS_ADDRESS: panel.bus, NO_AT_BRIDGE: "1" } : {};
    const page = savingPage({ busyLeave: 100 });
    const { app, window, server } = await start(t, home, page, env);
    await typeDraft(app, window, server, "two words");
    await server.waitForReport("the save", (r) => r.event === "save");
    await quit(app, panel);
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });

    const next = await start(t, home, page);
    const loaded = server.reports.find((r) => r.event === "load");
    assert.equal(loaded.draft, "two words");
    next.app.kill();
  });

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

