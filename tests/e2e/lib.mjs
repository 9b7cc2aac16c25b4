// What every end-to-end test needs: an X display of its own, a page server on the variant's
// loopback port, the program started as a new user would have it, and eyes on its windows.
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { once } from "node:events";
import { after, before } from "node:test";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
export const build = path.resolve(process.env.JORV_BUILD ?? path.join(here, "../../build"));
const programs = path.join(build, "e2e");
const probe = path.join(programs, "x11-probe");
export const artifacts = path.join(build, "e2e-artifacts");

// The app config folder is named after the identifier compiled into every variant.
export const IDENTIFIER = "com.jorv.a8788be";

// Nothing a test starts outlives it by more than this, even when the test runner is killed.
const LIFETIME_SECONDS = 300;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Asks `check` until it answers something truthy; fails naming `what` after `timeout` ms. */
export async function until(what, check, { timeout = 30_000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

/** The variant's compiled-in document, so tests compare against what was configured. */
export function variantConfig(variant) {
  const text = fs.readFileSync(path.join(here, "configs", `${variant}.json`), "utf8");
  const config = JSON.parse(text);
  const window = config.windows[0];
  const url = new URL(window.url);
  return { config, window, url, port: Number(url.port) };
}

/**
 * A virtual screen for one test file, so that files can run side by side without their windows
 * overlapping in screenshots. The server ends with the file, or after LIFETIME_SECONDS.
 */
export async function startDisplay() {
  // -noreset: between two programs the server has no client, and a reset would refuse the probe.
  const args = ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"];
  const server = spawn("timeout", [String(LIFETIME_SECONDS), "Xvfb", ...args], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let log = "";
  server.stderr.on("data", (chunk) => (log += chunk));
  let announced = "";
  server.stdio[3].on("data", (chunk) => (announced += chunk));
  const settled = () => announced.includes("\n") || server.exitCode !== null;
  await until("Xvfb to announce its display", settled, { timeout: 15_000, interval: 20 });
  if (!announced.includes("\n")) throw new Error(`Xvfb did not start: ${log}`);
  const display = `:${announced.trim()}`;
  // Never what keeps a test file from ending; the exit hook below ends it then.
  server.stdio[3].destroy();
  server.stderr.unref();
  server.unref();
  const stop = () => {
    if (server.exitCode === null) server.kill("SIGTERM");
  };
  process.once("exit", stop);
  return { display, stop };
}

/**
 * A page that tells the server when it has loaded and how big the window shows it; `afterLoad`
 * runs once the load has been reported.
 */
export function reportingPage({ heading, afterLoad = "", color = "#2b6cb0" }) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${heading}</title>
<style>
  body { margin: 0; font: 32px sans-serif; background: ${color}; color: #fff; }
  h1 { margin: 40px; }
</style></head>
<body><h1>${heading}</h1><p id="where"></p>
<script>
  const report = (event) => fetch("/report?" + new URLSearchParams({
    event, href: location.href, width: innerWidth, height: innerHeight }));
  addEventListener("load", async () => {
    where.textContent = location.href;
    await report("load");
    ${afterLoad}
  });
  addEventListener("resize", () => report("resize"));
</script></body></html>`;
}

/**
 * A page that saves what is typed 1 s after the last key, as editors do, pings the server every
 * 100 ms while it runs, and asks before leaving once something was typed. With `busyKeys` it
 * takes that many ms over each key, as a heavy editor does, and with `stall` ({ key, ms }) that
 * long over the key-th key alone, as one that re-renders now and then; with `busyLeave`, its
 * beforeunload works that long (keeping a draft in its storage, which its next load reports)
 * before it asks.
 */
export const savingPage = ({ busyKeys = 0, stall = { key: 0, ms: 0 }, busyLeave = 0 } = {}) => `<!doctype html><html><head><meta charset="utf-8"><title>Saving</title></head>
<body style="margin:0;font:24px sans-serif"><textarea id="text" style="width:600px;height:300px;font:24px sans-serif"></textarea>
<script>
  const report = (event, extra = {}) => fetch("/report?" + new URLSearchParams({ event, ...extra }));
  addEventListener("load", () => report("load", { draft: localStorage.getItem("draft") ?? "" }));
  setInterval(() => report("ping"), 100);
  let typed = false, pending;
  text.addEventListener("focus", () => report("focused"));
  text.addEventListener("blur", () => report("blur", { text: text.value }));
  let keys = 0;
  text.addEventListener("keydown", () => {
    const until = Date.now() + (++keys === ${stall.key} ? ${stall.ms} : ${busyKeys});
    while (Date.now() < until);
  });
  text.addEventListener("input", () => {
    typed = true;
    clearTimeout(pending);
    pending = setTimeout(() => report("save", { text: text.value }), 1000);
  });
  addEventListener("beforeunload", (event) => {
    const busyUntil = Date.now() + ${busyLeave};
    while (Date.now() < busyUntil);
    localStorage.setItem("draft", text.value);
    report("asked", { text: text.value });
    if (typed) { event.preventDefault(); event.returnValue = "unsaved"; }
  });
</script></body></html>`;

/**
 * A script for a page that reports the width it lays out in (`width` events, with `window` = `name`)
 * whenever it changes, as an application's layout code sees it, and that takes its time over
 * every key, as a large application does.
 */
export const widthReporter = (name) => `<script>
  let reportedWidth = 0;
  setInterval(() => {
    if (innerWidth === reportedWidth) return;
    reportedWidth = innerWidth;
    fetch("/report?" + new URLSearchParams({ event: "width", window: "${name}", width: innerWidth }));
  }, 100);
  addEventListener("keydown", () => { const end = Date.now() + 150; while (Date.now() < end); });
</script>`;

/**
 * The web application on 127.0.0.1:<port>, not yet listening (its `start` does that). `routes` maps
 * a path to an HTML text or to a handler (req, res); tests may change it between starts. Every
 * request is recorded in order, and the page's /report calls are kept as parsed records. The
 * variants' ports sit below Linux's ephemeral range (32768-60999), where any outgoing connection
 * could hold the port as its own end just when the server starts.
 */
export function pageServer(port, routes = {}) {
  const requests = [];
  const reports = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, `http://127.0.0.1:${port}`);
    requests.push({ path: url.pathname, at: Date.now() });
    if (url.pathname === "/report") {
      reports.push({ ...Object.fromEntries(url.searchParams), at: Date.now() });
      res.writeHead(204).end();
      return;
    }
    const route = server.routes[url.pathname];
    if (typeof route === "function") return route(req, res);
    if (typeof route === "string") {
      const headers = { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" };
      res.writeHead(200, headers).end(route);
      return;
    }
    res.writeHead(404, { "content-type": "text/plain" }).end("not here");
  });
  server.routes = routes;
  server.requests = requests;
  server.reports = reports;
  /** Serves `routes` from now on, with the records of what came before gone. */
  server.reset = (routes) => {
    server.routes = routes;
    requests.length = 0;
    reports.length = 0;
  };
  /** The first page the program asked for (the page's own reports and the icon aside). */
  server.firstPage = () =>
    requests.find((r) => r.path !== "/report" && r.path !== "/favicon.ico")?.path;
  server.waitForReport = (what, predicate, options) =>
    until(`the page to report ${what}`, () => reports.find(predicate), options);
  server.start = async () => {
    server.listen(port, "127.0.0.1");
    await once(server, "listening");
    server.unref(); // never what keeps a test file from ending
    setTimeout(() => server.stop(), LIFETIME_SECONDS * 1000).unref();
  };
  server.stop = async () => {
    if (!server.listening) return;
    server.closeAllConnections();
    server.close();
  };
  return server;
}

/** pageServer, listening. */
export async function startServer(port, routes = {}) {
  const server = pageServer(port, routes);
  await server.start();
  return server;
}

// The display of the test file that called setUpFile: where its programs start by default.
let fileDisplay;

/**
 * The set-up a test file shares with the others: an X display of its own, with `sessionBus` a
 * session bus of its own too, and a page server for each entry of `servers` (a port, or
 * { port, routes }), all started before the file's first test and stopped after its last. The
 * servers are there at once, listening from then on; `display` is filled in by then. What else the
 * file needs on that display or bus goes in `alsoStart(shared)`: node 20 does not wait for one
 * top-level `before` to end before it runs the next, so a hook of the file's own may come too early.
 */
export function setUpFile({ servers: ports = {}, sessionBus = false, alsoStart } = {}) {
  const servers = {};
  for (const [name, entry] of Object.entries(ports)) {
    const { port, routes } = typeof entry === "number" ? { port: entry } : entry;
    servers[name] = pageServer(port, routes);
  }
  const display = { display: undefined, stop: () => {} };
  const shared = { display, servers, bus: undefined };
  fileDisplay = display;
  before(async () => {
    Object.assign(display, await startDisplay());
    if (sessionBus) shared.bus = await startSessionBus();
    for (const server of Object.values(servers)) await server.start();
    await alsoStart?.(shared);
  });
  after(async () => {
    for (const server of Object.values(servers)) await server.stop();
    shared.bus?.stop();
    display.stop();
  });
  return shared;
}

const homes = [];
// Removed when the test file ends, after its programs were killed; JORV_E2E_KEEP keeps them.
process.once("exit", () => {
  if (process.env.JORV_E2E_KEEP) return;
  for (const home of homes) fs.rmSync(home, { recursive: true, force: true, maxRetries: 3 });
});

/** A new user's folders: HOME and the XDG folders, the runtime folder private as it must be. */
export function makeHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `jorv-e2e-${name}-`));
  homes.push(home);
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return {
    ...dirs,
    appConfig: path.join(dirs.XDG_CONFIG_HOME, IDENTIFIER),
  };
}

