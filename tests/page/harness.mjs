// Harness for the page-script tests: a local test site on two origins, headless Chromium (Debian's
// /usr/bin/chromium through playwright-core), and the start scripts installed the way the window
// builder registers them, with a stub host bridge that records every call.
//
//   const h = await createHarness();           // before(); `await h.close()` in after()
//
//   h.site.origin, h.site.otherOrigin          // "http://127.0.0.1:<port>", two ports: two origins
//   h.site.url(path, { other })                // absolute address on the first (or the other) origin
//   h.site.route(path, response)               // served on both origins; response is an HTML text,
//                                              // { body, type, status, headers }, or (req, res) => {}
//   h.site.page(html, headers)                 // routes a fresh path to this page, returns the path
//
//   const s = await h.open(pathOrUrl, options) // new browser context and page, scripts in, loaded
//     options.config       fields over defaultConfig(h.site.origin), the record of window.jorvConfig;
//                          null: no config script at all
//     options.scripts      names of the program scripts to install, in table order (default: every
//                          row of START_SCRIPTS whose `when` holds for the config)
//     options.hostBridge   install host-bridge.js (main frame, first); default true
//     options.stub         install the stub message handler window.webkit.messageHandlers.jorv
//                          (every frame, before everything); default true
//     options.answer       (cmd, args, call, message) => value, Promise, or throw: the stub's reply. A value
//                          goes back as its JSON text, rawReply(x) as x itself; a thrown Error
//                          rejects the page's promise with an Error of that message, a thrown text
//                          with that text. Default: answers null.
//     options.clock        true or { time, paused }: Playwright clock installed before the page loads;
//                          paused: it stands still from `time` until the test moves it
//     options.extraScripts [{ source, frames: "all" | "main" }] after the program scripts
//     options.earlyScripts the same, before everything else
//     options.waitUntil    for the first navigation; default "load"
//     options.timeout      for the first navigation, in ms; default Playwright's 30 s
//
//   s.page, s.context, s.config (the record installed, or null)
//   s.calls          bridge calls, { key, cmd, args, frameUrl }, in arrival order
//   s.invokeKey      the key written into host-bridge.js for this session
//   s.errors         uncaught page errors (messages), every frame
//   s.consoleLines   { type, text, url }, every frame (url: where the browser says it was written)
//   s.waitForConsole(textOrRegExp) -> the first matching line, waiting for it if needed
//   s.frame(urlPart) -> the first frame whose address contains urlPart
//   s.close()
//
// Also exported: START_SCRIPTS (the table), defaultConfig(origin), scriptText(name) (a missing file
// is empty and not installed), rawReply(x), INVOKE_KEY_PLACEHOLDER.
//
// Install order, per document: earlyScripts, stub, host bridge (top frame), config-script, the program scripts in
// table order, extraScripts. Addresses off 127.0.0.1 get an empty page: nothing reaches the network.
// Start scripts run as global code, like the web view's (Playwright wraps init scripts in a
// function; the harness steps out of it), so a top-level declaration of a script collides with the
// page's as it would in the program. Main-frame scripts end at once in subframes by throwing a
// marked error, which the harness leaves out of s.errors (their top-level `let`s, if any, would
// still be declared there: stricter than the program, never laxer).

import { readFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { chromium } from "playwright-core";

export const SCRIPTS_DIR = fileURLToPath(new URL("../../page-scripts/", import.meta.url));
export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Nothing leaves the machine: any host but the test site's fails to resolve.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
];

// The window builder's start scripts after config-script, in its order and frames.
export const START_SCRIPTS = [
  { name: "link-helpers", frames: "all" },
  { name: "auth-detect", frames: "all" },
  { name: "frame-link-bridge", frames: "all" },
  { name: "style-injector", frames: "main" },
  { name: "find-in-page", frames: "main", when: (config) => config?.enable_find === true },
  { name: "page-toast", frames: "main" },
  { name: "page-integration", frames: "main" },
  { name: "site-styles", frames: "main" },
  { name: "theme-sync", frames: "main" },
];

export const INVOKE_KEY_PLACEHOLDER = "__JORV_INVOKE_KEY__";
const SUBFRAME_SKIP = "jorv-harness: main-frame start script skipped in a subframe";
const RAW_REPLY = Symbol("raw reply");

