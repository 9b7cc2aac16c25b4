// Find in page in the real web view: Escape takes every highlight away and gives the keys back
// to the page, time after time, on a page that keeps rendering; a new query leaves no colour of
// the old one on the page; what is typed into the bar is the bar's alone, even on a page that
// takes every key it sees and pulls the focus back to itself, and the program's zoom keys still
// act there.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, readPng, screenshot, setUpFile, sleep, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = variantConfig("find");

// Renders its sections as it goes, like the API browsers that showed the fault, and reports each
// key it gets, and every 100 ms, what the find bar and the page's highlights are at that moment
// (keys typed into the bar never reach it).
const page = `<!doctype html><html><head><meta charset="utf-8"><title>Find</title>
<style>body { margin: 0; font: 24px sans-serif; background: #fff; color: #222; } section { padding: 8px 24px; }</style>
</head><body><main id="main"></main><p style="display: none">needle hidden</p>
<details><summary>Closed</summary>needle inside</details>
<p>İzmir istanbul</p><div style="height: 3000px"></div><p>The end</p>
<script>
  const main = document.getElementById("main");
  let rendered = 0;
  const render = () => {
    const section = document.createElement("section");
    section.textContent = "GET /needles/" + rendered + " returns a needle";
    main.append(section);
    if (++rendered < 6) setTimeout(render, 50);
  };
  render();
  const state = () => {
    const find = window.jorvFind.getState();
    return {
      open: String(find.isOpen), query: find.query, matches: String(find.matchCount),
      highlights: String(CSS.highlights ? CSS.highlights.size : -1),
      marks: String(document.querySelectorAll("mark[data-jorv-find]").length),
      focus: document.activeElement ? document.activeElement.localName : "",
      scrolled: String(Math.round(scrollY)),
    };
  };
  const report = (event, extra) => fetch("/report?" + new URLSearchParams({ event, ...state(), ...extra }));
  addEventListener("load", () => report("load", {}));
  addEventListener("keyup", (event) => report("key", { key: event.key }), true);
  setInterval(() => report("tick", {}), 100);
</script></body></html>`;

const { servers: { main: server } } = setUpFile({
  servers: { main: { port: variant.port, routes: { "/": page } } },
});


test("Escape clears every highlight and gives the keys back, each of five times", async (t) => {
  const app = launch(t, "find", { home: makeHome("find") });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  for (let round = 1; round <= 5; round += 1) {
    server.reports.length = 0;
    await xdotool(app, "key", "ctrl+f");
    await sleep(200);
    await xdotool(app, "type", "--delay", "30", "needle");
    // A loaded machine may still be typing: the whole query, searched, is what counts.
    server.reports.length = 0;
    const searched = await server.waitForReport(
      "the search",
      (r) => r.event === "tick" && r.query === "needle",
    );
    // Only what the user sees: two in each of the six sections, not the hidden ones.
    assert.deepEqual({ open: searched.open, matches: searched.matches }, { open: "true", matches: "12" }, `round ${round}`);
    if (round === 1) await screenshot(t, app, window, "find-open");
    await xdotool(app, "key", "Escape");
    const closed = await server.waitForReport("Escape", (r) => r.event === "tick" && r.open === "false");
    assert.deepEqual(
      { open: closed.open, matches: closed.matches, highlights: closed.highlights, marks: closed.marks },
      { open: "false", matches: "0", highlights: "0", marks: "0" },
      `round ${round}`,
    );
    assert.notEqual(closed.focus, "input", `round ${round}: the find input kept the focus`);
    // The page's own keys work again at once: End scrolls it, without a click first.
    await xdotool(app, "key", "End");
    const ended = await server.waitForReport("End", (r) => r.event === "key" && r.key === "End");
    await sleep(200);
    await xdotool(app, "key", "shift");
    const after = await server.waitForReport("the scroll", (r) => r.event === "key" && r.key === "Shift" && r.open === "false");
    assert.notEqual(after.scrolled, "0", `round ${round}: End did not scroll the page (${ended.scrolled})`);
    await xdotool(app, "key", "Home");
    await sleep(200);
    if (round === 1) await screenshot(t, app, window, "find-closed");
  }
});

