// Reaching a program in the background: the activation shortcut, a second start, and the tray
// menu as a desktop panel drives it over D-Bus.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { test } from "node:test";

import { IDENTIFIER, build, launch, makeHome, programOf, readPng, reportingPage, setUpFile, sleep } from "./lib.mjs";
import { startServer, until, userEnv, variantConfig, visibleWindow, visibleWindows } from "./lib.mjs";
import { waitForVisibleWindow, windowsOf, xdotool as xdotoolOn } from "./lib.mjs";
import { clickMenuItem as click, menuItems, registeredItem, startPanelBus } from "./lib.mjs";

const desktop = variantConfig("desktop");
const SOCKET = `${IDENTIFIER}.sock`;
const page = reportingPage({ heading: "Tesmora end-to-end: desktop" });
const { display } = setUpFile({ servers: { main: { port: desktop.port, routes: { "/": page } } } });

const xdotool = (...args) => xdotoolOn(display, ...args);
const shown = async (app) => Boolean(await visibleWindow(app));
const settle = (app, visible, what) =>
  until(what, async () => (await shown(app)) === visible, { timeout: 10_000 });

/** The same program started again by the same user, from another folder with arguments. */
async function startAgain(t, home, { env: extra = {}, args = ["--from-test", "x"] } = {}) {
  const env = { ...userEnv(display.display, home), ...extra };
  const child = spawn(programOf("desktop"), args, {
    env,
    cwd: "/",
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  t.after(() => child.exitCode === null && child.kill("SIGKILL"));
  const [code, signal] = await new Promise((resolve) =>
    child.on("exit", (...result) => resolve(result)),
  );
  return { pid: child.pid, code, signal, stderr };
}

/** Ready for keys: shown, and past the shortcut's first 300 ms. */
async function started(t, home, options) {
  const app = launch(t, "desktop", { home, ...options });
  await waitForVisibleWindow(app);
  await sleep(400);
  return app;
}

test("the activation shortcut hides and shows the windows, once per quick tap", async (t) => {
  const app = await started(t, makeHome("shortcut"));

  await xdotool("key", "ctrl+shift+k");
  await settle(app, false, "the shortcut to hide the window");
  await sleep(400);
  await xdotool("key", "ctrl+shift+k");
  await settle(app, true, "the shortcut to show the window again");

  // Two taps within 300 ms: one toggle, and it stays that way.
  await sleep(400);
  await xdotool("key", "--delay", "0", "ctrl+shift+k", "ctrl+shift+k");
  await settle(app, false, "two quick taps to hide the window once");
  await sleep(700);
  assert.equal(await shown(app), false, "a second toggle happened");

  // Held for longer than 300 ms: the press shows, the release hides again.
  await xdotool("keydown", "ctrl+shift+k");
  await settle(app, true, "the press of a held shortcut to show the window");
  await sleep(600);
  await xdotool("keyup", "ctrl+shift+k");
  await settle(app, false, "the release of a held shortcut to hide the window");

  // The same key with other modifiers is not the shortcut; it goes to the page as usual.
  await sleep(400);
  await xdotool("key", "ctrl+k", "shift+k", "ctrl+alt+shift+k");
  await sleep(600);
  assert.equal(await shown(app), false);
  assert.deepEqual(app.jorvLines(), []);
});

test("in a Wayland session the shortcut is not bound, with one line, and the program runs", async (t) => {
  const env = { WAYLAND_DISPLAY: "wayland-0" };
  const app = await started(t, makeHome("wayland"), { env });
  assert.deepEqual(app.jorvLines(), [
    "[Jorv] Failed to bind global shortcut 'Ctrl+Shift+K': a Wayland session lets no program " +
      "grab keys for the whole desktop",
  ]);
  await xdotool("key", "ctrl+shift+k");
  await sleep(600);
  assert.equal(await shown(app), true);
});

test("a second start brings the hidden window back and ends with 0", async (t) => {
  const home = makeHome("second-start");
  const app = await started(t, home);
  const first = await visibleWindow(app);
  await xdotool("key", "ctrl+shift+k");
  await settle(app, false, "the shortcut to hide the window");

  // The dynamic loader lists what the second start loads: no web view, no GTK.
  const again = await startAgain(t, home, { env: { LD_DEBUG: "files" } });
  assert.deepEqual([again.code, again.signal], [0, null], again.stderr);
  assert.match(again.stderr, /file=libc\.so/);
  assert.doesNotMatch(again.stderr, /libwebkit2gtk|libgtk-3|libjorv-gtk|\[Jorv\]/);
  await settle(app, true, "the hand-over to show the window");
  const windows = await windowsOf(app);
  assert.ok(windows.some((w) => w.id === first.id && w.viewable));
  const socket = path.join(home.XDG_RUNTIME_DIR, SOCKET);
  assert.equal(fs.statSync(socket).mode & 0o777, 0o600);
});

test("a killed program's socket does not stop the next start", async (t) => {
  const home = makeHome("stale-socket");
  const killed = await started(t, home);
  killed.kill();
  await killed.waitForExit();
  const socket = path.join(home.XDG_RUNTIME_DIR, SOCKET);
  assert.ok(fs.existsSync(socket), "the killed program left no socket behind");

  const next = await started(t, home);
  assert.equal(next.running(), true);
  await xdotool("key", "ctrl+shift+k");
  await settle(next, false, "the shortcut to hide the window");
  const again = await startAgain(t, home);
  assert.equal(again.code, 0, again.stderr);
  await settle(next, true, "the hand-over to the recovered program");
});

test("two starts at the same instant end with one program", async (t) => {
  const home = makeHome("same-instant");
  const both = [
    launch(t, "desktop", { home }),
    launch(t, "desktop", { home }),
  ];
  const ended = await Promise.race(both.map((app) => app.exited.then(() => app)));
  assert.deepEqual(ended.exit, { code: 0, signal: null }, ended.stderr);
  const running = both.find((app) => app !== ended);
  await waitForVisibleWindow(running);
  await sleep(500);
  assert.equal(running.running(), true);
  assert.equal((await windowsOf(ended)).length, 0);
});

// ---- the tray ------------------------------------------------------------------------------

/** A PNG file of one colour, as a user's own tray icon would be. */
function png(width, height, [r, g, b, a]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  const row = Buffer.from([0, ...Array.from({ length: width }, () => [r, g, b, a]).flat()]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("the tray registers with the panel, its icon toggles, its menu hides, shows and quits", async (t) => {
  const panel = await startPanelBus(t);
  const home = makeHome("tray");
  // The configured tray icon is found relative to the folder the program starts in.
  fs.writeFileSync(path.join(home.HOME, "tray.png"), png(3, 2, [200, 30, 30, 255]));
  const app = await started(t, home, { env: { DBUS_SESSION_BUS_ADDRESS: panel.bus, NO_AT_BRIDGE: "1" } });
  const { name, objectPath, item, property } = await registeredItem(panel, app);
  const iconFile = (await property("IconName")).match(/'([^']+)'/)[1];
  assert.ok(iconFile.startsWith(home.XDG_RUNTIME_DIR), iconFile);
  const icon = readPng(iconFile);
  assert.deepEqual([icon.width, icon.height], [3, 2]);

  const items = (await menuItems(panel, item)).filter((entry) => entry.visible);
  assert.deepEqual(items.map((entry) => entry.label), ["Hide", "Show", "Quit"]);
  assert.ok(items.every((entry) => entry.enabled));
  const [hide, show, quit] = items;

  await click(panel, item, hide);
  await settle(app, false, "Hide to hide the window");
  await click(panel, item, show);
  await settle(app, true, "Show to show the window");

  // Clicks on the icon, as a panel reports them: a left click toggles, the others do nothing.
  const iconClick = (method) =>
    panel
      .gdbus("--dest", name, "--object-path", objectPath, "--method",
        `org.kde.StatusNotifierItem.${method}`, "--", "5", "5")
      .catch(() => "");  // the indicator itself answers Activate as unknown
  await iconClick("Activate");
  await settle(app, false, "a left click on the icon to hide the window");
  await iconClick("ContextMenu");
  await iconClick("SecondaryActivate");
  await sleep(600);
  assert.equal(await shown(app), false);
  await iconClick("Activate");
  await settle(app, true, "a left click on the icon to show the window");

  await click(panel, item, quit);
  assert.deepEqual(await app.waitForExit(10_000), { code: 0, signal: null });
  // Quit records the visibility too, which a plain exit does not.
  const state = JSON.parse(fs.readFileSync(path.join(home.appConfig, ".window-state.json"), "utf8"));
  assert.equal(state.jorv.visible, true);
  assert.ok(!fs.existsSync(iconFile), "the tray's icon file outlived the program");
  assert.deepEqual(app.jorvLines(), []);
});

test("the tray registers when its library finds the panel before it has its session bus", async (t) => {
  const panel = await startPanelBus(t);
  const home = makeHome("tray-late-bus");
  fs.writeFileSync(path.join(home.HOME, "tray.png"), png(3, 2, [200, 30, 30, 255]));
  const env = {
    DBUS_SESSION_BUS_ADDRESS: panel.bus,
    NO_AT_BRIDGE: "1",
    LD_PRELOAD: path.join(build, "e2e", "liblate-bus.so"),
  };
  const app = await started(t, home, { env });
  const { item } = await registeredItem(panel, app);
  const items = (await menuItems(panel, item)).filter((entry) => entry.visible);
  assert.deepEqual(items.map((entry) => entry.label), ["Hide", "Show", "Quit"]);
  await click(panel, item, items[2]);
  assert.deepEqual(await app.waitForExit(10_000), { code: 0, signal: null });
  assert.equal(panel.registrations().length, 1);
});

test("a second start with multi_window opens another window and leaves the first alone", async (t) => {
  const multi = variantConfig("multi-window");
  const pages = await startServer(multi.port, {
    "/": reportingPage({ heading: "Tesmora end-to-end: more windows" }),
  });
  t.after(() => pages.stop());
  const home = makeHome("multi-window");
  const app = launch(t, "multi-window", { home });
  const first = await waitForVisibleWindow(app);

  const child = spawn(programOf("multi-window"), [], {
    env: userEnv(display.display, home),
    stdio: "ignore",
  });
  assert.equal(await new Promise((resolve) => child.on("exit", resolve)), 0);
  const both = await until("a second window to show", async () => {
    const shownWindows = await visibleWindows(app);
    return shownWindows.length === 2 && shownWindows;
  });
  assert.ok(both.some((w) => w.id === first.id));
  assert.deepEqual(app.jorvLines(), []);
});
