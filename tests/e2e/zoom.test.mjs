// The zoom a site stored: a page opens at it from its first layout, so what the page's own
// start-up code measures is what the user sees.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launch, makeHome, setUpFile, sleep, typeKeys, until, variantConfig, visibleWindows } from "./lib.mjs";
import { waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = variantConfig("zoom");
const windowsVariant = variantConfig("zoom-windows");

// A large page, as a wiki is: its start-up code at the end of the body measures the width it
// lays out in. Once a zoom is stored, it reloads itself once a run, as a user would.
const filler = "<p>Filler text for a page that takes a while to parse.</p>\n".repeat(40000);
const page = `<!doctype html><html><head><meta charset="utf-8"><title>Zoom</title></head>
<body style="margin:0;font:20px sans-serif"><h1 id="title">Site title</h1>${filler}
<script>
  const atStart = innerWidth;
  addEventListener("load", async () => {
    await fetch("/report?" + new URLSearchParams({ event: "load", atStart, width: outerWidth, y: scrollY }));
    if (localStorage.getItem("htmlZoom") && !sessionStorage.getItem("reloaded")) {
      sessionStorage.setItem("reloaded", "yes");
      location.reload();
    }
  });
</script></body></html>`;

// Every window's page says the width it lays out in whenever it changes, as a notebook's layout
// code sees it, and takes its time over every key, as a large application does.
const widthReporter = (name) => `<script>
  let reportedWidth = 0;
  setInterval(() => {
    if (innerWidth === reportedWidth) return;
    reportedWidth = innerWidth;
    fetch("/report?" + new URLSearchParams({ event: "width", window: "${name}", width: innerWidth }));
  }, 100);
  addEventListener("keydown", () => { const end = Date.now() + 150; while (Date.now() < end); });
<\/script>`;
const notebook = `<!doctype html><html><head><meta charset="utf-8"><title>Notebook</title></head>
<body style="margin:0;font:20px sans-serif"><h1>Notebook</h1>${widthReporter("notebook")}
</body></html>`;
// The main window's page opens its notebook in a second window, as `open` does, once loaded.
const launcher = (open) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>Notebooks</title></head>
<body style="margin:0;font:20px sans-serif"><h1>Notebooks</h1>${widthReporter("main")}
<script>addEventListener("load", () => { ${open} });<\/script></body></html>`;
const inScript = (text) => JSON.stringify(text).replaceAll("</", "<\\/");
const openings = {
  "with its address": `window.open("/notebook", "_blank", "width=600,height=400");`,
  "blank, then written": `const view = window.open("about:blank", "_blank", "width=600,height=400");
    view.document.write(${inScript(notebook)});
    view.document.close();`,
  "blank, then sent to its address": `const view = window.open("about:blank", "_blank", "width=600,height=400");
    view.location.href = "/notebook";`,
};

const { servers: { main: server, windows: windowsServer } } = setUpFile({
  servers: {
    main: { port: variant.port, routes: { "/": page } },
    windows: { port: windowsVariant.port },
  },
});

/** The zoom the page's start-up code laid out at, in percent. */
const zoomAtStart = (load) => Math.round((Number(load.width) / Number(load.atStart)) * 100);

const loads = (count) =>
  until(`${count} loads`, () => {
    const seen = server.reports.filter((r) => r.event === "load");
    return seen.length >= count && seen;
  });

/** Control+= `steps` times, as a user zooms in. */
async function zoomIn(app, window, steps) {
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  for (let step = 0; step < steps; step++) {
    await xdotool(app, "keydown", "ctrl", "key", "equal", "keyup", "ctrl");
    await sleep(300);
  }
}

test("a page zoomed with the keys lays out at its zoom from the start after a reload", async (t) => {
  const home = makeHome("zoom");
  const app = launch(t, "zoom", { home });
  const window = await waitForVisibleWindow(app);
  const [plain] = await loads(1);
  assert.equal(zoomAtStart(plain), 100);
  await zoomIn(app, window, 2);
  // The program's reload key; WebKit keeps the web view's zoom for the next document.
  await xdotool(app, "keydown", "ctrl", "key", "r", "keyup", "ctrl");
  const [, reload] = await loads(2);
  assert.equal(zoomAtStart(reload), 120, `the reload laid out at ${zoomAtStart(reload)} %`);
  assert.equal(reload.y, "0");
});

test("after a restart, a page at a stored zoom lays out at it from its start", async (t) => {
  const home = makeHome("zoom-restart");
  server.reports.length = 0;
  const first = launch(t, "zoom", { home });
  const window = await waitForVisibleWindow(first);
  await loads(1);
  await zoomIn(first, window, 2);
  await xdotool(first, "keydown", "ctrl", "key", "r", "keyup", "ctrl");
  const chosen = zoomAtStart((await loads(2))[1]);
  assert.ok(chosen > 100, `zoomed in to ${chosen} %`);
  process.kill(first.pid, "SIGTERM");
  await first.waitForExit();

  server.reports.length = 0;
  const again = launch(t, "zoom", { home });
  await waitForVisibleWindow(again);
  // The start, and the reload the page asks for once it finds its zoom stored.
  for (const [index, load] of (await loads(2)).entries()) {
    assert.equal(zoomAtStart(load), chosen, `load ${index + 1} laid out at ${zoomAtStart(load)} %`);
    assert.equal(load.y, "0");
  }
});

for (const [how, open] of Object.entries(openings)) {
  test(`a second window opened ${how} zooms itself with the keys and the wheel, not the first`, async (t) => {
    windowsServer.reset({ "/": launcher(open), "/notebook": notebook });
    const widths = (name) =>
      windowsServer.reports.filter((r) => r.event === "width" && r.window === name).map((r) => Number(r.width));
    const app = launch(t, "zoom-windows", { home: makeHome("zoom-windows") });
    await waitForVisibleWindow(app);
    const [mainWidth] = await until("the main page's width", () => widths("main").length > 0 && widths("main"));
    // The width the page asked for; a written window may say its first size before that.
    const plain = 600;
    await until("the notebook at its width", () => widths("notebook").includes(plain));
    const second = await until("the notebook's window", async () =>
      (await visibleWindows(app)).find((w) => w.name !== windowsVariant.window.title),
    );
    const zoomed = (percent) =>
      until(`the notebook at ${percent} %`, () => Math.round((plain / widths("notebook").at(-1)) * 100) === percent, {
        timeout: 15_000,
      });

    // Beside the main window, not over it (the windows open at 0,0), so the wheel finds it.
    await xdotool(app, "windowmove", "--sync", String(second.id), "1100", "0");
    await typeKeys(app, second, ["ctrl+equal", "ctrl+equal"]);
    await zoomed(120);
    await xdotool(app, "mousemove", "--sync", "--window", String(second.id), "200", "200");
    await xdotool(app, "keydown", "ctrl", "click", "4", "keyup", "ctrl");
    await zoomed(130);
    await typeKeys(app, second, ["ctrl+0"]);
    await zoomed(100);
    await sleep(500); // room for a wrongly zoomed main window to say so
    assert.deepEqual(widths("main"), [mainWidth], "the main window's width changed");
  });
}

test("a page brought back by Back keeps its zoom, and the site its stored zoom", async (t) => {
  // Cacheable pages, as a site's usually are, so that WebKit keeps the page to bring it back.
  const cacheable = (html) => (req, res) => res.writeHead(200, { "content-type": "text/html" }).end(html);
  const shown = `<script>addEventListener("pageshow", (e) =>
    fetch("/report?" + new URLSearchParams({ event: "shown", persisted: e.persisted, width: innerWidth })));<\/script>`;
  windowsServer.reset({
    "/": cacheable(`<!doctype html><title>Index</title>
<body style="margin:0"><a href="/page" style="display:block;height:100vh">Next page</a>${widthReporter("index")}${shown}
<script>addEventListener("keyup", (e) => {
  if (e.key === "x") { localStorage.removeItem("htmlZoom"); location.reload(); }
});<\/script>`),
    "/page": cacheable(`<!doctype html><title>Page</title><body style="margin:0">${widthReporter("page")}`),
  });
  const widths = (name) =>
    windowsServer.reports.filter((r) => r.event === "width" && r.window === name).map((r) => Number(r.width));
  const home = makeHome("zoom-back");
  const app = launch(t, "zoom-windows", { home });
  const window = await waitForVisibleWindow(app);
  await until("the index's width", () => widths("index").includes(1000));
  await typeKeys(app, window, ["ctrl+equal", "ctrl+equal"]);
  await until("the index at 120 %", () => widths("index").at(-1) === 833, { timeout: 15_000 });
  const store = path.join(home.appConfig, ".zoom-levels.json");
  const site = `http://127.0.0.1:${windowsVariant.port}`;
  const stored = () => JSON.parse(fs.readFileSync(store, "utf8"))[site];
  assert.equal(stored(), 1.2);

  await xdotool(app, "mousemove", "--sync", "--window", String(window.id), "100", "100", "click", "1");
  await until("the next page at 120 %", () => widths("page").at(-1) === 833);
  await typeKeys(app, window, ["alt+Left"]);
  const back = await windowsServer.waitForReport("the index shown again", (r) => r.event === "shown" && r.persisted === "true");
  assert.equal(Number(back.width), 833);
  await sleep(2000); // where the restored page used to drop to 100 %
  assert.equal(widths("index").at(-1), 833, `the index went to ${widths("index").at(-1)} px`);
  assert.equal(stored(), 1.2);

  // A page loaded afresh that no longer asks for a zoom (its site forgot it) does go back.
  await typeKeys(app, window, ["x"]);
  await until("the index at 100 % again", () => widths("index").at(-1) === 1000, { timeout: 15_000 });
  await until("the site's zoom forgotten", () => stored() === undefined);
  assert.deepEqual(app.jorvLines(), []);
});

test("a damaged zoom store is said once on standard error and the next zoom writes it whole", async (t) => {
  windowsServer.reset({ "/": notebook });
  const home = makeHome("zoom-damaged");
  const store = path.join(home.appConfig, ".zoom-levels.json");
  fs.mkdirSync(home.appConfig, { recursive: true });
  // What a crash in the middle of writing used to leave.
  fs.writeFileSync(store, `{"http://127.0.0.1:${windowsVariant.port}": 1.`);
  const app = launch(t, "zoom-windows", { home });
  const window = await waitForVisibleWindow(app);
  await until("the page's width", () => windowsServer.reports.some((r) => r.event === "width"));
  await typeKeys(app, window, ["ctrl+equal"]);
  const written = await until("the zoom kept", () => {
    try {
      return JSON.parse(fs.readFileSync(store, "utf8"));
    } catch {
      return false; // still the damaged one
    }
  });
  assert.deepEqual(written, { [`http://127.0.0.1:${windowsVariant.port}`]: 1.1 });
  const lines = app.jorvLines();
  assert.equal(lines.length, 1, lines.join("\n"));
  assert.match(lines[0], /stored zoom levels could not be read/);
  assert.ok(lines[0].includes(store), lines[0]);
});
