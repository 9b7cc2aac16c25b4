// The program's own questions to a page never count as the user's hand in it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { closeWindow, launch, makeHome, setUpFile, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow } from "./lib.mjs";

const off = variantConfig("frames");
const { servers } = setUpFile({ servers: { off: off.port } });

/** A page of `title` that reports with `report(event, extra)` and runs `script` once loaded. */
const page = (title, script, body = "") => `<!doctype html><html><head><meta charset="utf-8">
<title>${title}</title></head><body style="margin:0;font:20px sans-serif">${body}<script>
  const report = (event, extra = {}) => fetch("/report?" + new URLSearchParams({ event, ...extra }));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  addEventListener("load", async () => { ${script} });
</script></body></html>`;

// The page reports whether it has ever seen the user's hand once the program has asked it what
// it asks at every load and shown it a download's status messages.
const untouched = (script) =>
  page(
    "Untouched",
    `const toasts = [];
    const shown = window.jorvToast;
    Object.defineProperty(window, "jorvToast", { configurable: true, value: (message) => {
      toasts.push(message);
      return shown(message);
    }});
    const params = { params: { url: location.origin + "/files/notes.txt", filename: "notes.txt", language: "en" } };
    await window.__JORV_BRIDGE__.invoke("download_file", params);
    while (toasts.length < 2) await pause(100);
    ${script}
    await report("activation", { active: String(navigator.userActivation.hasBeenActive), toasts: toasts.join("|") });`,
  );

test("a page nobody touched has no user activation after the program's questions, and its veto asks nothing", async (t) => {
  const server = servers.off;
  server.reset({
    "/": untouched(`addEventListener("beforeunload", (event) => { event.preventDefault(); event.returnValue = "stay"; });`),
    "/files/notes.txt": (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end("notes"),
  });
  const app = launch(t, "frames", { home: makeHome("frames-untouched") });
  const window = await waitForVisibleWindow(app);
  const seen = await server.waitForReport("the page's activation", (r) => r.event === "activation");
  assert.equal(seen.toasts, "Start downloading~|Download successful, saved to download directory~");
  assert.equal(seen.active, "false");
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
});

test("pages of one window group nobody touched have no user activation after a command's caller search", async (t) => {
  const server = servers.off;
  // With a window of its own open, the page's call is searched for among both pages.
  server.reset({
    "/": untouched(`
      const view = window.open("about:blank");
      view.document.write("<title>Blank</title>");
      view.document.close();
      await window.__JORV_BRIDGE__.invoke("close_notification", { id: "probe" });
      await report("blank", { active: String(view.navigator.userActivation.hasBeenActive) });`),
    "/files/notes.txt": (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end("notes"),
  });
  const app = launch(t, "frames", { home: makeHome("frames-untouched-group") });
  await waitForVisibleWindow(app);
  const seen = await server.waitForReport("the page's activation", (r) => r.event === "activation");
  assert.equal(seen.active, "false");
  assert.equal((await server.waitForReport("the blank window's", (r) => r.event === "blank")).active, "false");
});