// Words on lines of their own, so that a line without a match of the new query is drawn by nothing
// but the old highlights. Every 100 ms it reports where each word stands.
const WORDS = `<!doctype html><html><head><meta charset="utf-8"><title>Words</title>
<style>body { margin: 0; font: 24px sans-serif; background: #fff; color: #222; } p { margin: 8px 24px; }</style>
</head><body><p>debug one</p><p>help me debug</p><p>a debug line</p><p>debug help help</p>
<script>
  const boxes = (word) => {
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement.closest("#jorv-find-panel, script, style")) continue;
      for (let at = node.data.indexOf(word); at !== -1; at = node.data.indexOf(word, at + 1)) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + word.length);
        const box = range.getBoundingClientRect();
        found.push([box.left, box.top, box.right, box.bottom].map(Math.round));
      }
    }
    return JSON.stringify(found);
  };
  addEventListener("load", () => fetch("/report?event=load"));
  setInterval(() => fetch("/report?" + new URLSearchParams({
    event: "tick", matches: String(window.jorvFind.getState().matchCount),
    debug: boxes("debug"), help: boxes("help") })), 100);
</script></body></html>`;

// A highlighted pixel is warm: far more red than blue (text and page are greys).
const highlightedPixels = (png, [left, top, right, bottom]) => {
  let count = 0;
  for (let y = Math.max(top, 0); y < Math.min(bottom, png.height); y += 1) {
    for (let x = Math.max(left, 0); x < Math.min(right, png.width); x += 1) {
      const [r, , b] = png.rgb(x, y);
      if (r - b > 60) count += 1;
    }
  }
  return count;
};

test("a query typed over the old one leaves only its own matches highlighted", async (t) => {
  server.routes = { "/": WORDS };
  const app = launch(t, "find", { home: makeHome("find-retype") });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "ctrl+f");
  await sleep(200);
  await xdotool(app, "type", "--delay", "30", "debug");
  await sleep(400);
  // Select the query and type the new one over it, as a user does.
  await xdotool(app, "keydown", "ctrl", "key", "a", "keyup", "ctrl");
  await xdotool(app, "type", "--delay", "30", "help");
  await sleep(400);
  server.reports.length = 0;
  const searched = await server.waitForReport("the search", (r) => r.event === "tick");
  assert.equal(searched.matches, "3");
  await sleep(300); // the frame after the search is drawn
  const png = readPng(await screenshot(t, app, window, "find-retyped"));
  const help = JSON.parse(searched.help).map((box) => highlightedPixels(png, box));
  const debug = JSON.parse(searched.debug).map((box) => highlightedPixels(png, box));
  assert.ok(help.every((count) => count > 100), `the help matches are not all highlighted: ${help}`);
  assert.deepEqual(debug, [0, 0, 0, 0], "the debug matches kept their colour");
});

// A notebook in command mode: it counts every key it sees on window and document, takes each
// letter as a command (cancelled, and slow to run), and pulls the focus back to its cell on
// keydown, focusout and focusin, from a timer, and on a press of the mouse, which it cancels. It reports what it and the find bar hold
// whenever that changes.
const NOTEBOOK = `<!doctype html><html><head><meta charset="utf-8"><title>Notebook</title>
<style>body { margin: 0; font: 24px sans-serif; background: #fff; color: #222; } #cell { margin: 80px 24px; padding: 8px; }</style>
</head><body><div id="cell" tabindex="0">needle one, needle two</div><p>a needle in the page</p>
<script>
  const cell = document.getElementById("cell");
  let keys = 0;
  let commands = "";
  const count = () => (keys += 1);
  for (const type of ["keydown", "keypress", "keyup", "beforeinput", "input", "textInput", "compositionstart",
    "compositionend", "copy", "cut", "paste"]) {
    addEventListener(type, count, true);
    document.addEventListener(type, count, true);
  }
  addEventListener("keydown", (event) => {
    const busy = Date.now() + 80;
    while (Date.now() < busy);
    if (event.key.length === 1 && !event.ctrlKey) {
      event.preventDefault();
      commands += event.key;
    }
    cell.focus();
  }, true);
  addEventListener("mousedown", (event) => { event.preventDefault(); cell.focus(); }, true);
  cell.addEventListener("focusout", () => cell.focus());
  document.addEventListener("focusin", (event) => event.target !== cell && cell.focus());
  setInterval(() => cell.focus(), 150);
  cell.focus();
  let last = "";
  setInterval(() => {
    const input = document.querySelector("#jorv-find-panel input");
    const box = input ? input.getBoundingClientRect() : { left: 0, top: 0, width: 0, height: 0 };
    const state = new URLSearchParams({
      keys: String(keys), commands, open: String(window.jorvFind.getState().isOpen),
      focus: document.activeElement ? document.activeElement.id || document.activeElement.localName : "",
      value: input ? input.value : "",
      counter: input ? document.querySelector("[data-jorv-find-counter]").textContent : "",
      x: String(Math.round(box.left + box.width / 2)), y: String(Math.round(box.top + box.height / 2)),
      width: String(innerWidth),
    }).toString();
    if (state !== last) fetch("/report?" + (last = state));
  }, 50);
</script></body></html>`;

