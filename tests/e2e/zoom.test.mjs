// The zoom a site stored: a page opens at it from its first layout, after a restart and after a
// reload alike, so what the page measures while it starts is what the user sees.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launch, makeHome, startDisplay, startServer, until, variantConfig, waitForVisibleWindow } from "./lib.mjs";

const variant = variantConfig("zoom");
let display;
let server;

// A large page, as a wiki is: its own start-up code at the end of the body measures the width
// it lays out in; the first load stores 120 % as the user's zoom.
const filler = "<p>Filler text for a page that takes a while to parse.</p>\n".repeat(40000);
const page = `<!doctype html><html><head><meta charset="utf-8"><title>Zoom</title></head>
<body style="margin:0;font:20px sans-serif"><h1 id="title">Site title</h1>${filler}
<script>
  const atStart = innerWidth;
  addEventListener("load", async () => {
    if (!localStorage.getItem("htmlZoom")) localStorage.setItem("htmlZoom", "120%");
    await fetch("/report?" + new URLSearchParams({ event: "load", atStart, width: outerWidth, y: scrollY }));
    // Each run reloads once, as a user does.
    if (!sessionStorage.getItem("reloaded")) {
      sessionStorage.setItem("reloaded", "yes");
      location.reload();
    }
  });
</script></body></html>`;

before(async () => {
  display = await startDisplay();
  server = await startServer(variant.port, { "/": page });
});
after(async () => {
  await server?.stop();
  display?.stop();
});

/** The zoom the page's start-up code laid out at, in percent. */
const zoomAtStart = (load) => Math.round((Number(load.width) / Number(load.atStart)) * 100);

// Still open: the zoom is asked for as the document is created, but WebKit takes it up only
// once the page's parse is done, after the start-up code at the end of its body.
const todo = "WebKit applies the zoom after the page was parsed";
test("a page at a stored zoom lays out at it from its start, after a restart and a reload", { todo }, async (t) => {
  const home = makeHome("zoom");
  const loads = (count) =>
    until(`${count} loads`, () => {
      const seen = server.reports.filter((r) => r.event === "load");
      return seen.length >= count && seen;
    });
  const first = launch(t, "zoom", { display: display.display, home });
  await waitForVisibleWindow(first);
  // The first load finds no zoom stored, and stores one as the user's zoom keys would.
  const [plain] = await loads(2);
  assert.equal(zoomAtStart(plain), 100);
  process.kill(first.pid, "SIGTERM");
  await first.waitForExit();

  server.reports.length = 0;
  const again = launch(t, "zoom", { display: display.display, home });
  await waitForVisibleWindow(again);
  for (const [index, load] of (await loads(2)).entries()) {
    assert.equal(zoomAtStart(load), 120, `load ${index + 1} after the restart laid out at ${zoomAtStart(load)} %`);
    assert.equal(load.y, "0");
  }
});