/** Every process below `pid`, read from /proc (the web view's processes included). */
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      found.push(child);
      walk(child);
    }
  };
  walk(pid);
  return found;
}

/** Kills `pid` and every process below it, the youngest first. */
export function killTree(pid) {
  for (const p of [pid, ...descendants(pid)].reverse()) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

/** The environment of a user of `home` on `display`: nothing of the test runner's own. */
export function userEnv(display, home) {
  const { HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR } = home;
  const env = { PATH: process.env.PATH, LANG: "C.UTF-8", DISPLAY: display, GDK_BACKEND: "x11" };
  Object.assign(env, { HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR });
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
  return bus ? { ...env, DBUS_SESSION_BUS_ADDRESS: bus } : env;
}

/** The built program of `variant`. */
export const programOf = (variant) => path.join(programs, `jorv-e2e-${variant}`);

/**
 * Starts build/e2e/jorv-e2e-<variant> on `display` (the test file's, by default) with the folders
 * of `home` (and `env` over the user's environment). The program is killed, with every process it
 * started, when the test ends (`t.after`), whatever its outcome.
 */
export function launch(t, variant, { display = fileDisplay?.display, home, env = {} }) {
  const program = programOf(variant);
  if (!fs.existsSync(program)) throw new Error(`${program} is not built (scripts/build.sh)`);
  const child = spawn(program, [], {
    env: { ...userEnv(display, home), ...env },
    cwd: home.HOME,
    stdio: ["ignore", "ignore", "pipe"],
  });
  const app = { pid: child.pid, display, stderr: "", startedAt: Date.now(), exit: null };
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (app.stderr += chunk));
  app.exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve((app.exit = { code, signal }))),
  );
  app.running = () => app.exit === null;
  /** The "[Jorv] " lines the program wrote to standard error so far. */
  app.jorvLines = () => app.stderr.split("\n").filter((line) => line.startsWith("[Jorv] "));
  app.waitForExit = (timeout = 30_000) =>
    Promise.race([
      app.exited,
      sleep(timeout).then(() => {
        throw new Error(`the program did not end within ${timeout} ms:\n${app.stderr}`);
      }),
    ]);
  app.kill = () => {
    if (app.running()) killTree(child.pid);
  };
  t.after(() => {
    app.kill();
    if (!t.passed || process.env.JORV_E2E_VERBOSE) {
      for (const line of app.stderr.split("\n")) t.diagnostic(`${variant} stderr: ${line}`);
    }
  });
  return app;
}

