import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, scriptText } from "./harness.mjs";
import { commands, settle, until } from "./session.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const START = new Date("2030-01-01T00:00:00Z");
const NO_CUSTOM_HIGHLIGHTS = { frames: "main", source: "delete window.Highlight;" };

async function open(html, options = {}) {
  const s = await h.open(h.site.page(html), { clock: { time: START }, ...options, config: { enable_find: true, ...options.config } });
  await s.page.clock.pauseAt(new Date(START.getTime() + 60_000));
  return s;
}

const find = (s, action, ...args) => s.page.evaluate(([name, rest]) => window.jorvFind[name](...rest), [action, args]);

// What the user sees: the counter, the status line, and every highlighted match as "parent id:text",
// with the active one, whichever way the page draws them.
const view = (s) =>
  s.page.evaluate(() => {
    const panel = document.getElementById("jorv-find-panel");
    const custom = CSS.highlights.get("jorv-find-match");
    const active = CSS.highlights.get("jorv-find-active");
    const marks = [...document.querySelectorAll("mark[data-jorv-find]")];
    const describeRange = (range) => `${range.startContainer.parentElement.id}:${range.toString()}`;
    const describeMark = (mark) => `${mark.parentElement.id}:${mark.textContent}`;
    return {
      counter: panel?.querySelector("[data-jorv-find-counter]").textContent ?? null,
      status: panel?.querySelector("[data-jorv-find-status]").textContent ?? null,
      matches: custom ? [...custom].map(describeRange) : marks.map(describeMark),
      active: active ? [...active].map(describeRange) : marks.filter((mark) => mark.hasAttribute("data-jorv-find-active")).map(describeMark),
    };
  });

