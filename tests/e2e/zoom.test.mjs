// The zoom a site stored: a page opens at it from its first layout, so what the page's own
// start-up code measures is what the user sees.
import assert from "node:assert/strict";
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