test("keys typed into the find bar are the bar's alone, on a page that takes every key and the focus", async (t) => {
  server.reset({ "/": NOTEBOOK });
  const app = launch(t, "find", { home: makeHome("find-notebook") });
  const window = await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.focus === "cell");
  await xdotool(app, "windowfocus", "--sync", String(window.id));
  await xdotool(app, "key", "ctrl+f");
  const opened = await server.waitForReport("the open bar", (r) => r.open === "true" && r.x !== "0");
  await xdotool(app, "mousemove", "--window", String(window.id), opened.x, opened.y, "click", "1");
  const focused = await server.waitForReport("the focus in the bar", (r) => r.focus === "input", { timeout: 15_000 });
  const latest = () => server.reports.at(-1);
  const settle = (what, predicate) =>
    until(what, () => predicate(latest()), { timeout: 15_000 }).catch(() => undefined).then(() => latest());

  await xdotool(app, "type", "--delay", "60", "needlx");
  await xdotool(app, "key", "BackSpace", "Left", "Right");
  await xdotool(app, "type", "--delay", "60", "e");
  await xdotool(app, "key", "ctrl+a", "ctrl+c", "ctrl+x");
  const cut = await settle("the query cut", (r) => r.value === "" && r.counter === "0/0");
  await xdotool(app, "key", "ctrl+v");
  const searched = await settle("the search", (r) => r.counter === "1/3" && r.value === "needle");
  await xdotool(app, "key", "Return", "Return", "shift+Return");
  const stepped = await settle("two steps on and one back", (r) => r.counter === "2/3");
  await screenshot(t, app, window, "find-notebook");
  assert.deepEqual(
    [cut, searched, stepped].map((r) => ({ keys: r.keys, commands: r.commands, focus: r.focus, value: r.value, counter: r.counter })),
    [
      { keys: focused.keys, commands: "", focus: "input", value: "", counter: "0/0" },
      { keys: focused.keys, commands: "", focus: "input", value: "needle", counter: "1/3" },
      { keys: focused.keys, commands: "", focus: "input", value: "needle", counter: "2/3" },
    ],
  );

  // A click in the page moves the focus there, and a click into the bar brings it back, though the
  // page cancels both presses.
  await xdotool(app, "mousemove", "--window", String(window.id), "100", "98", "click", "1");
  await server.waitForReport("the focus in the page", (r) => r.focus === "cell" && r.at > stepped.at);
  await xdotool(app, "mousemove", "--window", String(window.id), opened.x, opened.y, "click", "1");
  await server.waitForReport("the focus back in the bar", (r) => r.focus === "input" && r.at > stepped.at && r.value === "needle");

  // The program's zoom keys act in the bar as anywhere, Control let go last or first, and the page
  // sees neither.
  await xdotool(app, "keydown", "ctrl", "key", "equal", "keyup", "ctrl");
  const zoomed = await settle("the zoom", (r) => Number(r.width) < Number(stepped.width));
  await xdotool(app, "keydown", "ctrl", "keydown", "equal", "keyup", "ctrl", "keyup", "equal");
  const zoomedAgain = await settle("the second zoom", (r) => Number(r.width) < Number(zoomed.width));
  assert.ok(
    Number(stepped.width) > Number(zoomed.width) && Number(zoomed.width) > Number(zoomedAgain.width),
    `the page did not zoom in twice: ${[stepped, zoomed, zoomedAgain].map((r) => r.width)}`,
  );
  assert.deepEqual(
    [zoomed, zoomedAgain].map((r) => ({ keys: r.keys, commands: r.commands, focus: r.focus, value: r.value })),
    [zoomed, zoomedAgain].map(() => ({ keys: focused.keys, commands: "", focus: "input", value: "needle" })),
  );

  // Escape closes the bar and hands the keys back: the page's commands work again.
  await xdotool(app, "key", "Escape");
  await server.waitForReport("the closed bar", (r) => r.open === "false" && r.focus === "cell" && r.at > stepped.at);
  await xdotool(app, "type", "--delay", "60", "dd");
  const page = await settle("the page's own keys", (r) => r.commands === "dd");
  assert.equal(page.commands, "dd");
  assert.ok(Number(page.keys) > Number(focused.keys), "the page saw no key after the bar closed");
});