const execProbe = promisify(execFile);

async function runProbe(app, args) {
  const env = { ...process.env, DISPLAY: app.display };
  return (await execProbe(probe, args, { env })).stdout.trim();
}

/** The program's top-level windows as the X server has them. */
export async function windowsOf(app) {
  return (await runProbe(app, ["windows"]))
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((w) => w.pid === app.pid);
}

/** The program's windows that a user sees. */
export async function visibleWindows(app) {
  return (await windowsOf(app)).filter((w) => w.viewable);
}

/** The program's window that a user sees, or undefined. */
export async function visibleWindow(app) {
  return (await visibleWindows(app))[0];
}

export async function waitForVisibleWindow(app, timeout = 30_000) {
  return until(
    "the program's window to appear",
    async () => {
      if (!app.running()) {
        throw new Error(`the program ended (${JSON.stringify(app.exit)}):\n${app.stderr}`);
      }
      return visibleWindow(app);
    },
    { timeout },
  );
}

/** A top-level window of the program other than `window` that a user sees: a dialog over it. */
export async function questionWindow(app, window, what = "the leave question") {
  return until(what, async () => {
    if (!app.running()) throw new Error(`the program ended (${JSON.stringify(app.exit)}) before ${what}`);
    return (await windowsOf(app)).find((w) => w.viewable && w.id !== window.id);
  });
}