describe("find panel", () => {
  it("is drawn on first open only, with its parts, texts and one style sheet", async () => {
    const s = await open("<!doctype html><p>text</p>");
    assert.equal(await s.page.evaluate(() => document.getElementById("jorv-find-panel")), null);
    await find(s, "open");
    await find(s, "close");
    await find(s, "open");
    const panel = await s.page.evaluate(() => {
      const element = document.getElementById("jorv-find-panel");
      return {
        last: document.body.lastElementChild === element,
        role: element.getAttribute("role"),
        label: element.getAttribute("aria-label"),
        visible: element.getAttribute("data-visible"),
        display: getComputedStyle(element).display,
        styles: document.querySelectorAll("#jorv-find-style").length,
        parts: [...element.children].map((child) =>
          [
            child.localName,
            ...["type", "autocomplete", "spellcheck", "placeholder", "title", "aria-label", "data-jorv-find-counter", "data-jorv-find-status"]
              .filter((name) => child.hasAttribute(name))
              .map((name) => `${name}=${child.getAttribute(name)}`),
            child.textContent,
          ].join(" "),
        ),
      };
    });
    assert.deepEqual(panel, {
      last: true,
      role: "search",
      label: "Find in page",
      visible: "true",
      display: "flex",
      styles: 1,
      parts: [
        "input type=search autocomplete=off spellcheck=false placeholder=Find aria-label=Find in page ",
        "span data-jorv-find-counter= 0/0",
        "button type=button title=Find Previous aria-label=Find Previous <",
        "button type=button title=Find Next aria-label=Find Next >",
        "button type=button title=Close Find aria-label=Close Find x",
        "span data-jorv-find-status= ",
      ],
    });
    await find(s, "close");
    assert.deepEqual(
      await s.page.evaluate(() => {
        const element = document.getElementById("jorv-find-panel");
        return [element.hasAttribute("data-visible"), getComputedStyle(element).display];
      }),
      [false, "none"],
    );
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("keeps its shape and place under a page's own styles", async () => {
    const s = await open(`<!doctype html>
      <style>
        * { box-sizing: content-box !important; margin: 9px !important; padding: 11px !important; float: left !important; }
        div { display: block !important; position: static !important; width: 900px !important; background: red !important; opacity: 0.2 !important; }
        span { display: none !important; }
        input, button { width: 300px !important; height: 90px !important; font-size: 40px !important; border: 5px solid green !important; }
        button { text-transform: uppercase !important; visibility: hidden !important; }
        [role="search"], [data-visible] { transform: translateX(-500px) !important; }
      </style><p>text</p>`);
    await find(s, "open");
    const look = await s.page.evaluate(() => {
      const panel = document.getElementById("jorv-find-panel");
      const style = (element) => getComputedStyle(element);
      const box = panel.getBoundingClientRect();
      const [input, counter, previous] = panel.children;
      return {
        right: Math.round(innerWidth - box.right),
        top: Math.round(box.top),
        panel: [style(panel).display, style(panel).position, style(panel).backgroundColor, style(panel).opacity, style(panel).margin],
        input: [input.offsetHeight, style(input).fontSize, style(input).borderTopWidth],
        counter: [style(counter).display, style(counter).fontSize],
        button: [previous.offsetWidth, previous.offsetHeight, style(previous).visibility, style(previous).textTransform, style(previous).padding],
      };
    });
    assert.deepEqual(look, {
      right: 14,
      top: 14,
      panel: ["flex", "fixed", "rgba(255, 255, 255, 0.96)", "1", "0px"],
      input: [28, "13px", "1px"],
      counter: ["block", "12px"],
      button: [28, 28, "visible", "none", "1px 6px"],
    });
    await find(s, "close");
    assert.equal(await s.page.evaluate(() => getComputedStyle(document.getElementById("jorv-find-panel")).display), "none");
    await s.close();
  });
});

describe("find matches", () => {
  it("counts case-insensitively without overlap, starts at the first match in the page, steps and wraps", async () => {
    const s = await open(`<!doctype html>
      <p id="a">Apple and apple</p><div style="height: 3000px"></div><p id="b">APPLE</p><p id="c">pineapplea</p>`);
    await s.page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
    await find(s, "open");
    assert.deepEqual(await find(s, "search", "apple"), {
      enabled: true, isOpen: true, query: "apple", matchCount: 4, activeIndex: 0, truncated: false,
    });
    assert.deepEqual(await view(s), {
      counter: "1/4",
      status: "",
      matches: ["a:Apple", "a:apple", "b:APPLE", "c:apple"],
      active: ["a:Apple"],
    });
    // The first match is scrolled to, though a later one was in view.
    assert.equal(await s.page.evaluate(() => scrollY), 0);

    const steps = [
      ["next", 1, "2/4", "a:apple"],
      ["next", 2, "3/4", "b:APPLE"],
      ["next", 3, "4/4", "c:apple"],
      ["next", 0, "1/4", "a:Apple"],
      ["previous", 3, "4/4", "c:apple"],
    ];
    for (const [action, index, counter, active] of steps) {
      assert.equal((await find(s, action)).activeIndex, index, action);
      const seen = await view(s);
      assert.deepEqual([seen.counter, seen.active], [counter, [active]], action);
    }
    const overlapping = await find(s, "search", "aa");
    assert.equal(overlapping.matchCount, 0);
    await s.page.evaluate(() => (document.getElementById("c").textContent = "aaaaa"));
    assert.equal((await find(s, "search", "aa")).matchCount, 2);
    await s.close();
  });

  const limitCases = [
    { count: 999, counter: "1/999", truncated: false },
    { count: 1000, counter: "1/1000+", truncated: true },
    { count: 1500, counter: "1/1000+", truncated: true },
  ];
  for (const { count, counter, truncated } of limitCases) {
    it(`stops at 1000 matches and says so: ${count} in the page`, async () => {
      const s = await open(`<!doctype html><p id="p"></p><script>document.getElementById("p").textContent = "x ".repeat(${count});</script>`);
      await find(s, "open");
      const state = await find(s, "search", "x");
      assert.deepEqual([state.matchCount, state.truncated, (await view(s)).counter], [Math.min(count, 1000), truncated, counter]);
      await s.close();
    });
  }

  it("searches one space like any text, shows nothing for an empty query and No results for none", async () => {
    const s = await open('<!doctype html><p id="p">a b c</p>');
    await find(s, "open");
    const cases = [
      [" ", { counter: "1/2", status: "", count: 2 }],
      ["", { counter: "0/0", status: "", count: 0 }],
      ["zebra", { counter: "0/0", status: "No results", count: 0 }],
    ];
    for (const [query, expected] of cases) {
      const state = await find(s, "search", query);
      const seen = await view(s);
      assert.deepEqual({ counter: seen.counter, status: seen.status, count: state.matchCount }, expected, JSON.stringify(query));
    }
    await s.close();
  });

  it("skips fields, editable regions, scripts and every text the user cannot see", async () => {
    const s = await open(`<!doctype html>
      <p id="plain">needle</p>
      <p id="styled" style="display: none">needle</p>
      <div style="display: none"><p>needle</p></div>
      <p style="visibility: hidden">needle <span id="shown-again" style="visibility: visible">needle</span></p>
      <details><summary id="summary">needle</summary><p>needle</p>needle</details>
      <details open><summary>open</summary><p id="opened">needle</p></details>
      <p id="faint" style="opacity: 0.3">needle</p>
      <button id="button">needle</button>
      <script>/* needle */</script>
      <style>.needle {}</style>
      <noscript>needle</noscript>
      <input value="needle"><textarea>needle</textarea>
      <select><option>needle</option></select>
      <div contenteditable="true"><p>needle</p></div>
      <div contenteditable="true" id="editable-child"><span contenteditable="false">needle</span></div>
      <div hidden><p>needle</p></div>
      <div aria-hidden="true"><p>needle</p></div>
      <div id="host"></div>
      <iframe srcdoc="<p>needle</p>"></iframe>
      <script>document.getElementById("host").attachShadow({ mode: "open" }).innerHTML = "<p>needle</p>";</script>`);
    await find(s, "open");
    await s.page.evaluate(() => (document.querySelector("#jorv-find-panel input").value = "needle"));
    await find(s, "search", "needle");
    assert.deepEqual((await view(s)).matches, [
      "plain:needle", "shown-again:needle", "summary:needle", "opened:needle", "faint:needle", "button:needle",
    ]);
    assert.equal((await view(s)).counter, "1/6");
    // Opening the details brings its text in at the next search.
    await s.page.evaluate(() => (document.querySelector("details").open = true));
    assert.equal((await find(s, "search", "needle")).matchCount, 8);
    await s.close();
  });

  it("highlights the very letters found after a letter whose lower case is longer", async () => {
    const s = await open('<!doctype html><p id="p">İzmir istanbul İSTANBUL</p>');
    await find(s, "open");
    const cases = [
      ["ist", ["p:ist"]],
      ["mir", ["p:mir"]],
      // A match inside the longer lower case takes the whole letter.
      ["i", ["p:İ", "p:i", "p:i", "p:İ"]],
      ["bul", ["p:bul", "p:BUL"]],
    ];
    for (const [query, matches] of cases) {
      await find(s, "search", query);
      assert.deepEqual((await view(s)).matches, matches, query);
    }
    await s.close();
  });
});

describe("find highlights without the highlight registry", () => {
  const PAGE = `<!doctype html>
    <p id="p">The cat, the Cat and the CAT.</p>
    <p id="q"></p>
    <svg><text id="svg-text" y="20">cat</text></svg>
    <script>
      const q = document.getElementById("q");
      q.append("cat ", "dog ", "", "cat");
      window.held = { p: document.getElementById("p").firstChild, q: [...q.childNodes] };
      window.before = { p: document.getElementById("p").innerHTML, q: [...q.childNodes].map((node) => node.data) };
    </script>`;
  const intact = (s) =>
    s.page.evaluate(() => {
      const p = document.getElementById("p");
      const q = document.getElementById("q");
      return {
        p: p.innerHTML === before.p && p.firstChild === held.p && p.childNodes.length === 1,
        q: q.childNodes.length === held.q.length && [...q.childNodes].every((node, i) => node === held.q[i] && node.data === before.q[i]),
        svg: document.getElementById("svg-text").textContent,
        marks: document.querySelectorAll("mark").length,
      };
    });

  it("wraps matches in marks, moves the active one, and gives the page back its very text nodes", async () => {
    const s = await open(PAGE, { extraScripts: [NO_CUSTOM_HIGHLIGHTS] });
    await find(s, "open");
    const state = await find(s, "search", "cat");
    // The SVG match counts, but a mark there would hide its text.
    assert.equal(state.matchCount, 6);
    assert.deepEqual(await view(s), {
      counter: "1/6",
      status: "",
      matches: ["p:cat", "p:Cat", "p:CAT", "q:cat", "q:cat"],
      active: ["p:cat"],
    });
    await find(s, "next");
    assert.deepEqual((await view(s)).active, ["p:Cat"]);
    await find(s, "previous");
    await find(s, "previous");
    assert.deepEqual([(await view(s)).counter, (await view(s)).active], ["6/6", []]);

    // A new search undoes the old marks before it makes its own.
    await find(s, "search", "dog");
    assert.deepEqual((await view(s)).matches, ["q:dog"]);
    await find(s, "close");
    assert.deepEqual(await intact(s), { p: true, q: true, svg: "cat", marks: 0 });
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("leaves the page untouched with the highlight registry", async () => {
    const s = await open(PAGE);
    await find(s, "open");
    await find(s, "search", "cat");
    assert.deepEqual((await view(s)).matches, ["p:cat", "p:Cat", "p:CAT", "q:cat", "q:cat", "svg-text:cat"]);
    assert.deepEqual(await intact(s), { p: true, q: true, svg: "cat", marks: 0 });
    await find(s, "close");
    assert.deepEqual(await s.page.evaluate(() => [CSS.highlights.has("jorv-find-match"), CSS.highlights.has("jorv-find-active")]), [false, false]);
    await s.close();
  });

  it("takes its highlights away on close though the page defined its own CSS and Highlight since", async () => {
    const s = await open(PAGE);
    await find(s, "open");
    await find(s, "search", "cat");
    await find(s, "next");
    await s.page.evaluate(() => {
      window.pageRegistry = CSS.highlights;
      window.CSS = { supports: () => true };
      window.Highlight = undefined;
    });
    assert.equal((await find(s, "next")).activeIndex, 2);
    await find(s, "close");
    assert.equal(await s.page.evaluate(() => window.pageRegistry.size), 0);
    await s.close();
  });
});

describe("find keys", () => {
  const PAGE = `<!doctype html><p id="p">cat cat cat category</p>
    <script>
      window.seen = [];
      document.addEventListener("keydown", (event) => seen.push(event.key + (event.defaultPrevented ? ":prevented" : "")));
    </script>`;
  const focusedInPanel = (s) => s.page.evaluate(() => document.activeElement?.closest("#jorv-find-panel") !== null);

  it("leaves nothing of an old query in the highlights when a new one is typed over it", async () => {
    const s = await open(`<!doctype html><p id="a">debug one</p><p id="b">help me debug</p><p id="c">debug help help</p>`);
    await s.page.keyboard.press("Control+KeyF");
    await s.page.clock.runFor(20);
    await s.page.keyboard.type("debug");
    await s.page.clock.runFor(200);
    await find(s, "next");
    // What the page drew for "debug", kept to look at afterwards.
    await s.page.evaluate(() => {
      window.drawn = ["jorv-find-match", "jorv-find-active"].map((name) => CSS.highlights.get(name));
    });
    await s.page.keyboard.press("Control+KeyA");
    await s.page.keyboard.type("help");
    await s.page.clock.runFor(200);
    assert.deepEqual(await view(s), { counter: "1/3", status: "", matches: ["b:help", "c:help", "c:help"], active: ["b:help"] });
    // WebKit goes on drawing the ranges of a highlight that leaves the registry still holding them.
    assert.deepEqual(await s.page.evaluate(() => window.drawn.map((highlight) => highlight.size)), [0, 0]);
    await s.close();
  });

  it("opens on Control+F, searches 120 ms after typing, steps with Enter and Control+G, closes on Escape", async () => {
    const s = await open(PAGE);
    await s.page.keyboard.press("Control+KeyF");
    assert.equal(await focusedInPanel(s), false);
    await s.page.clock.runFor(20); // the input takes the focus on the next frame
    assert.equal(await focusedInPanel(s), true);

    await s.page.keyboard.type("cat");
    await s.page.clock.runFor(119);
    assert.equal((await find(s, "getState")).query, "");
    await s.page.clock.runFor(1);
    assert.deepEqual(await find(s, "getState"), {
      enabled: true, isOpen: true, query: "cat", matchCount: 4, activeIndex: 0, truncated: false,
    });

    const steps = [
      ["Enter", 1],
      ["Enter", 2],
      ["Shift+Enter", 1],
      ["Control+KeyG", 2],
      ["Control+Shift+KeyG", 1],
    ];
    for (const [key, index] of steps) {
      await s.page.keyboard.press(key);
      assert.equal((await find(s, "getState")).activeIndex, index, key);
    }
    await s.page.keyboard.press("Escape");
    assert.deepEqual(await find(s, "getState"), {
      enabled: true, isOpen: false, query: "cat", matchCount: 0, activeIndex: -1, truncated: false,
    });
    // The page saw Control go down for Control+F, and nothing typed into the bar.
    assert.deepEqual(await s.page.evaluate(() => window.seen), ["Control"]);

    // After a close the old query counts as searched: Control+G finds nothing to step to.
    await s.page.keyboard.press("Control+KeyG");
    assert.equal((await find(s, "getState")).activeIndex, -1);
    // Reopening searches the input's text again.
    assert.deepEqual(await find(s, "open"), {
      enabled: true, isOpen: true, query: "cat", matchCount: 4, activeIndex: 0, truncated: false,
    });
    assert.deepEqual((await view(s)).active, ["p:cat"]);
    await s.close();
  });

  it("gives the keyboard back to the page on Escape, to what had it before", async () => {
    const s = await open(`${PAGE}<button id="page-button">go</button>`);
    const focused = () => s.page.evaluate(() => document.activeElement?.id || document.activeElement?.localName);
    const cases = [
      ["nothing focused", null, "body"],
      ["a page button focused", "page-button", "page-button"],
    ];
    for (const [name, before, after] of cases) {
      if (before) await s.page.focus(`#${before}`);
      await s.page.keyboard.press("Control+KeyF");
      await s.page.clock.runFor(20);
      assert.equal(await focusedInPanel(s), true, name);
      await s.page.keyboard.type("cat");
      await s.page.keyboard.press("Escape");
      assert.equal(await focusedInPanel(s), false, name);
      assert.equal(await focused(), after, name);
      await s.page.evaluate(() => (window.seen = []));
      await s.page.keyboard.press("KeyX");
      assert.deepEqual(await s.page.evaluate(() => window.seen), ["x"], name);
    }
    await s.close();
  });

  it("steps through earlier results on Enter until the delayed search replaces them", async () => {
    const s = await open(PAGE);
    await find(s, "open");
    await s.page.clock.runFor(20);
    await s.page.keyboard.type("cat");
    await s.page.keyboard.press("Enter"); // nothing searched yet: search at once, then step
    assert.deepEqual([(await find(s, "getState")).matchCount, (await find(s, "getState")).activeIndex], [4, 1]);
    await s.page.clock.runFor(120);
    await s.page.keyboard.type("e");
    await s.page.keyboard.press("Enter");
    assert.deepEqual(await find(s, "getState"), {
      enabled: true, isOpen: true, query: "cat", matchCount: 4, activeIndex: 2, truncated: false,
    });
    await s.page.clock.runFor(120);
    assert.deepEqual(await find(s, "getState"), {
      enabled: true, isOpen: true, query: "cate", matchCount: 1, activeIndex: 0, truncated: false,
    });
    await s.close();
  });

  const shortcutCases = [
    { key: "Control+KeyF", action: "open" },
    { key: "Control+Shift+KeyF", action: "" },
    { key: "Control+Alt+KeyF", action: "" },
    { key: "Control+Meta+KeyF", action: "" },
    { key: "Control+KeyG", action: "next" },
    { key: "Control+Shift+KeyG", action: "previous" },
    { key: "KeyF", action: "" },
    { key: "Control+KeyF", action: "", mac: true },
  ];
  it("knows its shortcuts, and has none on a Mac", async () => {
    // The decision is read from each key's own press, before the bar acts on it.
    const LAST_ACTION = {
      frames: "main",
      source: 'addEventListener("keydown", (event) => (window.lastAction = window.jorvFind.getFindShortcutAction(event)), true);',
    };
    const plain = await open(PAGE, { extraScripts: [LAST_ACTION] });
    const mac = await open(PAGE, {
      extraScripts: [
        { frames: "main", source: 'Object.defineProperty(Navigator.prototype, "userAgent", { get: () => "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" });' },
        LAST_ACTION,
      ],
    });
    for (const { key, action, mac: onMac } of shortcutCases) {
      const s = onMac ? mac : plain;
      await s.page.evaluate(() => (window.seen = []));
      await s.page.keyboard.press(key);
      const pressed = await s.page.evaluate(() => window.seen.filter((entry) => !/^(Control|Shift|Alt|Meta)/.test(entry)));
      assert.deepEqual(
        { action: await s.page.evaluate(() => window.lastAction), reachedPage: pressed.length === 1 },
        { action, reachedPage: action === "" },
        `${key}${onMac ? " on a Mac" : ""}`,
      );
      await find(s, "close");
    }
    await plain.close();
    await mac.close();
  });
});

// Everything the page could learn typing from.
const PANEL_EVENT_TYPES = [
  "keydown", "keypress", "keyup", "beforeinput", "input", "textInput", "compositionstart", "compositionupdate",
  "compositionend", "copy", "cut", "paste", "select", "selectionchange", "change", "search", "focus", "blur",
  "focusin", "focusout",
];

// What fired, seen from a listener that comes before every script: [type, aimed at the panel].
const WITNESS = {
  frames: "main",
  source: `window.fired = [];
    for (const type of ${JSON.stringify(PANEL_EVENT_TYPES)}) {
      addEventListener(type, (event) => {
        const panel = document.getElementById("jorv-find-panel");
        const target = event.target === document ? document.activeElement : event.target;
        fired.push([type, Boolean(panel && target instanceof Node && panel.contains(target))]);
      }, true);
    }`,
};

// A page that listens everywhere it can (window, document, body, in both phases, the on-attributes,
// and, once it is there, the panel's own input), counts and cancels every letter as a command, and
// has a cell that holds the focus.
const LISTENING_PAGE = `<!doctype html><div id="cell" tabindex="0">cat cat</div><p id="p">cat</p><textarea id="notes"></textarea>
  <script>
    window.seen = [];
    const types = ${JSON.stringify(PANEL_EVENT_TYPES)};
    const note = (where) => (event) => {
      if (event.target.closest && event.target.closest("#notes")) return;
      seen.push(event.type + "@" + where + (event.key ? ":" + event.key : ""));
      if (event.type === "keydown" && event.key.length === 1 && !event.ctrlKey) event.preventDefault();
    };
    const places = { window, document, body: document.body };
    for (const type of types) {
      for (const [name, target] of Object.entries(places)) {
        target.addEventListener(type, note(name + " capture"), true);
        target.addEventListener(type, note(name), false);
        if ("on" + type in target) target["on" + type] = note(name + " on" + type);
      }
    }
    window.hookPanel = () => {
      const input = document.querySelector("#jorv-find-panel input");
      for (const type of types) input.addEventListener(type, note("input"));
    };
  </script>`;

describe("find keeps its keys", () => {
  const firedTypes = (s) => s.page.evaluate(() => [...new Set(window.fired.map(([type]) => type))]);
  const reset = (s) => s.page.evaluate(() => { window.fired = []; window.seen = []; });
  const barState = (s) =>
    s.page.evaluate(() => {
      const input = document.querySelector("#jorv-find-panel input");
      return {
        value: input.value,
        selected: input.value.slice(input.selectionStart, input.selectionEnd),
        focused: document.activeElement === input,
        counter: document.querySelector("[data-jorv-find-counter]").textContent,
      };
    });

  // Each row: the keys the user presses in the bar (or what else they do there), the events that
  // must have fired, and what the bar then holds.
  const cases = [
    {
      name: "typing letters",
      keys: ["KeyC", "KeyA", "KeyT"],
      fired: ["keydown", "keypress", "beforeinput", "input", "textInput", "keyup"],
      bar: { value: "cat", selected: "", counter: "1/3" },
    },
    {
      name: "Backspace, Delete, arrows, Home and End",
      keys: ["ArrowLeft", "Backspace", "KeyA", "Home", "Delete", "KeyC", "ArrowRight", "End"],
      fired: ["keydown", "beforeinput", "input", "keyup", "selectionchange"],
      bar: { value: "cat", selected: "", counter: "1/3" },
    },
    {
      name: "Enter and Shift+Enter",
      keys: ["Enter", "Enter", "Shift+Enter"],
      fired: ["keydown", "keyup"],
      bar: { value: "cat", selected: "", counter: "2/3" },
    },
    {
      name: "Control+A, C, X and V",
      keys: ["Control+KeyA", "Control+KeyC", "Control+KeyX", "Control+KeyV", "Control+KeyV"],
      fired: ["keydown", "keyup", "copy", "cut", "paste", "beforeinput", "input", "selectionchange"],
      bar: { value: "catcat", selected: "", counter: "0/0" },
    },
    {
      name: "composing with an input method",
      act: async (s) => {
        await s.page.keyboard.press("Control+KeyA");
        const cdp = await s.context.newCDPSession(s.page);
        await cdp.send("Input.imeSetComposition", { text: "ca", selectionStart: 2, selectionEnd: 2 });
        await cdp.send("Input.imeSetComposition", { text: "cat", selectionStart: 3, selectionEnd: 3 });
        await cdp.send("Input.insertText", { text: "cat" });
        await cdp.detach();
      },
      fired: ["compositionstart", "compositionupdate", "compositionend", "beforeinput", "input"],
      bar: { value: "cat", selected: "", counter: "1/3" },
    },
    {
      name: "Control+G and Control+F in the bar",
      keys: ["Control+KeyG", "Control+KeyF"],
      fired: ["keydown", "keyup"],
      bar: { value: "cat", selected: "cat", counter: "1/3" },
    },
  ];

  it("shows the page none of what is typed into the bar, and the bar does its part", async () => {
    const s = await open(LISTENING_PAGE, { earlyScripts: [WITNESS] });
    await s.page.focus("#cell");
    await s.page.keyboard.press("Control+KeyF");
    await s.page.clock.runFor(20);
    await s.page.evaluate(() => window.hookPanel());
    for (const { name, keys = [], act, fired, bar } of cases) {
      await reset(s);
      for (const key of keys) await s.page.keyboard.press(key);
      await act?.(s);
      await s.page.clock.runFor(200);
      const types = await firedTypes(s);
      assert.deepEqual(fired.filter((type) => !types.includes(type)), [], `${name}: not fired (${types})`);
      assert.deepEqual(await s.page.evaluate(() => window.seen), [], name);
      assert.deepEqual(await barState(s), { ...bar, focused: true }, name);
    }
    // Escape's release comes after the bar has given the focus back to the cell, and is still the
    // bar's; the cell sees the focus come back.
    await reset(s);
    await s.page.keyboard.press("Escape");
    assert.deepEqual(await s.page.evaluate(() => window.seen.filter((entry) => !entry.startsWith("focus"))), [], "Escape");
    assert.equal(await s.page.evaluate(() => document.activeElement.id), "cell");
    // From there on the keys are the page's again.
    await s.page.keyboard.press("KeyX");
    const everywhere = ["window capture", "document capture", "body capture", "body", "body on", "document", "document on", "window", "window on"];
    assert.deepEqual(
      await s.page.evaluate(() => window.seen.filter((entry) => entry.startsWith("key"))),
      ["keydown", "keyup"].flatMap((type) => everywhere.map((where) => `${type}@${where.endsWith(" on") ? where + type : where}:x`)),
    );
    await s.close();
  });

  it("leaves the page its keys while the bar is open but the user works in the page", async () => {
    const s = await open(LISTENING_PAGE);
    await s.page.keyboard.press("Control+KeyF");
    await s.page.clock.runFor(20);
    await s.page.keyboard.type("cat");
    await s.page.clock.runFor(200);
    await s.page.click("#notes");
    await s.page.keyboard.type("dog");
    await s.page.clock.runFor(200);
    await s.page.click("#cell");
    await s.page.keyboard.press("KeyX");
    assert.deepEqual(
      await s.page.evaluate(() => [document.getElementById("notes").value, document.activeElement.id, window.jorvFind.getState().isOpen]),
      ["dog", "cell", true],
    );
    assert.ok((await s.page.evaluate(() => window.seen)).includes("keydown@window capture:x"));
    await s.close();
  });

  // Pages that pull the focus back to their own element, each in its own way.
  const thieves = [
    ["on the cell's focusout", 'cell.addEventListener("focusout", () => cell.focus());'],
    ["on the cell's blur", 'cell.addEventListener("blur", () => cell.focus());'],
    ["on any other element's focusin", 'document.addEventListener("focusin", (event) => event.target !== cell && cell.focus(), true);'],
    ["on every keydown", 'addEventListener("keydown", () => cell.focus(), true);'],
    ["a moment after the cell's focusout", 'cell.addEventListener("focusout", () => setTimeout(() => cell.focus(), 0));'],
    ["from a timer", "setInterval(() => cell.focus(), 50);"],
    ["by taking it from whatever has it", "setInterval(() => document.activeElement.blur(), 50);"],
  ];
  it("keeps the focus on the bar's field however the page pulls it back", async () => {
    for (const [name, thief] of thieves) {
      const s = await open(`${LISTENING_PAGE}<script>const cell = document.getElementById("cell"); cell.focus(); ${thief}</script>`);
      await s.page.keyboard.press("Control+KeyF");
      await s.page.clock.runFor(20);
      await s.page.keyboard.type("ca");
      await s.page.clock.runFor(200);
      await s.page.keyboard.type("t");
      await s.page.clock.runFor(200);
      assert.deepEqual(await barState(s), { value: "cat", selected: "", focused: true, counter: "1/3" }, name);
      // Control+F went down and up in the page, before the field had the focus; the rest is the bar's.
      assert.deepEqual(
        await s.page.evaluate(() => window.seen.filter((entry) => /^(key|input|beforeinput|textInput)/.test(entry) && !/:(Control|f)$/.test(entry))),
        [],
        name,
      );
      await s.close();
    }
  });

  it("takes the focus on a click into the bar, on a page that cancels every press of the mouse", async () => {
    // An editor keeps the browser from moving the focus, and moves it to its own element itself.
    const s = await open(`${LISTENING_PAGE}<script>
      window.pressed = [];
      addEventListener("mousedown", (event) => {
        pressed.push(event.target.id || event.target.localName);
        event.preventDefault();
        if (event.target.id === "cell") event.target.focus();
      }, true);
    </script>`);
    await s.page.keyboard.press("Control+KeyF");
    await s.page.clock.runFor(20);
    await s.page.keyboard.type("ca");
    await s.page.click("#cell");
    await s.page.click("#jorv-find-panel input");
    await s.page.keyboard.type("t");
    await s.page.clock.runFor(200);
    assert.deepEqual(await barState(s), { value: "cat", selected: "", focused: true, counter: "1/3" });
    assert.deepEqual(await s.page.evaluate(() => window.pressed), ["cell"]);
    // The bar's buttons still answer a click.
    await s.page.click("#jorv-find-panel button");
    assert.notEqual((await barState(s)).counter, "1/3");
    await s.close();
  });
});

describe("find leaves the program its shortcuts", () => {
  const openBar = async (options) => {
    const s = await open(LISTENING_PAGE, options);
    await s.page.keyboard.press("Control+KeyF");
    await s.page.clock.runFor(20);
    await s.page.keyboard.type("cat");
    await s.page.clock.runFor(200);
    await s.page.evaluate(() => { window.seen = []; });
    return s;
  };
  // The keys the page saw, leaving out the focus coming back to it when Escape closes the bar.
  const pageKeys = (s) => s.page.evaluate(() => window.seen.filter((entry) => !entry.startsWith("focus")));
  const FULLSCREEN = [["plugin:window|is_fullscreen", {}], ["plugin:window|set_fullscreen", { value: true }]];

  // Each row: what the user does in the bar (key downs + and ups -), and what the program is asked.
  const cases = [
    { name: "Control+= zooms in", keys: ["Control+Equal"], sent: [["set_zoom", { percent: 110 }]] },
    { name: "Control+Shift+= zooms in", keys: ["Control+Shift+Equal"], sent: [["set_zoom", { percent: 110 }]] },
    { name: "Control+- zooms out", keys: ["Control+Minus"], sent: [["set_zoom", { percent: 90 }]] },
    { name: "Control+0 resets the zoom", keys: ["Control+Digit0"], sent: [["set_zoom", { percent: 100 }]] },
    { name: "Control+R reloads", keys: ["Control+KeyR"], sent: [["webview_navigate", { action: "reload" }]] },
    { name: "Control+[ goes back", keys: ["Control+BracketLeft"], sent: [["webview_navigate", { action: "back" }]] },
    { name: "Control released before R still reloads", steps: ["+Control", "+KeyR", "-Control", "-KeyR"], sent: [["webview_navigate", { action: "reload" }]] },
    { name: "a key pressed after Control went up does nothing", steps: ["+Control", "-Control", "+Equal", "-Equal"], sent: [] },
    { name: "F11 flips fullscreen", keys: ["F11"], sent: FULLSCREEN },
    { name: "the bar's own keys ask nothing", keys: ["Enter", "Shift+Enter", "Control+KeyG", "Control+KeyA", "Control+KeyC", "KeyS"], sent: [] },
    { name: "Escape closes the bar and asks nothing", keys: ["Escape"], sent: [], closed: true },
  ];
  for (const { name, keys = [], steps = [], sent, closed = false } of cases) {
    it(`acts on a key typed in the bar as anywhere, unseen by the page: ${name}`, async () => {
      const s = await openBar();
      for (const key of keys) await s.page.keyboard.press(key);
      for (const step of steps) await (step[0] === "+" ? s.page.keyboard.down(step.slice(1)) : s.page.keyboard.up(step.slice(1)));
      if (sent === FULLSCREEN) await until(s, (calls) => calls.length === 2, "fullscreen set");
      await settle(s);
      assert.deepEqual(commands(s), sent);
      assert.deepEqual(await pageKeys(s), []);
      assert.equal((await find(s, "getState")).isOpen, !closed);
      assert.deepEqual(s.errors, []);
      await s.close();
    });
  }

  // Without the shortcuts, or without the page setup that installs them, the bar is as before.
  const without = [
    ["disabled_web_shortcuts", { config: { enable_find: true, disabled_web_shortcuts: true } }],
    ["no page setup", { scripts: ["style-injector", "find-in-page"] }],
  ];
  for (const [name, options] of without) {
    it(`acts on none of them with ${name}, and the bar still finds`, async () => {
      const s = await openBar(options);
      for (const key of ["Control+Equal", "Control+KeyR", "F11", "Enter"]) await s.page.keyboard.press(key);
      await settle(s);
      assert.deepEqual(commands(s), []);
      assert.deepEqual(await pageKeys(s), []);
      assert.deepEqual((await find(s, "getState")).activeIndex, 1);
      assert.deepEqual(s.errors, []);
      await s.close();
    });
  }
});

describe("find while the page changes", () => {
  it("searches again 120 ms after a change of the page's text, and ignores its own counter", async () => {
    const s = await open('<!doctype html><p id="p">cat cat</p>');
    await find(s, "open");
    await find(s, "search", "cat");
    await find(s, "next");
    await s.page.clock.runFor(500);
    assert.equal((await find(s, "getState")).activeIndex, 1, "the counter's own update started a search");

    await s.page.evaluate(() => document.body.append(document.createTextNode(" cat")));
    await s.page.clock.runFor(119);
    assert.deepEqual([(await find(s, "getState")).matchCount, (await find(s, "getState")).activeIndex], [2, 1]);
    await s.page.clock.runFor(1);
    assert.deepEqual([(await find(s, "getState")).matchCount, (await find(s, "getState")).activeIndex], [3, 0]);

    await find(s, "close");
    await s.page.evaluate(() => document.body.append(document.createTextNode(" cat")));
    await s.page.clock.runFor(500);
    assert.equal((await find(s, "getState")).matchCount, 0);
    await s.close();
  });
});

describe("find states", () => {
  it("highlights on search while never opened, and reports it closed", async () => {
    const s = await open('<!doctype html><p id="p">cat cat</p>');
    assert.deepEqual(await find(s, "search", "cat"), {
      enabled: true, isOpen: false, query: "cat", matchCount: 2, activeIndex: 0, truncated: false,
    });
    assert.deepEqual(await view(s), { counter: null, status: null, matches: ["p:cat", "p:cat"], active: ["p:cat"] });
    await s.close();
  });

  it("offers only the state when enable_find is not exactly true", async () => {
    const s = await h.open(
      h.site.page('<!doctype html><p>cat</p><script>window.seen = []; document.addEventListener("keydown", (e) => seen.push(e.key + e.defaultPrevented));</script>'),
      { config: { enable_find: 1 }, scripts: ["style-injector", "find-in-page"] },
    );
    const disabled = { enabled: false, isOpen: false, query: "", matchCount: 0, activeIndex: -1, truncated: false };
    for (const action of ["open", "next", "previous", "close", "getState"]) assert.deepEqual(await find(s, action), disabled, action);
    assert.deepEqual(await find(s, "search", "cat"), disabled);
    await s.page.keyboard.press("Control+KeyF");
    assert.deepEqual(
      await s.page.evaluate(() => [window.__JORV_FIND_SCRIPT__, window.seen, document.getElementById("jorv-find-panel")]),
      [true, ["Controlfalse", "ffalse"], null],
    );
    await s.close();
  });

  it("changes nothing when it runs a second time in the same document", async () => {
    const s = await open('<!doctype html><p id="p">cat cat cat</p>', {
      extraScripts: [
        { frames: "main", source: "window.firstFind = window.jorvFind;" },
        { frames: "main", source: scriptText("find-in-page") },
      ],
    });
    assert.equal(await s.page.evaluate(() => window.jorvFind === window.firstFind), true);
    await find(s, "open");
    await find(s, "search", "cat");
    await s.page.keyboard.press("Control+KeyG");
    assert.equal((await find(s, "getState")).activeIndex, 1);
    assert.equal(await s.page.evaluate(() => document.querySelectorAll("#jorv-find-panel, #jorv-find-style").length), 2);
    await s.close();
  });
});