/** A stub answer sent to the page as it is, not as JSON text (for replies the native side must not give). */
export const rawReply = (value) => ({ [RAW_REPLY]: value });

/** The full window record of window.jorvConfig, in the writer's key order, aimed at `origin`. */
export function defaultConfig(origin) {
  return {
    url: `${origin}/`,
    hide_title_bar: false,
    hide_window_decorations: false,
    fullscreen: false,
    maximize: false,
    width: 1000,
    height: 720,
    resizable: true,
    url_type: "web",
    always_on_top: false,
    dark_mode: false,
    disabled_web_shortcuts: false,
    activation_shortcut: "",
    hide_on_close: false,
    incognito: false,
    password_autosave: false,
    title: null,
    enable_wasm: false,
    enable_drag_drop: false,
    new_window: false,
    start_to_tray: false,
    force_internal_navigation: false,
    internal_url_regex: "",
    enable_find: false,
    zoom: 100,
    min_width: 0,
    min_height: 0,
    ignore_certificate_errors: false,
  };
}

/** The text of page-scripts/<name>.js; a file that does not exist yet is empty. */
export function scriptText(name) {
  const file = path.join(SCRIPTS_DIR, `${name}.js`);
  return existsSync(file) ? readFileSync(file, "utf8") : "";
}

// Playwright runs an init script inside `(() => { ... })();`: close that function, run the source
// as global code, and open an empty one for Playwright's closing text.
function asGlobalCode(source, frames) {
  const guard =
    frames === "main" ? `if (window !== window.top) throw new Error(${JSON.stringify(SUBFRAME_SKIP)});\n` : "";
  return `})();\n${guard}${source}\n;(() => {`;
}

