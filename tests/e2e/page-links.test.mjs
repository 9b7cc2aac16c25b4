// Link routing in the real web view: what WebKitGTK tells the page scripts about the platform, the
// user activation that a click in a cross-origin frame gives the top page (on which the top page's
// acceptance of frame links rests), external links reaching the system's opener, and the context
// menu.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launch, makeHome, screenshot, setUpFile, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = "page-links";
const { port } = variantConfig(variant);
// The frames' own origin: another port, so another origin, on the same loopback host.
const framePort = port + 1;
const frameOrigin = `http://127.0.0.1:${framePort}`;
const {
  display,
  servers: { main: server, frames: frameServer },
} = setUpFile({ servers: { main: port, frames: framePort } });

/** A user's click at a point of the window. */
async function clickAt(window, x, y) {
  await xdotool(display, "mousemove", String(window.x + x), String(window.y + y), "click", "1");
}

// The top page reports what it was told and, for each message of a frame, whether it had user
// activation when the message arrived.
const TOP_PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
  body { margin: 0; } iframe { border: 0; width: 100%; height: 300px; display: block; }
</style></head><body>
<iframe src="${frameOrigin}/frame"></iframe>
<script>
  const report = (fields) => fetch("/report?" + new URLSearchParams(fields));
  addEventListener("message", (event) => {
    if (event.data?.type !== "jorv:frame-external-link") return;
    report({ event: "frame-link", url: event.data.url, active: String(navigator.userActivation?.isActive) });
  });
  addEventListener("load", () => report({
    event: "load",
    platform: String(getDesktopPlatform()),
    navigatorPlatform: String(navigator.platform),
    userAgent: navigator.userAgent,
    userAgentData: typeof navigator.userAgentData,
    userActivation: typeof navigator.userActivation,
    signInInPlace: String(shouldNavigateAuthInCurrentWindow()),
  }));
</script></body></html>`;

// Sends one frame link by itself at load, and one more for each click.
const FRAME_PAGE = `<!doctype html><html><body style="margin:0">
<button id="send" style="width:100%;height:300px">send</button>
<script>
  const send = (url) => parent.postMessage({ type: "jorv:frame-external-link", url }, "*");
  addEventListener("load", () => setTimeout(() => send("https://example.org/without-gesture"), 200));
  document.getElementById("send").addEventListener("click", () => send("https://example.org/clicked"));
</script></body></html>`;

test("reports a Linux platform without userAgentData, and a click in a cross-origin frame activates the top page", async (t) => {
  server.routes = { "/": TOP_PAGE };
  frameServer.routes = { "/frame": FRAME_PAGE };
  const app = launch(t, variant, { home: makeHome("activation") });
  const window = await waitForVisibleWindow(app);
  const loaded = await server.waitForReport("its load", (r) => r.event === "load");
  t.diagnostic(`WebKitGTK: ${JSON.stringify(loaded)}`);
  assert.equal(loaded.userAgentData, "undefined");
  assert.match(loaded.userAgent, /X11; Linux x86_64/);
  assert.match(loaded.platform, /linux/i);
  assert.equal(loaded.signInInPlace, "true");
  assert.equal(loaded.userActivation, "object");

  const unprompted = await server.waitForReport("the frame's own link", (r) => r.url === "https://example.org/without-gesture");
  assert.equal(unprompted.active, "false");
  await clickAt(window, 200, 150);
  const clicked = await server.waitForReport("the clicked link", (r) => r.url === "https://example.org/clicked");
  assert.equal(clicked.active, "true");
  await until("the program to stay up", () => app.running());
});

/**
 * A new user whose default browser and mail program is a fake that writes each address it is
 * given to a file: what the program hands the system's opener, seen from outside.
 */
function homeWithFakeOpener(name) {
  const home = makeHome(name);
  const opened = path.join(home.HOME, "opened.txt");
  const opener = path.join(home.HOME, "fake-opener");
  fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const applications = path.join(home.XDG_DATA_HOME, "applications");
  fs.mkdirSync(applications, { recursive: true });
  const schemes = ["http", "https", "mailto"].map((scheme) => `x-scheme-handler/${scheme}`);
  fs.writeFileSync(
    path.join(applications, "jorv-fake-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=${opener} %u\nMimeType=${schemes.join(";")};\nNoDisplay=true\n`,
  );
  fs.writeFileSync(
    path.join(home.XDG_CONFIG_HOME, "mimeapps.list"),
    `[Default Applications]\n${schemes.map((scheme) => `${scheme}=jorv-fake-opener.desktop`).join("\n")}\n`,
  );
  home.opened = () => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
  return home;
}

