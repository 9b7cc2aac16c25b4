// How a page ends: what it stores while the window closes or the program is signalled is there on
// the next start, a page that asks before leaving is asked, and the window's state and address
// are kept on SIGTERM.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, resizeWindow, screenshot, setUpFile, sleep, typeKeys, until } from "./lib.mjs";
import { variantConfig, visibleWindow, waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";
import { clickMenuItem, menuItems, registeredItem, startPanelBus } from "./lib.mjs";

const variant = variantConfig("page-end");
const hidden = variantConfig("page-end-hidden");
const HANDLERS = ["beforeunload", "pagehide", "unload"];
const { servers } = setUpFile({ servers: { [variant.port]: variant.port, [hidden.port]: hidden.port } });

/**
 * A page that reports what its handlers stored in the run before, then stores this run's mark
 * in each of them; with `ask`, its beforeunload also asks the user to confirm leaving.
 */
function storingPage(mark, { ask = false } = {}) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Storing</title></head>
<body style="margin:0;height:100vh;font:32px sans-serif"><h1>Storing page</h1><script>
  const stored = {};
  for (const name of ${JSON.stringify(HANDLERS)}) stored[name] = localStorage.getItem(name) ?? "";
  addEventListener("load", () =>
    fetch("/report?" + new URLSearchParams({ event: "load", ...stored })));
  for (const name of ${JSON.stringify(HANDLERS)}) {
    addEventListener(name, (event) => {
      localStorage.setItem(name, ${JSON.stringify(mark)});
      ${ask ? 'if (name === "beforeunload") { event.preventDefault(); event.returnValue = "unsaved"; }' : ""}
    });
  }
  addEventListener("click", () => fetch("/report?event=click"));
  addEventListener("resize", () => fetch("/report?event=resize&width=" + innerWidth));
</script></body></html>`;
}

async function start(t, home, page, which = variant, env = {}) {
  const server = servers[which.port];
  server.reset(typeof page === "string" ? { "/": page } : page);
  const app = launch(t, which === variant ? "page-end" : "page-end-hidden", { home, env });
  const window = await waitForVisibleWindow(app);
  const loaded = await server.waitForReport("its load", (r) => r.event === "load");
  return { app, window, server, loaded };
}


/** A click in the page: WebKit asks before leaving only a page the user has interacted with. */
async function clickPage(app, window, server) {
  await xdotool(app, "mousemove", "--window", String(window.id), "200", "300", "click", "1");
  await server.waitForReport("the click", (r) => r.event === "click");
}

const ends = [
  { how: "the window's close button", end: (app, window) => closeWindow(app, window), code: 0 },
  { how: "SIGTERM", end: (app) => process.kill(app.pid, "SIGTERM"), code: 0 },
  { how: "SIGINT", end: (app) => process.kill(app.pid, "SIGINT"), code: 130 },
  { how: "SIGHUP", end: (app) => process.kill(app.pid, "SIGHUP"), code: 0 },
];
for (const { how, end, code } of ends) {
  test(`what the page stores as it ends by ${how} is there on the next start`, async (t) => {
    const home = makeHome("page-end");
    const first = await start(t, home, storingPage("first run"));
    assert.deepEqual(
      HANDLERS.map((name) => first.loaded[name]),
      ["", "", ""],
    );
    await sleep(300);
    await end(first.app, first.window);
    assert.deepEqual(await first.app.waitForExit(), { code, signal: null });
    assert.deepEqual(first.app.jorvLines(), []);

    const second = await start(t, home, storingPage("second run"));
    assert.deepEqual(
      HANDLERS.map((name) => second.loaded[name]),
      ["first run", "first run", "first run"],
    );
  });
}

test("SIGTERM keeps the window's size and the last address", async (t) => {
  const home = makeHome("page-end-state");
  const { app, window, server } = await start(t, home, storingPage("state"));
  await resizeWindow(app, window, 900, 640);
  // The page sees the new size only after the window took it.
  await server.waitForReport("the resize", (r) => r.event === "resize" && r.width === "900");
  process.kill(app.pid, "SIGTERM");
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  const state = JSON.parse(fs.readFileSync(path.join(home.appConfig, ".window-state.json"), "utf8"));
  assert.equal(state.jorv.width, 900);
  assert.equal(state.jorv.height, 640);
  assert.equal(fs.readFileSync(path.join(home.appConfig, "last-url.txt"), "utf8"), variant.window.url);
});

test("a second signal while the pages end ends the program at once", async (t) => {
  const home = makeHome("page-end-second");
  // A page whose unload handler never gives up: the orderly end would wait for it.
  const stuck = `<!doctype html><body><script>
    addEventListener("load", () => fetch("/report?event=load"));
    addEventListener("beforeunload", () => { const until = Date.now() + 20000; while (Date.now() < until); });
  </script></body>`;
  const { app } = await start(t, home, stuck);
  process.kill(app.pid, "SIGTERM");
  await sleep(500);
  assert.ok(app.running(), "the program did not wait for its page");
  // The orderly end would say 0, the code of the first signal; 130 is the second one's.
  process.kill(app.pid, "SIGINT");
  assert.deepEqual(await app.waitForExit(), { code: 130, signal: null });
});

test("a page that asks before leaving keeps its window on Stay and closes on Leave", async (t) => {
  const home = makeHome("page-end-ask");
  const { app, window, server } = await start(t, home, storingPage("asked", { ask: true }));
  await clickPage(app, window, server);

  await closeWindow(app, window);
  await sleep(2000);
  assert.ok(await visibleWindow(app), "the window closed without asking");
  await screenshot(t, app, window, "page-end-asks");
  // Escape answers the question with the safe choice: stay.
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "Escape");
  await sleep(2000);
  assert.ok(app.running(), `the program ended: ${JSON.stringify(app.exit)}`);
  assert.ok(await visibleWindow(app), "the window closed on Stay");

  await closeWindow(app, window);
  await sleep(2000);
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "Return");
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

test("with hide on close, a page that asks before leaving is hidden without a question", async (t) => {
  const home = makeHome("page-end-hidden");
  const { app, window, server } = await start(t, home, storingPage("hidden", { ask: true }), hidden);
  await clickPage(app, window, server);
  await closeWindow(app, window);
  await until("the window to be hidden", async () => !(await visibleWindow(app)));
  assert.ok(app.running());
  // A signal still lets the page store what it must, without waiting for an answer.
  process.kill(app.pid, "SIGTERM");
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  const again = await start(t, home, storingPage("again"), hidden);
  assert.deepEqual(
    HANDLERS.map((name) => again.loaded[name]),
    ["hidden", "hidden", "hidden"],
  );
});

/**
 * A page that saves what is typed 1 s after the last key, as editors do, pings the server every
 * 100 ms while it runs, and asks before leaving once something was typed. With `busyKeys` it
 * takes that many ms over each key, as a heavy editor does.
 */
const savingPage = ({ busyKeys = 0 } = {}) => `<!doctype html><html><head><meta charset="utf-8"><title>Saving</title></head>
<body style="margin:0;font:24px sans-serif"><textarea id="text" style="width:600px;height:300px;font:24px sans-serif"></textarea>
<script>
  const report = (event, extra = {}) => fetch("/report?" + new URLSearchParams({ event, ...extra }));
  addEventListener("load", () => report("load"));
  setInterval(() => report("ping"), 100);
  let typed = false, pending;
  text.addEventListener("focus", () => report("focused"));
  text.addEventListener("keydown", () => { const until = Date.now() + ${busyKeys}; while (Date.now() < until); });
  text.addEventListener("input", () => {
    typed = true;
    clearTimeout(pending);
    pending = setTimeout(() => report("save", { text: text.value }), 1000);
  });
  addEventListener("beforeunload", (event) => {
    report("asked", { text: text.value });
    if (typed) { event.preventDefault(); event.returnValue = "unsaved"; }
  });
</script></body></html>`;

/** A top-level window of the program other than `window` that a user sees: a dialog over it. */
async function questionWindow(app, window, what = "the leave question") {
  return until(what, async () => {
    if (!app.running()) throw new Error(`the program ended (${JSON.stringify(app.exit)}) before ${what}`);
    return (await windowsOf(app)).find((w) => w.viewable && w.id !== window.id);
  });
}

for (const answer of ["Leave", "Stay"]) {
  test(`typing saved while the leave question is up is kept, answered ${answer}`, async (t) => {
    const home = makeHome("page-end-typing");
    const { app, window, server } = await start(t, home, savingPage());
    await xdotool(app, "windowfocus", "--sync", String(window.id));
    await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
    await server.waitForReport("the field's focus", (r) => r.event === "focused");
    await xdotool(app, "type", "--delay", "30", "last words");
    await sleep(600);
    const closedAt = Date.now();
    await closeWindow(app, window);
    // The page goes on while the user decides: the save it had planned comes, and its pings.
    const saved = await server.waitForReport("the save", (r) => r.event === "save", { timeout: 15_000 });
    assert.equal(saved.text, "last words");
    await sleep(1000);
    const pings = server.reports.filter((r) => r.event === "ping" && r.at > closedAt + 500);
    assert.ok(pings.length >= 5, `${pings.length} pings while the question was up`);
    assert.ok(app.running(), "the window closed without asking");
    const question = await questionWindow(app, window);
    await screenshot(t, app, question, `page-end-question-${answer.toLowerCase()}`);

    await xdotool(app, "windowfocus", "--sync", String(question.id));
    await xdotool(app, "key", answer === "Leave" ? "Return" : "Escape");
    if (answer === "Leave") {
      assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
      return;
    }
    await until("the question to go", async () =>
      !(await windowsOf(app)).some((w) => w.viewable && w.id === question.id),
    );
    const stayedAt = Date.now();
    await server.waitForReport("a ping after Stay", (r) => r.event === "ping" && r.at > stayedAt + 300);
    assert.ok((await windowsOf(app)).some((w) => w.viewable && w.id === window.id), "the window closed on Stay");
    // A second close asks again.
    await closeWindow(app, window);
    await questionWindow(app, window);
    assert.ok(app.running());
  });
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
    const home = makeHome("page-end-slow-keys");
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
    const home = makeHome("page-end-print");
    const panel = withPanel ? await startPanelBus(t) : undefined;
    const env = panel ? { DBUS_SESSION_BUS_ADDRESS: panel.bus, NO_AT_BRIDGE: "1" } : {};
    const { app, window } = await start(t, home, storingPage("print"), variant, env);
    await typeKeys(app, window, ["ctrl+p"]);
    await questionWindow(app, window, "the print dialog");
    await quit(app, panel);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    assert.ok(fs.existsSync(path.join(home.appConfig, ".window-state.json")), "no window state");
    assert.equal(fs.readFileSync(path.join(home.appConfig, "last-url.txt"), "utf8"), variant.window.url);
  });
}