function startServer(routes) {
  const server = createServer((req, res) => {
    const pathname = new URL(req.url, "http://127.0.0.1").pathname;
    const response = routes.get(pathname);
    if (response === undefined) {
      res.writeHead(404, { "content-type": "text/plain" }).end("not found");
      return;
    }
    if (typeof response === "function") {
      response(req, res);
      return;
    }
    const { body = "", type = "text/html; charset=utf-8", status = 200, headers = {} } =
      typeof response === "string" ? { body: response } : response;
    res.writeHead(status, { "content-type": type, "cache-control": "no-store", ...headers }).end(body);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      server.unref();
      resolve(server);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

export async function createHarness() {
  const routes = new Map();
  const servers = await Promise.all([startServer(routes), startServer(routes)]);
  const [origin, otherOrigin] = servers.map((s) => `http://127.0.0.1:${s.address().port}`);
  let pageCount = 0;
  const site = {
    origin,
    otherOrigin,
    url: (pathname, { other = false } = {}) => `${other ? otherOrigin : origin}${pathname}`,
    route(pathname, response) {
      routes.set(pathname, response);
      return pathname;
    },
    page(html, headers = {}) {
      pageCount += 1;
      return site.route(`/page-${pageCount}.html`, { body: html, headers });
    },
  };

  let browser;
  try {
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  } catch (error) {
    await Promise.all(servers.map(closeServer));
    throw error;
  }

  async function open(target, options = {}) {
    const {
      config: configFields = {},
      scripts,
      hostBridge = true,
      stub = true,
      answer = () => null,
      clock = false,
      extraScripts = [],
      earlyScripts = [],
      waitUntil = "load",
      timeout,
    } = options;
    const config = configFields === null ? null : { ...defaultConfig(origin), ...configFields };
    const names = scripts ?? START_SCRIPTS.filter((row) => !row.when || row.when(config)).map((row) => row.name);
    const unknown = names.filter((name) => !START_SCRIPTS.some((row) => row.name === name));
    if (unknown.length > 0) throw new Error(`harness: no start script named ${unknown.join(", ")}`);

    const context = await browser.newContext();
    const invokeKey = randomBytes(16).toString("hex");
    const calls = [];
    const errors = [];
    const consoleLines = [];
    const consoleWaiters = [];

    // Anything not on the test site gets an empty page instead of a network error.
    await context.route(
      (url) => url.hostname !== "127.0.0.1",
      (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>outside</title>" }),
    );

    for (const { source, frames } of earlyScripts) {
      await context.addInitScript({ content: asGlobalCode(source, frames) });
    }
    if (stub) {
      await context.exposeBinding("__jorvHarnessPost", async (source, message) => {
        const call = {
          key: message?.key,
          cmd: message?.cmd,
          args: message?.args,
          frameUrl: source.frame.url(),
        };
        calls.push(call);
        try {
          const value = await answer(call.cmd, call.args, call, message);
          if (value !== null && typeof value === "object" && RAW_REPLY in value) {
            return { ok: true, reply: value[RAW_REPLY] };
          }
          return { ok: true, reply: JSON.stringify(value === undefined ? null : value) };
        } catch (error) {
          return error instanceof Error
            ? { ok: false, error: error.message, asError: true }
            : { ok: false, error: String(error), asError: false };
        }
      });
      await context.addInitScript({ content: asGlobalCode(STUB_SOURCE, "all") });
    }
    if (clock) {
      const { paused = false, ...install } = clock === true ? {} : clock;
      await context.clock.install(install);
      if (paused) await context.clock.pauseAt(install.time ?? 0);
    }

    const startScripts = [];
    if (hostBridge) {
      startScripts.push({ source: scriptText("host-bridge").split(INVOKE_KEY_PLACEHOLDER).join(invokeKey), frames: "main" });
    }
    if (config !== null) startScripts.push({ source: `window.jorvConfig = ${JSON.stringify(config)}`, frames: "all" });
    for (const row of START_SCRIPTS) {
      if (names.includes(row.name)) startScripts.push({ source: scriptText(row.name), frames: row.frames });
    }
    startScripts.push(...extraScripts);
    for (const { source, frames } of startScripts) {
      if (source.trim() !== "") await context.addInitScript({ content: asGlobalCode(source, frames) });
    }

    const page = await context.newPage();
    page.on("pageerror", (error) => {
      if (!String(error.message).includes(SUBFRAME_SKIP)) errors.push(error.message);
    });
    page.on("console", (message) => {
      const line = { type: message.type(), text: message.text(), url: message.location()?.url ?? "" };
      consoleLines.push(line);
      for (const waiter of [...consoleWaiters]) {
        if (waiter.matches(line.text)) {
          consoleWaiters.splice(consoleWaiters.indexOf(waiter), 1);
          waiter.resolve(line);
        }
      }
    });

    const session = {
      page,
      context,
      calls,
      invokeKey,
      errors,
      consoleLines,
      config,
      waitForConsole(expected) {
        const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text.includes(expected));
        const seen = consoleLines.find((line) => matches(line.text));
        if (seen) return Promise.resolve(seen);
        return new Promise((resolve, reject) => {
          const waiter = { matches, resolve };
          consoleWaiters.push(waiter);
          // A guard against a hang, not a measure of speed.
          setTimeout(() => {
            const index = consoleWaiters.indexOf(waiter);
            if (index === -1) return;
            consoleWaiters.splice(index, 1);
            reject(new Error(`no console line matching ${expected}; saw:\n${consoleLines.map((l) => l.text).join("\n")}`));
          }, 10_000).unref();
        });
      },
      frame(urlPart) {
        return page.frames().find((frame) => frame.url().includes(urlPart));
      },
      close: () => context.close(),
    };
    const address = /^[a-z]+:/i.test(target) ? target : `${origin}${target}`;
    await page.goto(address, { waitUntil, ...(timeout === undefined ? {} : { timeout }) });
    return session;
  }

  return {
    site,
    open,
    async close() {
      await browser.close();
      await Promise.all(servers.map(closeServer));
    },
  };
}

// The page side of the stub: the web view's message handler with reply, answered by the test.
const STUB_SOURCE = `(() => {
  const post = window.__jorvHarnessPost;
  const jorv = {
    postMessage(message) {
      return post(message).then((result) => {
        if (result.ok) return result.reply;
        throw result.asError ? new Error(result.error) : result.error;
      });
    },
  };
  Object.defineProperty(window, "webkit", {
    value: { messageHandlers: { jorv } },
    writable: true,
    configurable: true,
  });
})();`;