// A link to another site, an image, and the menu's entries reported with where they are drawn.
const MENU_PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 20px sans-serif; }
  #external { display: block; width: 400px; height: 60px; background: #cde; }
  #picture { display: block; width: 200px; height: 150px; margin-top: 20px; }
</style></head><body>
<a id="external" href="https://example.org/from-the-program">another site</a>
<img id="picture" src="/picture.svg">
<script>
  const report = (fields) => fetch("/report?" + new URLSearchParams(fields));
  addEventListener("contextmenu", () => setTimeout(() => {
    const menu = document.getElementById("jorv-context-menu");
    report({
      event: "menu",
      entries: JSON.stringify(menu ? [...menu.children].map((item) => {
        const box = item.getBoundingClientRect();
        return { text: item.textContent, x: box.left + box.width / 2, y: box.top + box.height / 2 };
      }) : null),
    });
  }), true);
  addEventListener("mousemove", (event) => {
    if (event.buttons === 1) report({ event: "drag", y: event.clientY, text: String(getSelection()) });
  }, true);
  addEventListener("load", () => report({ event: "load" }));
</script></body></html>`;
const PICTURE = `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150"><rect width="200" height="150" fill="#c53030"/></svg>`;

async function rightClickAt(window, x, y) {
  await xdotool(display, "mousemove", String(window.x + x), String(window.y + y), "click", "3");
}

test("hands an external link to the system's opener, and the context menu's Open in Browser too", async (t) => {
  server.routes = {
    "/": MENU_PAGE,
    "/picture.svg": (req, res) => res.writeHead(200, { "content-type": "image/svg+xml" }).end(PICTURE),
  };
  const home = homeWithFakeOpener("opener");
  const app = launch(t, variant, { home });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");

  await clickAt(window, 100, 30);
  await until("the opener to get the link", () => home.opened().length === 1, { timeout: 15_000 });
  assert.deepEqual(home.opened(), ["https://example.org/from-the-program"]);

  await rightClickAt(window, 60, 120);
  const menu = await server.waitForReport("the menu", (r) => r.event === "menu");
  const entries = JSON.parse(menu.entries);
  assert.deepEqual(entries.map((entry) => entry.text), ["Download Image", "Copy Address", "Open in Browser"]);
  await screenshot(t, app, window, "page-links-context-menu");
  const open = entries[2];
  await clickAt(window, Math.round(open.x), Math.round(open.y));
  await until("the opener to get the picture", () => home.opened().length === 2, { timeout: 15_000 });
  assert.deepEqual(home.opened()[1], `http://127.0.0.1:${port}/picture.svg`);
  assert.ok(app.running());
});

test("the context menu takes no selection: a drag across its entries selects nothing", async (t) => {
  server.routes = {
    "/": MENU_PAGE,
    "/picture.svg": (req, res) => res.writeHead(200, { "content-type": "image/svg+xml" }).end(PICTURE),
  };
  const app = launch(t, variant, { home: homeWithFakeOpener("menu-selection") });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  await rightClickAt(window, 60, 120);
  const menu = await server.waitForReport("the menu", (r) => r.event === "menu");
  const entries = JSON.parse(menu.entries);
  const [first, last] = [entries[0], entries.at(-1)];
  // Pressed at the start of the first entry's text and dragged over the others, as a user
  // selecting its words would; the page says what is selected at each move with the button down.
  const at = (x, y) => [String(Math.round(window.x + x)), String(Math.round(window.y + y))];
  server.reports.length = 0;
  await xdotool(display, "mousemove", ...at(first.x - 40, first.y), "mousedown", "1");
  for (const entry of [first, ...entries.slice(1)]) {
    await xdotool(display, "mousemove", ...at(entry.x + 40, entry.y), "sleep", "0.1");
  }
  const end = await server.waitForReport("the drag over the last entry", (r) => r.event === "drag" && Number(r.y) === Math.round(last.y));
  await screenshot(t, app, window, "page-links-menu-drag");
  await xdotool(display, "mouseup", "1");
  assert.equal(end.text, "");
  assert.deepEqual(server.reports.filter((r) => r.event === "drag" && r.text !== "").map((r) => r.text), []);
});
