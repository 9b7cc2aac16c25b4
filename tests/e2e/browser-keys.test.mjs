// The keys and mouse buttons a browser answers itself, typed as a person types them: each acts once
// per press, and a page that cancels a key press (an editor, a map) keeps it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, setUpFile, sleep, typeKeys, until, variantConfig } from "./lib.mjs";
import { visibleWindows, waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = "browser-keys";
const { port, window: configured } = variantConfig(variant);
// A site of another origin, for frames in the page.
const otherPort = 29261;
const otherOrigin = `http://127.0.0.1:${otherPort}`;
const { servers: { main: server, other: otherServer } } = setUpFile({ servers: { main: port, other: otherPort } });

/**
 * A page that reports each showing (a reload, a step in the history, a restore from the cache)
 * with its width, so zoom shows; `script` runs in it at once.
 */
function page(name, script = "") {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title></head>
<body style="margin: 0; height: 3000px"><input id="field" style="width: 300px"><script>
  const tell = (event, fields = {}) => fetch("/report?" + new URLSearchParams({
    event, page: ${JSON.stringify(name)}, width: innerWidth, zoom: localStorage.getItem("htmlZoom"), ...fields }));
  addEventListener("pageshow", () => tell("shown"));
  addEventListener("resize", () => tell("resized"));
  ${script}
</script></body></html>`;
}

// The page's showings so far, and every request for the page itself with its cache header.
const shown = () => server.reports.filter((r) => r.event === "shown");
const pageLoads = [];
const counted = (html) => (req, res) => {
  pageLoads.push({ at: Date.now(), cacheControl: req.headers["cache-control"] ?? "" });
  res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" }).end(html);
};

function start(t, name, routes, home = makeHome(name)) {
  server.reset(routes);
  pageLoads.length = 0;
  return { app: launch(t, variant, { home }), home };
}

// The page has shown and set itself up (its key listeners go in at DOMContentLoaded).
async function ready(app, what = "the page") {
  const window = await waitForVisibleWindow(app);
  await until(`${what} to show`, () => shown().length > 0);
  await sleep(300);
  return window;
}

const quiet = () => sleep(1200);

test("F5, its forms that reload from the network, and Control+R reload once per press", async (t) => {
  const { app } = start(t, "reload", { "/": counted(page("reload")) });
  const window = await ready(app);
  const cases = [
    { chord: "F5", fromNetwork: false },
    { chord: "ctrl+r", fromNetwork: false },
    { chord: "ctrl+F5", fromNetwork: true },
    { chord: "shift+F5", fromNetwork: true },
    { chord: "ctrl+shift+r", fromNetwork: true },
  ];
  for (const { chord, fromNetwork } of cases) {
    for (const modifiersFirst of chord.includes("+") ? [false, true] : [false]) {
      const label = `${chord}${modifiersFirst ? ", modifiers released first" : ""}`;
      pageLoads.length = 0;
      server.reports.length = 0;
      await typeKeys(app, window, [chord], { modifiersFirst });
      await until(`the reload by ${label}`, () => shown().length > 0, { timeout: 10_000 });
      await quiet();
      assert.equal(pageLoads.length, 1, `${label}: loads`);
      if (fromNetwork) assert.match(pageLoads[0].cacheControl, /no-cache/, `${label} reloads from the network`);
      await sleep(300);
    }
  }

  // Typed into a text field, the letters stay the field's; F5 there still reloads.
  await xdotool(app, "mousemove", "--window", String(window.id), "100", "10", "click", "1");
  pageLoads.length = 0;
  await xdotool(app, "type", "--delay", "30", "reprint RP");
  await quiet();
  assert.equal(pageLoads.length, 0, "typing reloads nothing");
  server.reports.length = 0;
  await typeKeys(app, window, ["F5"]);
  await until("the reload from the field", () => shown().length > 0, { timeout: 10_000 });
});

test("Alt+Left and Alt+Right, the mouse's and the keyboard's Back and Forward step once per press", async (t) => {
  // Six pages deep, so that a step taken twice lands on another page than one step.
  const routes = {};
  for (let n = 0; n < 6; n++) {
    routes[`/p${n}`] = page(`p${n}`, n < 5 ? `if (!sessionStorage.getItem("went${n}")) {
      sessionStorage.setItem("went${n}", "1");
      addEventListener("load", () => setTimeout(() => { location.href = "/p${n + 1}"; }, 200));
    }` : "");
  }
  routes["/"] = routes["/p0"];
  const { app } = start(t, "history", routes);
  const window = await waitForVisibleWindow(app);
  await until("the last page", () => shown().some((r) => r.page === "p5"));
  await sleep(300);
  await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");

  const steps = [
    { how: "alt+Left", to: "p4" },
    { how: "button 8", to: "p3" },
    { how: "XF86Back", to: "p2" },
    { how: "alt+Right", to: "p3" },
    { how: "button 9", to: "p4" },
    { how: "alt+Left", modifiersFirst: true, to: "p3" },
    { how: "XF86Forward", to: "p4" },
  ];
  for (const { how, to, modifiersFirst } of steps) {
    server.reports.length = 0;
    if (how.startsWith("button")) await xdotool(app, "click", how.split(" ")[1]);
    else await typeKeys(app, window, [how], { modifiersFirst });
    await until(`${how} to show ${to}`, () => shown().length > 0, { timeout: 10_000 });
    await sleep(700);
    assert.deepEqual(shown().map((r) => r.page), [to], `${how} steps once`);
  }
});

// A busy page hands keys back late, after the presses that came next: Control's after its P.
const busyKeys = 'addEventListener("keydown", () => { const end = Date.now() + 300; while (Date.now() < end); });';
const printPages = [["", ""], [" on a busy page", busyKeys]];
for (const [kind, script] of printPages) test(`Control+P opens the print dialog once, and Escape closes it${kind}`, async (t) => {
  const { app } = start(t, "print", { "/": page("print", script) });
  const window = await ready(app);
  const dialogs = async () => (await visibleWindows(app)).filter((w) => w.name === "Print");
  for (const modifiersFirst of [false, true, true]) {
    await typeKeys(app, window, ["ctrl+p"], { modifiersFirst });
    await until("the print dialog", async () => (await dialogs()).length > 0, { timeout: 10_000 });
    await sleep(500);
    const open = await dialogs();
    assert.equal(open.length, 1);
    // With no window manager here, the dialog has the keyboard once it is given it, as a desktop
    // gives it to a window that opens.
    await xdotool(app, "windowfocus", "--sync", String(open[0].id));
    await xdotool(app, "key", "Escape");
    await until("the print dialog to close", async () => (await dialogs()).length === 0, { timeout: 10_000 });
  }
  await sleep(1000);
  assert.deepEqual(await dialogs(), [], "a print dialog opened again");
});

test("Control with the wheel steps the stored zoom, which the next start keeps", async (t) => {
  const home = makeHome("wheel");
  const { app } = start(t, "wheel", { "/": page("wheel") }, home);
  const window = await ready(app);
  await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");
  const wheel = async (button, times) => {
    server.reports.length = 0;
    await xdotool(app, "keydown", "ctrl", ...Array(times).fill(["click", button]).flat(), "keyup", "ctrl");
  };
  const resizedTo = (width) =>
    until(`the page at width ${width}`, () => server.reports.find((r) => r.event === "resized" && Number(r.width) === width));

  await wheel("4", 2);
  const zoomedIn = await resizedTo(Math.round(configured.width / 1.2));
  await sleep(500);
  assert.equal(server.reports.at(-1).zoom, "120%");
  await wheel("5", 1);
  await resizedTo(Math.round(configured.width / 1.1));
  assert.ok(zoomedIn);
  // A plain wheel scrolls; it does not zoom.
  server.reports.length = 0;
  await xdotool(app, "click", "5");
  await sleep(700);
  assert.deepEqual(server.reports.filter((r) => r.event === "resized"), []);

  app.kill();
  await app.exited;
  const again = start(t, "wheel-again", { "/": page("wheel") }, home).app;
  await ready(again, "the page at the next start");
  await until("the stored zoom at the next start", () =>
    [...shown(), ...server.reports.filter((r) => r.event === "resized")]
      .some((r) => Number(r.width) === Math.round(configured.width / 1.1)));
});

test("a page that cancels its key presses and Control with the wheel keeps them", async (t) => {
  const cancelling = `
    addEventListener("keydown", (event) => { if (event.key !== "Control") event.preventDefault(); });
    addEventListener("wheel", (event) => event.ctrlKey && event.preventDefault(), { passive: false });
    addEventListener("keydown", (event) => tell("key", { key: event.key, prevented: event.defaultPrevented }));`;
  const routes = {
    "/": page("first", `if (!sessionStorage.getItem("went")) {
      sessionStorage.setItem("went", "1");
      addEventListener("load", () => setTimeout(() => { location.href = "/cancelling"; }, 200));
    }`),
    "/cancelling": counted(page("cancelling", cancelling)),
  };
  const { app } = start(t, "cancelled", routes);
  const window = await waitForVisibleWindow(app);
  await until("the cancelling page", () => shown().some((r) => r.page === "cancelling"));
  await sleep(300);
  await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");
  pageLoads.length = 0;
  server.reports.length = 0;
  const chords = ["F5", "ctrl+F5", "ctrl+shift+r", "ctrl+r", "ctrl+equal", "ctrl+minus", "alt+Left", "ctrl+p", "XF86Back"];
  await typeKeys(app, window, chords);
  await typeKeys(app, window, ["ctrl+r", "ctrl+equal"], { modifiersFirst: true });
  await xdotool(app, "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl");
  await quiet();
  const keys = server.reports.filter((r) => r.event === "key");
  assert.ok(keys.length >= chords.length, `the page saw the keys: ${JSON.stringify(keys)}`);
  assert.deepEqual(pageLoads, [], "no reload");
  assert.deepEqual(server.reports.filter((r) => r.event !== "key"), [], "no zoom, no step");
  assert.deepEqual((await visibleWindows(app)).filter((w) => w.name === "Print"), []);
});

// Every page of a history several deep, each busy 400 ms with every key press.
function busyHistory(depth) {
  const routes = {};
  for (let n = 0; n < depth; n++) {
    routes[`/p${n}`] = page(`p${n}`, `
      addEventListener("keydown", () => { const end = Date.now() + 400; while (Date.now() < end); });
      ${n < depth - 1 ? `if (!sessionStorage.getItem("went${n}")) {
        sessionStorage.setItem("went${n}", "1");
        addEventListener("load", () => setTimeout(() => { location.href = "/p${n + 1}"; }, 200));
      }` : ""}`);
  }
  routes["/"] = routes["/p0"];
  return routes;
}

test("quick presses on a busy page act once each, in the order pressed", async (t) => {
  const { app } = start(t, "busy-history", busyHistory(6));
  const window = await waitForVisibleWindow(app);
  await until("the last page", () => shown().some((r) => r.page === "p5"));
  await sleep(300);
  await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");

  const cases = [
    { chords: ["alt+Left", "alt+Left"], to: "p3" },
    { chords: ["alt+Left", "alt+Right"], to: "p3" },
    { chords: ["alt+Right", "alt+Left", "alt+Left", "alt+Left"], to: "p1" },
    // Back, then the page it went back to reloads.
    { chords: ["alt+Left", "F5"], to: "p0", showings: 2 },
  ];
  for (const { chords, to, showings } of cases) {
    server.reports.length = 0;
    await typeKeys(app, window, chords, { pause: 100 });
    await until(`${chords.join(", ")} to land on ${to}`, () => shown().at(-1)?.page === to, { timeout: 15_000 })
      .catch((error) => assert.fail(`${error.message}; shown: ${JSON.stringify(shown().map((r) => r.page))}`));
    await quiet();
    assert.equal(shown().at(-1).page, to, `${chords.join(", ")} stays on ${to}: ${JSON.stringify(shown().map((r) => r.page))}`);
    if (showings) assert.equal(shown().filter((r) => r.page === to).length, showings, `${chords.join(", ")}: showings of ${to}`);
  }
});

test("a page that keeps its own history steps back within the document, and a press after it acts at once", async (t) => {
  // An application that routes itself: its entries are pushed, not loaded, and its key handler is slow.
  const html = page("routed", `
    addEventListener("keydown", () => { const end = Date.now() + 200; while (Date.now() < end); });
    addEventListener("popstate", () => tell("popped", { path: location.pathname }));
    addEventListener("load", () => { for (const n of [1, 2, 3]) history.pushState({}, "", "/s" + n); tell("routed"); });`);
  const routes = {};
  for (const path of ["/", "/s1", "/s2", "/s3"]) routes[path] = counted(html);
  const { app } = start(t, "routed", routes);
  const window = await waitForVisibleWindow(app);
  await until("the page to push its entries", () => server.reports.some((r) => r.event === "routed"));
  await sleep(300);
  await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");
  const loadsBefore = pageLoads.length;

  await typeKeys(app, window, ["alt+Left", "F5"], { pause: 100 });
  const pressed = Date.now();
  await until("the reload", () => pageLoads.length > loadsBefore, { timeout: 10_000 });
  assert.deepEqual(server.reports.filter((r) => r.event === "popped").map((r) => r.path), ["/s2"]);
  // A step within the document loads nothing; F5 does not sit out the wait kept for a step
  // the web view never takes (3 s).
  assert.ok(pageLoads.at(-1).at - pressed < 2500, `the reload came ${pageLoads.at(-1).at - pressed} ms after F5`);
  await until("the reloaded page", () => server.reports.filter((r) => r.event === "routed").length === 2);
});

test("neither the page's own scripts nor a frame of another site can settle a key press", async (t) => {
  // Both post forged verdicts, as fast as they can, to the channel the program's reports once used.
  const forge = (prevented) => `
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.jorvBrowserKey;
    fetch("/report?" + new URLSearchParams({ event: "channel", page: location.href, found: Boolean(channel) }));
    setInterval(() => {
      for (const key of ["F5", "ArrowLeft", "p"]) {
        try { channel.postMessage({ key, prevented: ${prevented} }); } catch {}
      }
    }, 5);`;
  const forgingPage = (name, { cancels }) => page(name, `
    ${cancels ? `addEventListener("keydown", (event) => { if (!["Alt", "Control"].includes(event.key)) event.preventDefault(); });` : ""}
    ${forge(!cancels)}
    addEventListener("load", () => document.body.insertAdjacentHTML("beforeend",
      '<iframe src="${otherOrigin}/forge-${!cancels}"></iframe>'));`);
  otherServer.reset({
    "/forge-true": page("frame", forge(true)),
    "/forge-false": page("frame", forge(false)),
  });
  for (const cancels of [true, false]) {
    const name = cancels ? "cancelling" : "open";
    const { app } = start(t, `forged-${name}`, {
      "/": page("first", `if (!sessionStorage.getItem("went")) {
        sessionStorage.setItem("went", "1");
        addEventListener("load", () => setTimeout(() => { location.href = "/forging"; }, 200));
      }`),
      "/forging": counted(forgingPage(name, { cancels })),
    });
    const window = await waitForVisibleWindow(app);
    await until("the forging page and its frame", () =>
      shown().some((r) => r.page === name) && otherServer.reports.some((r) => r.event === "channel"));
    await sleep(500);
    t.diagnostic(`channels: ${JSON.stringify([...server.reports, ...otherServer.reports].filter((r) => r.event === "channel"))}`);
    await xdotool(app, "mousemove", "--window", String(window.id), "400", "300");

    pageLoads.length = 0;
    server.reports.length = 0;
    await typeKeys(app, window, ["F5"]);
    if (cancels) {
      await typeKeys(app, window, ["alt+Left", "ctrl+p"]);
      await quiet();
      assert.deepEqual(pageLoads, [], "no reload on a page that cancels F5");
      assert.deepEqual(shown(), [], "no step back");
      assert.deepEqual((await visibleWindows(app)).filter((w) => w.name === "Print"), []);
    } else {
      await until("the reload by F5", () => pageLoads.length > 0, { timeout: 10_000 });
      await until("the page again", () => shown().length > 0, { timeout: 10_000 });
      await sleep(500);
      server.reports.length = 0;
      await typeKeys(app, window, ["alt+Left"]);
      await until("Alt+Left to step back", () => shown().some((r) => r.page === "first"), { timeout: 10_000 });
    }
    app.kill();
    await app.exited;
    otherServer.reports.length = 0;
  }
});

test("a frame of another site with the focus decides on the keys pressed in it", async (t) => {
  // The frame, at the window's top left corner, cancels F5 and nothing else.
  otherServer.reset({
    "/frame": page("frame", `addEventListener("keydown", (event) => {
      if (event.key === "F5") event.preventDefault();
      tell("frame-key", { key: event.key });
    });`),
  });
  const { app } = start(t, "framed", {
    "/": page("first", `if (!sessionStorage.getItem("went")) {
      sessionStorage.setItem("went", "1");
      addEventListener("load", () => setTimeout(() => { location.href = "/framed"; }, 200));
    }`),
    "/framed": counted(page("framed", `document.body.insertAdjacentHTML("afterbegin",
      '<iframe src="${otherOrigin}/frame" style="position: absolute; left: 0; top: 0; width: 400px; height: 200px"></iframe>');`)),
  });
  const window = await waitForVisibleWindow(app);
  await until("the framed page and its frame", () =>
    shown().some((r) => r.page === "framed") && otherServer.reports.some((r) => r.event === "shown"));
  await sleep(300);
  await xdotool(app, "mousemove", "--window", String(window.id), "60", "12", "click", "1");
  pageLoads.length = 0;
  server.reports.length = 0;
  await typeKeys(app, window, ["F5"]);
  await otherServer.waitForReport("F5 in the frame", (r) => r.event === "frame-key" && r.key === "F5", { timeout: 10_000 });
  await quiet();
  assert.deepEqual(pageLoads, [], "the frame kept F5");
  await typeKeys(app, window, ["alt+Left"]);
  await until("Alt+Left in the frame to step back", () => shown().some((r) => r.page === "first"), { timeout: 10_000 });
});
