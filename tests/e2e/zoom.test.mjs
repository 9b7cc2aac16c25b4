// The zoom a site stored: a page opens at it from its first layout, so what the page's own
// start-up code measures is what the user sees.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, setUpFile, sleep, until, variantConfig, waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = variantConfig("zoom");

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

const { servers: { main: server } } = setUpFile({ servers: { main: { port: variant.port, routes: { "/": page } } } });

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
