// The page bridge as a page of the configured web application meets it: the program's commands
// and the window's, the keys that use them, and what a page of another origin, a frame or a
// forged message cannot do.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launch, makeHome, managedWindow, setUpFile, startWindowManager, typeKeys, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = "bridge";
const { port } = variantConfig(variant);
const otherPort = port + 1; // another origin, for pages that must not reach the commands
const {
  display,
  servers: { main: server, other },
} = setUpFile({ servers: { main: port, other: otherPort } });

/**
 * A page whose `script` runs once loaded, with `call(command, args)` answering
 * {ok, value} or {ok: false, error} and `report(event, fields)` telling the server.
 */
function page(script, { title = "bridge", body = "" } = {}) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>
<style>body { margin: 0; font: 20px sans-serif; } .wide { width: 880px; height: 40px; background: #2b6cb0; }</style>
</head><body><div class="wide"></div>${body}<script>
  const report = (event, fields = {}) => fetch("/report?" + new URLSearchParams({
    event, href: location.href, width: innerWidth, ...fields }));
  const call = (command, args) => {
    const bridge = window.__JORV_BRIDGE__;
    if (!bridge) return Promise.resolve({ ok: false, error: "no bridge" });
    return bridge.invoke(command, args).then(
      (value) => ({ ok: true, value: JSON.stringify(value) }),
      (error) => ({ ok: false, error: String(error) }));
  };
  addEventListener("load", async () => {
    await report("load");
    ${script}
  });
</script></body></html>`;
}

function start(t, name, routes) {
  server.reset(routes);
  const home = makeHome(name);
  t.after(() => {
    if (!t.passed) t.diagnostic(`reports: ${JSON.stringify(server.reports.map(({ at, href, ...r }) => r))}`);
  });
  return { app: launch(t, variant, { home }), home };
}

const reported = (event) => server.waitForReport(event, (r) => r.event === event);

const key = (app, window, ...chords) => typeKeys(app, window, chords);

test("a page of the configured origin zooms, reloads, steps its history and turns dark", async (t) => {
  const routes = {
    "/": page(`
      if (sessionStorage.getItem("done")) return;
      sessionStorage.setItem("done", "1");
      const zoomed = await call("set_zoom", { percent: 150 });
      await new Promise((r) => setTimeout(r, 300));
      await report("zoomed", { ...zoomed, after: innerWidth });
      const dark = matchMedia("(prefers-color-scheme: dark)");
      const themed = await call("update_theme_mode", { mode: "dark" });
      await new Promise((r) => setTimeout(r, 300));
      await report("themed", { ...themed, dark: dark.matches });
      await report("bad-action", await call("webview_navigate", { action: "Reload" }));
      await report("missing-arg", await call("set_zoom", {}));
      await report("reloading", await call("webview_navigate", { action: "reload" }));
    `),
  };
  const { app } = start(t, "commands", routes);
  await waitForVisibleWindow(app);
  const zoomed = await reported("zoomed");
  assert.equal(zoomed.ok, "true", zoomed.error);
  assert.equal(Number(zoomed.after), Math.round(900 / 1.5));
  const themed = await reported("themed");
  assert.equal(themed.ok, "true", themed.error);
  assert.equal(themed.dark, "true");
  assert.equal(
    (await reported("bad-action")).error,
    "Unknown webview_navigate action 'Reload' (expected reload|back|forward)",
  );
  assert.match((await reported("missing-arg")).error, /percent.*set_zoom/);
  await until("the reload", () => server.reports.filter((r) => r.event === "load").length >= 2);
});

test("the keys zoom, reload, step back and forward, and toggle fullscreen", async (t) => {
  // Reported on every showing: a step back or forward may restore the page from the cache.
  const shown = (event, extra = "") => `<!doctype html><body><script>
    const tell = (what) => fetch("/report?" + new URLSearchParams({ event: what, width: innerWidth }));
    addEventListener("pageshow", () => tell("${event}"));
    addEventListener("resize", () => tell("resized"));
    ${extra}</script></body>`;
  const routes = {
    // Later than the load, so that the step is a page of its own in the history, not a redirect.
    "/": shown("ready", `if (!sessionStorage.getItem("went")) {
      sessionStorage.setItem("went", "1");
      addEventListener("load", () => setTimeout(() => { location.href = "/next"; }, 300));
    }`),
    "/next": shown("next"),
  };
  // Fullscreen is the window manager's to grant: this test has one.
  await startWindowManager(t, display);
  const { app } = start(t, "keys", routes);
  await reported("next");
  const window = await managedWindow(app);
  server.reports.length = 0;
  await key(app, window, "ctrl+bracketleft");
  await reported("ready");
  server.reports.length = 0;
  await key(app, window, "ctrl+bracketright");
  await reported("next");

  const widthAfter = async (keys, expected) => {
    server.reports.length = 0;
    await key(app, window, ...keys, "ctrl+r");
    const ready = await reported("next");
    assert.equal(Number(ready.width), expected, `after ${keys.join(" ")}`);
  };
  await widthAfter(["ctrl+equal", "ctrl+equal"], Math.round(900 / 1.2));
  await widthAfter(["ctrl+minus"], Math.round(900 / 1.1));
  await widthAfter(["ctrl+0"], 900);

  server.reports.length = 0;
  await key(app, window, "F11");
  await until("the page to fill the screen", () =>
    server.reports.find((r) => r.event === "resized" && r.width === "1920"), { timeout: 15_000 });
  server.reports.length = 0;
  await key(app, window, "F11");
  await until("the page to return to its size", () =>
    server.reports.find((r) => r.event === "resized" && r.width === "900"), { timeout: 15_000 });
});

test("a page of another origin, a frame and a forged message reach no command", async (t) => {
  other.routes = {
    "/frame": `<!doctype html><script>
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.jorv;
      const tell = (fields) => fetch("http://127.0.0.1:${port}/report?" + new URLSearchParams({ event: "frame", ...fields }), { mode: "no-cors" });
      if (!handler) tell({ outcome: "no handler", bridge: String(!!window.__JORV_BRIDGE__) });
      else handler.postMessage({ key: "0".repeat(32), cmd: "set_zoom", args: { percent: 150 } })
        .then(() => tell({ outcome: "answered", bridge: String(!!window.__JORV_BRIDGE__) }),
              (e) => tell({ outcome: String(e), bridge: String(!!window.__JORV_BRIDGE__) }));
    </script>`,
  };
  const routes = {
    "/": page(
      `
      const post = (message) => window.webkit.messageHandlers.jorv.postMessage(message).then(
        () => "answered", (e) => String(e && e.message || e));
      await report("forged", { outcome: await post({ cmd: "set_zoom", args: { percent: 150 } }) });
      await report("not-object", { outcome: await post("set_zoom") });
      await report("no-cmd", { outcome: await call("") .then((r) => r.error) });
      await report("unknown", await call("no_such_command", {}));
      await report("ungranted", await call("plugin:window|set_title", { value: "x" }));
      await report("big", await call("set_zoom", { percent: 150, blob: "x".repeat(50 * 1024 * 1024) }));
      let deep = {}; for (let i = 0; i < 100000; i++) deep = { d: deep };
      // Dropped or refused, but never answered; the page must not wait for ever.
      let nested;
      try {
        nested = await Promise.race([
          window.webkit.messageHandlers.jorv.postMessage({ key: "x", cmd: "set_zoom", args: deep })
            .then(() => "answered", (e) => String(e && e.message || e)),
          new Promise((r) => setTimeout(() => r("no answer"), 2000)),
        ]);
      } catch (error) {
        nested = "threw: " + error;
      }
      await report("deep", { outcome: nested });
      await report("alive", await call("plugin:window|is_fullscreen"));
      await report("file-open", await call("plugin:shell|open", { path: "file:///etc/passwd" }));
      await report("custom-open", await call("plugin:shell|open", { path: "steam://run/1" }));
      await report("https-open", await call("plugin:shell|open", { path: "https://example.org/from-page?q=1" }));
    `,
      { body: `<iframe src="http://127.0.0.1:${otherPort}/frame"></iframe>` },
    ),
  };
  const { app, home } = start(t, "refusals", routes);
  // The desktop's handler for web addresses: a script that writes down what it was given.
  const opened = path.join(home.HOME, "opened.txt");
  const opener = path.join(home.HOME, "fake-browser.sh");
  const mask = path.join(home.HOME, "opened-mask.txt");
  fs.writeFileSync(
    opener,
    `#!/bin/sh\ngrep SigBlk /proc/$$/status > '${mask}'\nprintf '%s\\n' "$1" >> '${opened}'\n`,
    { mode: 0o755 },
  );
  const apps = path.join(home.XDG_DATA_HOME, "applications");
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, "fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${opener} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  fs.writeFileSync(
    path.join(home.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n",
  );

  await waitForVisibleWindow(app);
  const outcome = async (event) => (await reported(event)).outcome;
  assert.equal(await outcome("forged"), "invalid invoke key");
  assert.equal(await outcome("not-object"), "invalid invoke key");
  assert.match(await outcome("no-cmd"), /command name/);
  assert.equal((await reported("unknown")).error, "Command no_such_command not allowed by ACL");
  assert.equal((await reported("ungranted")).error, "Command plugin:window|set_title not allowed by ACL");
  assert.match((await reported("big")).error, /larger than/);
  assert.ok((await outcome("deep")) !== "answered");
  assert.equal((await reported("alive")).value, "false");
  assert.match((await reported("file-open")).error, /scheme file: is not allowed/);
  assert.match((await reported("custom-open")).error, /scheme steam: is not allowed/);
  assert.equal((await reported("https-open")).ok, "true");
  await until("the desktop's browser to be started", () => fs.existsSync(opened));
  assert.equal(fs.readFileSync(opened, "utf8").trim(), "https://example.org/from-page?q=1");
  // The browser can be ended like any program: it does not inherit the program's blocked
  // SIGHUP, SIGINT and SIGTERM.
  const blocked = BigInt("0x" + fs.readFileSync(mask, "utf8").split(":")[1].trim());
  assert.equal(blocked & 0x4003n, 0n);

  const frame = await reported("frame");
  assert.equal(frame.bridge, "false");
  assert.notEqual(frame.outcome, "answered");

  assert.ok(app.running());
});

test("a page of another origin shown in the window is refused the commands", async (t) => {
  other.routes = {
    "/": page(`
      const refused = await call("set_zoom", { percent: 150 });
      fetch("http://127.0.0.1:${port}/report?" + new URLSearchParams({ event: "other", ...refused }), { mode: "no-cors" });
    `),
  };
  const { app } = start(t, "other-origin", { "/": page(`location.href = "http://127.0.0.1:${otherPort}/";`) });
  await waitForVisibleWindow(app);
  assert.equal((await reported("other")).error, "Command set_zoom not allowed by ACL");
});
