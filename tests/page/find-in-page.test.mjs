import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, scriptText } from "./harness.mjs";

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
    // Typed text reaches the page as usual; the bar's own keys do not.
    assert.deepEqual(await s.page.evaluate(() => window.seen), ["Control", "c", "a", "t", "Shift", "Control", "Control", "Shift"]);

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
