// Link routing in the real web view: what WebKitGTK tells the page scripts about the platform, and
// the user activation that a click in a cross-origin frame gives the top page, on which the top page's
// acceptance of frame links rests.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, test } from "node:test";
import { promisify } from "node:util";

import { launch, makeHome, startDisplay, startServer, until, variantConfig, waitForVisibleWindow } from "./lib.mjs";

const variant = "page-links";
const { port } = variantConfig(variant);
// The frames' own origin: another port, so another origin, on the same loopback host.
const framePort = port + 1;
const frameOrigin = `http://127.0.0.1:${framePort}`;
const exec = promisify(execFile);

let display;
let server;
let frameServer;

before(async () => {
  display = await startDisplay();
  server = await startServer(port);
  frameServer = await startServer(framePort);
});
after(async () => {
  await server?.stop();
  await frameServer?.stop();
  display?.stop();
});

/** A user's click at a point of the window. */
async function clickAt(window, x, y) {
  const env = { ...process.env, DISPLAY: display.display };
  await exec("xdotool", ["mousemove", String(window.x + x), String(window.y + y), "click", "1"], { env });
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
  const app = launch(t, variant, { display: display.display, home: makeHome("activation") });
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
