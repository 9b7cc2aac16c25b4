// How a page ends: what it stores while the window closes or the program is signalled is there on
// the next start, a page that asks before leaving is asked, and the window's state and address
// are kept on SIGTERM.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, resizeWindow, screenshot, setUpFile, sleep, until } from "./lib.mjs";
import { questionWindow, savingPage, variantConfig, visibleWindow, waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";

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

async function start(t, home, page, which = variant) {
  const server = servers[which.port];
  server.reset({ "/": page });
  const app = launch(t, which === variant ? "page-end" : "page-end-hidden", { home });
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