/**
 * What the window manager's close button does, pressed by a user who has seen the window for a
 * moment: the program still puts its icons on a window just shown.
 */
export async function closeWindow(app, window) {
  await sleep(300);
  await runProbe(app, ["close", String(window.id)]);
}

/**
 * Keys and clicks as a user gives them, through the X server's test extension, on the display of
 * `on` (a program started by launch, or the test file's display).
 */
export const xdotool = (on, ...args) =>
  execProbe("xdotool", args, { env: { ...process.env, DISPLAY: on.display } });

/**
 * Types `chords` ("ctrl+r", "F5", "alt+Left") into `window` as a person does: the modifiers go down,
 * the key goes down and up, the modifiers come up. With `modifiersFirst` the modifiers come up
 * before the key, as in a quick chord (and in xdotool's own "key ctrl+r").
 */
export async function typeKeys(app, window, chords, { modifiersFirst = false, pause = 150 } = {}) {
  await xdotool(app, "windowfocus", "--sync", String(window.id)).catch(() => {});
  for (const chord of chords) {
    const modifiers = chord.split("+");
    const key = modifiers.pop();
    const down = modifiers.flatMap((m) => ["keydown", m]);
    const up = [...modifiers].reverse().flatMap((m) => ["keyup", m]);
    const args = modifiersFirst
      ? [...down, "keydown", key, ...up, "keyup", key]
      : [...down, "key", key, ...up];
    await xdotool(app, ...args);
    await sleep(pause);
  }
}

/** A window manager (openbox) on `display` until the test ends: it frames, focuses, binds keys. */
export async function startWindowManager(t, display) {
  const manager = spawn("openbox", ["--sm-disable"], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: "ignore",
  });
  t.after(() => manager.kill());
  await sleep(500);
}

/** The program's window under a window manager, which frames it: found by the program's id. */
export const managedWindow = (app) =>
  until("the program's window", async () => {
    const found = await xdotool(app, "search", "--onlyvisible", "--pid", String(app.pid)).catch(() => undefined);
    const id = Number(found?.stdout.trim().split("\n")[0]);
    return id ? { id } : undefined;
  });

/** Another program's window named `name` on `display` until the test ends; its id. */
export async function otherWindow(t, display, name) {
  const other = spawn(probe, ["other", name], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => other.kill());
  let printed = "";
  other.stdout.on("data", (chunk) => (printed += chunk));
  await until("the other window", () => printed.includes("\n"), { timeout: 10_000 });
  return { id: Number(printed.trim()) };
}

/** What dragging the window's corner does. */
export const resizeWindow = (app, window, width, height) =>
  runProbe(app, ["resize", String(window.id), String(width), String(height)]);

/**
 * Keeps a picture of the window in build/e2e-artifacts/<name>.png and says where. The page may
 * be drawn a moment after it loaded: a window still all one colour is taken again, for a while.
 */
