// The zoom store: a page brought back keeps its site's zoom, and a damaged store is said and
// replaced whole.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launch, makeHome, setUpFile, sleep, typeKeys, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, widthReporter, xdotool } from "./lib.mjs";

const variant = variantConfig("zoom-store");
// A site of another origin, which the first one's pages go to.
const otherPort = 29253;
const { servers: { main: server, other: otherServer } } =
  setUpFile({ servers: { main: variant.port, other: otherPort } });

test("a page brought back by Back keeps its zoom, and the site its stored zoom", async (t) => {
  // Cacheable pages, as a site's usually are, so that WebKit keeps the page to bring it back.
  const cacheable = (html) => (req, res) => res.writeHead(200, { "content-type": "text/html" }).end(html);
  const shown = `<script>addEventListener("pageshow", (e) =>
    fetch("/report?" + new URLSearchParams({ event: "shown", persisted: e.persisted, width: innerWidth })));<\/script>`;
  server.reset({
    "/": cacheable(`<!doctype html><title>Index</title>
<body style="margin:0"><a href="/page" style="display:block;height:100vh">Next page</a>${widthReporter("index")}${shown}
<script>addEventListener("keyup", (e) => {
  if (e.key === "x") { localStorage.removeItem("htmlZoom"); location.reload(); }
});<\/script>`),
    "/page": cacheable(`<!doctype html><title>Page</title><body style="margin:0">${widthReporter("page")}`),
  });
  const widths = (name) =>
    server.reports.filter((r) => r.event === "width" && r.window === name).map((r) => Number(r.width));
  const home = makeHome("zoom-back");
  const app = launch(t, "zoom-store", { home });
  const window = await waitForVisibleWindow(app);
  await until("the index's width", () => widths("index").includes(1000));
  await typeKeys(app, window, ["ctrl+equal", "ctrl+equal"]);
  await until("the index at 120 %", () => widths("index").at(-1) === 833, { timeout: 15_000 });
  const store = path.join(home.appConfig, ".zoom-levels.json");
  const site = `http://127.0.0.1:${variant.port}`;
  const stored = () => JSON.parse(fs.readFileSync(store, "utf8"))[site];
  assert.equal(stored(), 1.2);

  await xdotool(app, "mousemove", "--sync", "--window", String(window.id), "100", "100", "click", "1");
  await until("the next page at 120 %", () => widths("page").at(-1) === 833);
  await typeKeys(app, window, ["alt+Left"]);
  const back = await server.waitForReport("the index shown again", (r) => r.event === "shown" && r.persisted === "true");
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

test("a page of another site opens at that site's zoom, not at the zoom of the site left", async (t) => {
  const goes = (to) => `<script>addEventListener("keyup", (e) => { if (e.key === "y") location.href = "${to}"; });<\/script>`;
  server.reset({ "/": `<!doctype html><title>Here</title><body style="margin:0">${widthReporter("here")}${goes(`http://127.0.0.1:${otherPort}/`)}` });
  otherServer.reset({ "/": `<!doctype html><title>There</title><body style="margin:0">${widthReporter("there")}` });
  const widths = (at, name) =>
    at.reports.filter((r) => r.event === "width" && r.window === name).map((r) => Number(r.width));
  const home = makeHome("zoom-sites");
  const app = launch(t, "zoom-store", { home });
  const window = await waitForVisibleWindow(app);
  await until("the page's width", () => widths(server, "here").includes(1000));
  await typeKeys(app, window, ["ctrl+equal", "ctrl+equal"]);
  await until("the page at 120 %", () => widths(server, "here").at(-1) === 833, { timeout: 15_000 });

  await typeKeys(app, window, ["y"]);
  await until("the other site's page", () => widths(otherServer, "there").length > 0, { timeout: 15_000 });
  await sleep(1000);
  assert.deepEqual(widths(otherServer, "there"), [1000]);
  const store = JSON.parse(fs.readFileSync(path.join(home.appConfig, ".zoom-levels.json"), "utf8"));
  assert.deepEqual(store, { [`http://127.0.0.1:${variant.port}`]: 1.2 });
});

test("a damaged zoom store is said once on standard error and the next zoom writes it whole", async (t) => {
  server.reset({ "/": `<!doctype html><title>Plain</title>${widthReporter("plain")}` });
  const home = makeHome("zoom-damaged");
  const store = path.join(home.appConfig, ".zoom-levels.json");
  fs.mkdirSync(home.appConfig, { recursive: true });
  // What a crash in the middle of writing used to leave.
  fs.writeFileSync(store, `{"http://127.0.0.1:${variant.port}": 1.`);
  const app = launch(t, "zoom-store", { home });
  const window = await waitForVisibleWindow(app);
  await until("the page's width", () => server.reports.some((r) => r.event === "width"));
  await typeKeys(app, window, ["ctrl+equal"]);
  const written = await until("the zoom kept", () => {
    try {
      return JSON.parse(fs.readFileSync(store, "utf8"));
    } catch {
      return false; // still the damaged one
    }
  });
  assert.deepEqual(written, { [`http://127.0.0.1:${variant.port}`]: 1.1 });
  const lines = app.jorvLines();
  assert.equal(lines.length, 1, lines.join("\n"));
  assert.match(lines[0], /stored zoom levels could not be read/);
  assert.ok(lines[0].includes(store), lines[0]);
});