export async function screenshot(t, app, window, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name}.png`);
  const shot = () => runProbe(app, ["shot", String(window.id), file]);
  const painted = async () => (await shot()) === "painted";
  await until(`a painted ${name}`, painted, { timeout: 5_000 }).catch(() =>
    t.diagnostic("the window was still all one colour"),
  );
  t.diagnostic(`screenshot: ${file}`);
  return file;
}

/**
 * The pixels of a screenshot (8-bit RGB or RGBA, not interlaced, as the probe writes them):
 * { width, height, rgb(x, y) -> [r, g, b] }.
 */
export function readPng(file) {
  const data = fs.readFileSync(file);
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  for (let at = 8; at < data.length; ) {
    const length = data.readUInt32BE(at);
    const type = data.toString("latin1", at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error(`${file}: an unexpected PNG form`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  // Undo each row's filter (none, sub, up, average, Paeth) against the row above.
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const corner = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + i] = (row[i] + predicted) & 0xff;
    }
  }
  const rgb = (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)];
  return { width, height, rgb };
}

/**
 * Starts a helper program (a bus, a notification service, a monitor) for at most LIFETIME_SECONDS;
 * what it writes gathers in `child.output`. It ends with the test file at the latest.
 */
export function startTool(command, args, env = process.env) {
  const child = spawn("timeout", [String(LIFETIME_SECONDS), command, ...args], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => (child.output += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk) => (child.output += chunk));
  child.stop = () => {
    if (child.exitCode === null) child.kill("SIGTERM");
  };
  process.once("exit", child.stop);
  return child;
}

/**
 * A session bus of the test file's own that starts no service by itself, so the test decides which
 * services exist, and on which monitors may listen. Every program the file starts afterwards talks
 * to it (userEnv passes the address on).
 */
export async function startSessionBus() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "jorv-e2e-bus-"));
  const config = path.join(folder, "bus.conf");
  fs.writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${os.tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>`,
  );
  const bus = startTool("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"]);
  try {
    const address = await until("the test bus", () => bus.output.match(/^unix:\S+/m)?.[0], { timeout: 15_000 });
    process.env.DBUS_SESSION_BUS_ADDRESS = address;
    return bus;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

/** The desktop entry the program's badge signals name. */
export const LAUNCHER_ENTRY = `application://${IDENTIFIER}.desktop`;

/**
 * The launcher-entry Update signals a dbus-monitor (started with startTool) has seen so far, each
 * as "<entry> <count> <count-visible>".
 */
export const launcherEntryUpdates = (monitor) =>
  monitor.output
    .split("signal time=")
    .filter((s) => s.includes("member=Update"))
    .map((s) => {
      const count = s.match(/string "count"\s+variant\s+int64 (-?\d+)/)?.[1];
      const visible = s.match(/string "count-visible"\s+variant\s+boolean (\w+)/)?.[1];
      return `${s.match(/string "([^"]+)"/)?.[1]} ${count} ${visible}`;
    });

export { sleep };

// ---- the tray, over the D-Bus interfaces a panel uses ---------------------------------------

/** A bus of the test's own with a StatusNotifierWatcher on it, as a desktop session has. */
export async function startPanelBus(t) {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => daemon.kill());
  let address = "";
  daemon.stdout.on("data", (chunk) => (address += chunk));
  await until("the test bus to start", () => address.includes("\n"), { timeout: 10_000 });
  const bus = address.trim();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  const record = path.join(makeHome("panel").HOME, "registrations");
  const watcher = spawn(
    "/usr/bin/python3",
    ["-m", "dbusmock", "--session", "-t", path.join(here, "status-notifier-watcher.py"),
      "-p", JSON.stringify({ record })],
    { env, stdio: "ignore" },
  );
  t.after(() => watcher.kill());
  const gdbus = async (...args) => (await execProbe("gdbus", ["call", "--session", ...args], { env })).stdout;
  const busCall = (method, ...args) =>
    gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", `org.freedesktop.DBus.${method}`, ...args);
  await until("the watcher to be on the bus", async () =>
    (await busCall("NameHasOwner", "org.kde.StatusNotifierWatcher")).includes("true"),
  );
  /** The tray items registered so far: the sender's bus name and the item's object path. */
  const registrations = () =>
    fs.existsSync(record)
      ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => {
          const [name, objectPath] = line.split(" ");
          return { name, objectPath };
        })
      : [];
  return { bus, gdbus, busCall, registrations };
}

/** The menu's items as the panel shows them: id, label, enabled, visible. */
export async function menuItems(panel, item) {
  const layout = await panel.gdbus("--dest", item.name, "--object-path", item.menu, "--method",
    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
  return [...layout.matchAll(/<\((\d+), \{([^}]*)\}/g)].map(([, id, props]) => ({
    id: Number(id),
    label: props.match(/'label': <'([^']*)'>/)?.[1],
    enabled: !/'enabled': <false>/.test(props),
    visible: !/'visible': <false>/.test(props),
  }));
}

export const clickMenuItem = (panel, item, entry) =>
  panel.gdbus("--dest", item.name, "--object-path", item.menu, "--method",
    "com.canonical.dbusmenu.Event", String(entry.id), "clicked", "<0>", "0");

/** The program's tray item once it has registered with the panel, and its menu's path. */
export async function registeredItem(panel, app) {
  const { name, objectPath } = await until("the tray to register", () => panel.registrations()[0]);
  assert.ok((await panel.busCall("GetConnectionUnixProcessID", name)).includes(`uint32 ${app.pid},`));
  const property = (key) =>
    panel.gdbus("--dest", name, "--object-path", objectPath, "--method",
      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", key);
  const item = { name, menu: (await property("Menu")).match(/objectpath '([^']+)'/)[1] };
  return { name, objectPath, item, property };
}
