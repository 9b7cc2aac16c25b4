import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";
import { MAC, commands, jorvConsoleErrors, platformScript, settle, until } from "./session.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const START = new Date("2030-01-01T00:00:00Z");
const PLAIN = "<!doctype html><title>plain</title><p>page</p>";

describe("page setup", () => {
  it("runs clean before the later pieces exist, and stops at once without the host bridge", async () => {
    const s = await h.open(h.site.page(PLAIN));
    assert.deepEqual([s.errors, jorvConsoleErrors(s)], [[], []]);
    await s.close();

    const bare = await h.open(h.site.page(PLAIN), { hostBridge: false, config: { zoom: 150 } });
    await bare.page.keyboard.press("Control+Equal");
    assert.deepEqual(await bare.page.evaluate(() => localStorage.getItem("htmlZoom")), null);
    assert.deepEqual(bare.errors, []);
    assert.deepEqual(
      jorvConsoleErrors(bare).map((line) => line.text),
      ["[Jorv] Page setup stopped: the host bridge is missing"],
    );
    await bare.close();
  });
});

describe("zoom", () => {
  const stepCases = [
    { name: "195% up twice stops at 200", stored: "195%", keys: ["Control+Equal", "Control+Equal"], sent: [200, 200], after: "200%" },
    { name: "35% down twice stops at 30", stored: "35%", keys: ["Control+Minus", "Control+Minus"], sent: [30, 30], after: "30%" },
    { name: "nothing stored counts as 100", stored: null, keys: ["Control+Equal"], sent: [110], after: "110%" },
    { name: "a stored text that is no number counts as 100", stored: "abc", keys: ["Control+Minus"], sent: [90], after: "90%" },
    { name: "Control+Shift+= reports + and zooms in", stored: "100%", keys: ["Control+Shift+Equal"], sent: [110], after: "110%" },
    { name: "Control+0 resets", stored: "170%", keys: ["Control+Digit0"], sent: [100], after: "100%" },
    { name: "a value above the bound steps down to 200", stored: "250%", keys: ["Control+Equal"], sent: [200], after: "200%" },
    { name: "a refused set_zoom still stores", stored: "100%", keys: ["Control+Equal"], sent: [110], after: "110%", refuse: true },
  ];
  for (const { name, stored, keys, sent, after: storedAfter, refuse } of stepCases) {
    it(`steps the stored zoom on key release: ${name}`, async () => {
      const answer = (cmd) => {
        if (refuse && cmd === "set_zoom") throw "set_zoom refused";
        return null;
      };
      const s = await h.open(h.site.page(PLAIN), { answer });
      await s.page.evaluate((value) => (value === null ? localStorage.removeItem("htmlZoom") : localStorage.setItem("htmlZoom", value)), stored);
      for (const key of keys) await s.page.keyboard.press(key);
      await settle(s);
      assert.deepEqual(commands(s), sent.map((percent) => ["set_zoom", { percent }]));
      assert.equal(await s.page.evaluate(() => localStorage.getItem("htmlZoom")), storedAfter);
      assert.deepEqual(s.errors, []);
      await s.close();
    });
  }

  const loadCases = [
    { name: "configured 100 sends nothing", zoom: 100, stored: null, sent: [], after: null },
    { name: "configured 0 sends nothing", zoom: 0, stored: null, sent: [], after: null },
    { name: "configured 150 is applied and stored", zoom: 150, stored: null, sent: [150], after: "150%" },
    { name: "a stored zoom wins over the configuration", zoom: 150, stored: "120%", sent: [120], after: "120%" },
    { name: "a stored text that is no number is applied as 100", zoom: 100, stored: "abc", sent: [100], after: "100%" },
  ];
  for (const { name, zoom, stored, sent, after: storedAfter } of loadCases) {
    it(`applies the default zoom at load: ${name}`, async () => {
      const s = await h.open(h.site.page(PLAIN), { config: { zoom } });
      if (stored !== null) {
        await s.page.evaluate((value) => localStorage.setItem("htmlZoom", value), stored);
        s.calls.length = 0;
        await s.page.reload();
      }
      await settle(s);
      assert.deepEqual(commands(s), sent.map((percent) => ["set_zoom", { percent }]));
      assert.equal(await s.page.evaluate(() => localStorage.getItem("htmlZoom")), storedAfter);
      await s.close();
    });
  }

  it("writes a storage failure at load to the console and finishes the setup", async () => {
    const s = await h.open(h.site.page('<!doctype html><input id="field" value="abc">'), {
      earlyScripts: [{ frames: "main", source: 'Object.defineProperty(window, "localStorage", { get() { throw new Error("storage denied"); } });' }],
    });
    await s.page.waitForFunction(() => document.readyState === "complete");
    assert.ok(s.consoleLines.some((line) => line.type === "error" && line.text.startsWith("[Jorv] Failed to apply the default zoom:")));
    // The steps after the zoom still ran: a composing key is kept from the page.
    const reached = await s.page.evaluate(() => {
      let seen = false;
      document.addEventListener("keydown", () => (seen = true));
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Process", bubbles: true }));
      return seen;
    });
    assert.equal(reached, false);
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});

describe("navigation keys", () => {
  const keys = [
    { key: "Control+BracketLeft", action: "back" },
    { key: "Control+BracketRight", action: "forward" },
    { key: "Control+KeyR", action: "reload" },
  ];

  it("hands back, forward and reload to webview_navigate on key release, and the page stays", async () => {
    const s = await h.open(h.site.page(PLAIN));
    await s.page.evaluate(() => (window.marker = "kept"));
    for (const { key, action } of keys) {
      const [modifier, code] = key.split("+");
      await s.page.keyboard.down(modifier);
      await s.page.keyboard.down(code);
      await settle(s);
      assert.deepEqual(commands(s), [], `${key} acts on key press`);
      await s.page.keyboard.up(code);
      await s.page.keyboard.up(modifier);
      await settle(s);
      assert.deepEqual(commands(s), [["webview_navigate", { action }]]);
      s.calls.length = 0;
    }
    // Shift turns r into R, which is no shortcut.
    await s.page.keyboard.press("Control+Shift+KeyR");
    await settle(s);
    assert.deepEqual(commands(s), []);
    assert.equal(await s.page.evaluate(() => window.marker), "kept");
    await s.close();
  });

  it("falls back to the page's own history and reload when webview_navigate is refused", async () => {
    const first = h.site.url(h.site.page("<!doctype html><title>first</title>"));
    const second = h.site.url(h.site.page("<!doctype html><title>second</title>"));
    const s = await h.open(first, {
      answer: (cmd) => {
        if (cmd === "webview_navigate") throw "navigation refused";
        return null;
      },
    });
    await s.page.goto(second);
    await Promise.all([s.page.waitForURL(first), s.page.keyboard.press("Control+BracketLeft")]);
    await Promise.all([s.page.waitForURL(second), s.page.keyboard.press("Control+BracketRight")]);
    await s.page.evaluate(() => (window.marker = "before reload"));
    await Promise.all([s.page.waitForEvent("load"), s.page.keyboard.press("Control+KeyR")]);
    assert.equal(await s.page.evaluate(() => window.marker), undefined);
    assert.deepEqual(
      commands(s).map(([, args]) => args.action),
      ["back", "forward", "reload"],
    );
    await s.close();
  });

  it("navigates in the page at once when there is no host bridge", async () => {
    const first = h.site.url(h.site.page("<!doctype html><title>first</title>"));
    const second = h.site.url(h.site.page("<!doctype html><title>second</title>"));
    const s = await h.open(first, { hostBridge: false });
    await s.page.goto(second);
    await Promise.all([s.page.waitForURL(first), s.page.evaluate(() => window.nativeNavigate("back"))]);
    assert.deepEqual(s.calls, []);
    await s.close();
  });

  it("scrolls to the top and the bottom with Control+ArrowUp and Control+ArrowDown", async () => {
    const s = await h.open(h.site.page('<!doctype html><div style="height: 5000px">tall</div>'));
    await s.page.keyboard.press("Control+ArrowDown");
    const bottom = await s.page.evaluate(() => [scrollY, document.documentElement.scrollHeight - innerHeight]);
    assert.equal(bottom[0], bottom[1]);
    await s.page.keyboard.press("Control+ArrowUp");
    assert.equal(await s.page.evaluate(() => scrollY), 0);
    await s.close();
  });
});

describe("shortcut presses", () => {
  // Each sequence is of key downs (+) and ups (-); what counts is the key's press.
  const cases = [
    { name: "Control released before the key still zooms", steps: ["+Control", "+Equal", "-Control", "-Equal"], sent: [["set_zoom", { percent: 110 }]] },
    { name: "Control released before R still reloads", steps: ["+Control", "+KeyR", "-Control", "-KeyR"], sent: [["webview_navigate", { action: "reload" }]] },
    { name: "Control released before Shift and = still zooms in", steps: ["+Control", "+Shift", "+Equal", "-Control", "-Shift", "-Equal"], sent: [["set_zoom", { percent: 110 }]] },
    { name: "a key pressed after Control went up does nothing", steps: ["+Control", "-Control", "+Equal", "-Equal"], sent: [] },
    { name: "Control pressed after the key does nothing", steps: ["+Equal", "+Control", "-Equal", "-Control"], sent: [] },
    { name: "a press the page cancelled is the page's", steps: ["+Control", "+Equal", "-Equal", "-Control"], sent: [], cancel: true },
    { name: "a press the page cancelled stays the page's when Control goes up first", steps: ["+Control", "+KeyR", "-Control", "-KeyR"], sent: [], cancel: true },
  ];
  for (const { name, steps, sent, cancel } of cases) {
    it(name, async () => {
      const s = await h.open(h.site.page(PLAIN));
      if (cancel) await s.page.evaluate(() => addEventListener("keydown", (event) => event.ctrlKey && event.preventDefault()));
      for (const step of steps) {
        const key = step.slice(1);
        await (step[0] === "+" ? s.page.keyboard.down(key) : s.page.keyboard.up(key));
      }
      await settle(s);
      assert.deepEqual(commands(s), sent);
      await s.close();
    });
  }
});

describe("wheel zoom", () => {
  const TALL = '<!doctype html><div id="tall" style="height: 5000px">tall</div>';
  const cases = [
    { name: "a notch up zooms in", control: true, deltas: [-100], sent: [110] },
    { name: "a notch down zooms out", control: true, deltas: [100], sent: [90] },
    { name: "two notches step twice", control: true, deltas: [-100, -100], sent: [110, 120] },
    { name: "a touchpad's small moves add up to one step", control: true, deltas: [-15, -15, -15, -15], sent: [110] },
    { name: "a plain wheel only scrolls", control: false, deltas: [100], sent: [], scrolled: true },
    { name: "a page that cancels it keeps it", control: true, deltas: [-100], sent: [], cancel: true },
  ];
  for (const { name, control, deltas, sent, cancel, scrolled = false } of cases) {
    it(name, async () => {
      const s = await h.open(h.site.page(TALL));
      if (cancel) await s.page.evaluate(() => tall.addEventListener("wheel", (event) => event.preventDefault(), { passive: false }));
      await s.page.mouse.move(200, 200);
      if (control) await s.page.keyboard.down("Control");
      for (const deltaY of deltas) {
        await s.page.mouse.wheel(0, deltaY);
        await s.page.waitForTimeout(20);
      }
      if (control) await s.page.keyboard.up("Control");
      await settle(s);
      assert.deepEqual(commands(s), sent.map((percent) => ["set_zoom", { percent }]));
      if (sent.length) assert.equal(await s.page.evaluate(() => localStorage.getItem("htmlZoom")), `${sent.at(-1)}%`);
      assert.equal(await s.page.evaluate(() => scrollY > 0), scrolled);
      await s.close();
    });
  }
});

describe("disabled_web_shortcuts", () => {
  const PAGE = '<!doctype html><p>page text</p><input id="field" value="field text">';
  for (const disabled of [false, true]) {
    it(`${disabled ? "switches off" : "keeps"} navigation, zoom and F11 and always keeps the clipboard keys (${disabled})`, async () => {
      const s = await h.open(h.site.page(PAGE), { config: { disabled_web_shortcuts: disabled } });
      for (const key of ["Control+Equal", "Control+BracketLeft", "Control+KeyR", "F11"]) await s.page.keyboard.press(key);
      if (!disabled) await until(s, (calls) => calls.some(([cmd]) => cmd === "plugin:window|set_fullscreen"), "fullscreen set");
      await settle(s);
      assert.deepEqual(
        commands(s).map(([cmd]) => cmd),
        disabled
          ? []
          : ["set_zoom", "webview_navigate", "webview_navigate", "plugin:window|is_fullscreen", "plugin:window|set_fullscreen"],
      );

      await s.page.focus("#field");
      await s.page.keyboard.press("Control+KeyA");
      assert.deepEqual(
        await s.page.evaluate(() => [field.selectionStart, field.selectionEnd, getSelection().toString().includes("page text")]),
        [0, "field text".length, false],
      );
      await s.close();
    });
  }
});

describe("F11", () => {
  const PAGE = `<!doctype html><button id="video-button">play</button><div id="video">video</div>
    <script>
      window.seen = [];
      document.addEventListener("keydown", (event) => seen.push(event.key));
      document.getElementById("video-button").onclick = () => document.getElementById("video").requestFullscreen();
    </script>`;
  const toggles = (s) => commands(s).filter(([cmd]) => cmd.startsWith("plugin:window|"));

  for (const fullscreen of [false, true]) {
    it(`flips the window's fullscreen state (was ${fullscreen}) and keeps the key from the page`, async () => {
      const s = await h.open(h.site.page(PAGE), {
        answer: (cmd) => (cmd === "plugin:window|is_fullscreen" ? fullscreen : null),
      });
      await s.page.keyboard.press("F11");
      await until(s, (calls) => calls.length === 2, "fullscreen set");
      assert.deepEqual(toggles(s), [
        ["plugin:window|is_fullscreen", {}],
        ["plugin:window|set_fullscreen", { value: !fullscreen }],
      ]);
      assert.deepEqual(await s.page.evaluate(() => window.seen), []);
      await s.close();
    });
  }

  it("toggles once while held, and ignores a synthetic F11", async () => {
    const s = await h.open(h.site.page(PAGE));
    await s.page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F11", bubbles: true })));
    await s.page.keyboard.down("F11");
    await s.page.keyboard.down("F11");
    await s.page.keyboard.down("F11");
    await s.page.keyboard.up("F11");
    await until(s, (calls) => calls.some(([cmd]) => cmd === "plugin:window|set_fullscreen"), "fullscreen set");
    await settle(s);
    assert.deepEqual(toggles(s).map(([cmd]) => cmd), ["plugin:window|is_fullscreen", "plugin:window|set_fullscreen"]);
    // The synthetic press reached the page untouched; the held ones (repeats) are the page's own.
    assert.deepEqual(await s.page.evaluate(() => window.seen), ["F11", "F11", "F11"]);
    await s.close();
  });

  it("only leaves a page element's fullscreen", async () => {
    const s = await h.open(h.site.page(PAGE));
    await s.page.click("#video-button");
    await s.page.waitForFunction(() => document.fullscreenElement?.id === "video");
    await s.page.keyboard.press("F11");
    await s.page.waitForFunction(() => document.fullscreenElement === null);
    await settle(s);
    assert.deepEqual(toggles(s).map(([cmd]) => cmd), ["plugin:window|is_fullscreen"]);
    await s.close();
  });

  it("writes a failed fullscreen query to the console as a warning", async () => {
    const s = await h.open(h.site.page(PAGE), {
      answer: (cmd) => {
        if (cmd === "plugin:window|is_fullscreen") throw "window gone";
        return null;
      },
    });
    await s.page.keyboard.press("F11");
    const line = await s.waitForConsole("[Jorv] Failed to toggle native fullscreen:");
    assert.deepEqual([line.type, line.text], ["warning", "[Jorv] Failed to toggle native fullscreen: window gone"]);
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});

describe("clipboard keys", () => {
  const PAGE = `<!doctype html>
    <p id="text">page text</p>
    <input id="field" value="field text">
    <textarea id="area">area text</textarea>
    <div id="editable" contenteditable="true">editable text</div>
    <script>
      window.events = [];
      addEventListener("keydown", (event) => { if (event.ctrlKey && event.key.length === 1) events.push(event.key + (event.defaultPrevented ? ":prevented" : "")); });
      document.addEventListener("copy", () => events.push("copy"));
      document.addEventListener("cut", () => events.push("cut"));
    </script>`;
  const cases = [
    // Left alone, the browser's own copy and cut follow the page's listeners.
    { name: "Control+C with nothing selected outside a field is left alone", key: "Control+KeyC", events: ["c", "copy"] },
    { name: "Control+C copies selected page text", select: "text", key: "Control+KeyC", events: ["copy", "c:prevented"] },
    { name: "Control+C copies in a field", focus: "#field", key: "Control+KeyC", events: ["copy", "c:prevented"] },
    { name: "Control+Shift+C is not a clipboard key", select: "text", key: "Control+Shift+KeyC", events: ["C"] },
    { name: "Control+X cuts in a text area", focus: "#area", key: "Control+KeyX", events: ["cut", "x:prevented"], area: "" },
    { name: "Control+X outside a field is left alone", select: "text", key: "Control+KeyX", events: ["x", "cut"] },
    { name: "Control+A selects a field's text only", focus: "#field", key: "Control+KeyA", events: ["a:prevented"], selection: { field: [0, 10], text: null, pageText: false } },
    { name: "Control+A selects an editable region's text only", focus: "#editable", key: "Control+KeyA", events: ["a:prevented"], selection: { field: null, text: "editable text", pageText: false } },
    { name: "Control+A outside a field is left to the page", key: "Control+KeyA", events: ["a"] },
  ];
  for (const { name, focus, select, key, events, area, selection } of cases) {
    it(name, async () => {
      const s = await h.open(h.site.page(PAGE));
      if (focus) await s.page.focus(focus);
      if (focus === "#area") await s.page.evaluate(() => document.getElementById("area").select());
      if (select) await s.page.evaluate((id) => getSelection().selectAllChildren(document.getElementById(id)), select);
      await s.page.keyboard.press(key);
      assert.deepEqual(await s.page.evaluate(() => window.events), events);
      if (area !== undefined) assert.equal(await s.page.evaluate(() => document.getElementById("area").value), area);
      if (selection) {
        assert.deepEqual(
          await s.page.evaluate(() => {
            const focused = document.activeElement;
            const selected = getSelection();
            return {
              field: focused.localName === "input" ? [focused.selectionStart, focused.selectionEnd] : null,
              text: focused.isContentEditable ? selected.toString() : null,
              pageText: selected.containsNode(document.getElementById("text"), true),
            };
          }),
          selection,
        );
      }
      await s.close();
    });
  }
});

describe("paste fallback", () => {
  // The page cancels the native paste of the first press (of every press with `cancelAll`), so only
  // the fallback can bring the clipboard's text; readText counts its reads and answers "CLIP".
  const PAGE = `<!doctype html>
    <input id="field" value="abcd">
    <input id="other" value="">
    <input id="locked" value="abcd" readonly>
    <input id="box" type="checkbox">
    <input id="mail" type="email" value="">
    <textarea id="area">abcd</textarea>
    <div id="editable" contenteditable="true">abcd</div>
    <script>
      window.cancel = "first";
      window.pasteEvents = 0;
      window.inputEvents = 0;
      document.addEventListener("paste", () => pasteEvents++);
      document.addEventListener("input", () => inputEvents++);
      document.addEventListener("keydown", (event) => {
        if (!event.ctrlKey || event.key !== "v") return;
        if (cancel === "all" || (cancel === "first" && !event.repeat) || (cancel === "repeats" && event.repeat)) event.preventDefault();
      });
    </script>`;
  const CLIPBOARD = {
    frames: "main",
    source: `window.clipboardReads = 0;
      Object.defineProperty(navigator.clipboard, "readText", { value: async () => (window.clipboardReads++, "CLIP") });`,
  };
  const NO_INSERT_COMMAND = {
    frames: "main",
    source: `const realExec = document.execCommand.bind(document);
      document.execCommand = (command, ...rest) => command === "insertText" ? false : realExec(command, ...rest);`,
  };

  const open = async (extra = []) => {
    const s = await h.open(h.site.page(PAGE), { clock: { time: START }, extraScripts: [CLIPBOARD, ...extra] });
    await s.page.clock.pauseAt(new Date(START.getTime() + 60_000));
    return s;
  };
  const caretAt = (s, id, offset) =>
    s.page.evaluate(
      ([target, at]) => {
        const element = document.getElementById(target);
        element.focus();
        if (element.isContentEditable) getSelection().collapse(element.firstChild, at);
        else if (element.selectionStart !== null) element.setSelectionRange(at, at);
      },
      [id, offset],
    );
  const valueOf = (s, id) =>
    s.page.evaluate((target) => {
      const element = document.getElementById(target);
      return element.isContentEditable ? element.textContent : element.value;
    }, id);
  // Lets the pending clipboard read and insert finish.
  const flush = (s) => s.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

  const cases = [
    { name: "a release within 5 s inserts at the caret", target: "field", wait: 5000, value: "abCLIPcd", reads: 1 },
    { name: "a release after more than 5 s inserts nothing", target: "field", wait: 5001, value: "abcd", reads: 0 },
    { name: "a text area takes the paste", target: "area", wait: 0, value: "abCLIPcd", reads: 1 },
    { name: "an editable region takes the paste", target: "editable", wait: 0, value: "abCLIPcd", reads: 1 },
    { name: "a move of the focus disarms it", target: "field", wait: 0, moveFocus: true, value: "abcd", reads: 0 },
    { name: "a field made read-only meanwhile takes nothing", target: "field", wait: 0, lock: true, value: "abcd", reads: 0 },
    { name: "a read-only field arms nothing", target: "locked", wait: 0, value: "abcd", reads: 0, armed: false },
    { name: "a checkbox arms nothing", target: "box", wait: 0, value: "on", reads: 0, armed: false },
    // The native paste brings whatever the browser's clipboard holds; the fallback adds nothing.
    { name: "a native paste disarms it", target: "field", wait: 0, cancel: "none", value: null, reads: 0, pastes: 1 },
  ];
  for (const { name, target, wait, value, reads, moveFocus, lock, armed = true, cancel, pastes = 0 } of cases) {
    it(name, async () => {
      const s = await open();
      if (cancel) await s.page.evaluate((mode) => (window.cancel = mode), cancel);
      await caretAt(s, target, 2);
      await s.page.keyboard.down("Control");
      await s.page.keyboard.down("v");
      assert.equal(await s.page.evaluate(() => window.clipboardPasteFallbackTarget?.id ?? null), armed && !cancel ? target : null);
      await s.page.clock.runFor(wait);
      if (moveFocus) await s.page.focus("#other");
      if (lock) await s.page.evaluate((id) => (document.getElementById(id).readOnly = true), target);
      await s.page.keyboard.up("v");
      await s.page.keyboard.up("Control");
      await flush(s);
      assert.deepEqual(
        await s.page.evaluate(() => [window.clipboardReads, window.pasteEvents]),
        [reads, pastes],
      );
      if (value === null) assert.ok(!(await valueOf(s, target)).includes("CLIP"));
      else assert.equal(await valueOf(s, target), value);
      assert.equal(await s.page.evaluate(() => window.clipboardPasteFallbackTarget), null);
      await s.close();
    });
  }

  it("is renewed by a held key, but not re-armed once a native paste came", async () => {
    const held = await open();
    await held.page.evaluate(() => (window.cancel = "all"));
    await caretAt(held, "field", 4);
    await held.page.keyboard.down("Control");
    await held.page.keyboard.down("v");
    await held.page.clock.runFor(4000);
    await held.page.keyboard.down("v"); // a repeat: renews the time
    await held.page.clock.runFor(4000);
    await held.page.keyboard.up("v");
    await held.page.keyboard.up("Control");
    await flush(held);
    assert.equal(await valueOf(held, "field"), "abcdCLIP");
    await held.close();

    // The first press pastes natively; the repeat's own paste is cancelled by the page.
    const pasted = await open();
    await pasted.page.evaluate(() => (window.cancel = "repeats"));
    await caretAt(pasted, "field", 4);
    await pasted.page.keyboard.down("Control");
    await pasted.page.keyboard.down("v");
    await pasted.page.keyboard.down("v");
    await pasted.page.keyboard.up("v");
    await pasted.page.keyboard.up("Control");
    await flush(pasted);
    assert.deepEqual(await pasted.page.evaluate(() => [window.clipboardReads, window.pasteEvents]), [0, 1]);
    await pasted.close();
  });

  it("replaces the selection itself and reports an input when the insert command fails", async () => {
    const s = await open([NO_INSERT_COMMAND]);
    await s.page.evaluate(() => {
      const field = document.getElementById("field");
      field.focus();
      field.setSelectionRange(1, 3);
    });
    await s.page.keyboard.press("Control+KeyV");
    await flush(s);
    assert.deepEqual(
      await s.page.evaluate(() => {
        const field = document.getElementById("field");
        return [field.value, field.selectionStart, field.selectionEnd, window.inputEvents];
      }),
      ["aCLIPd", 5, 5, 1],
    );
    // An email field has no text selection to replace: it takes nothing, and nothing is thrown.
    await caretAt(s, "mail", 0);
    await s.page.keyboard.press("Control+KeyV");
    await flush(s);
    assert.deepEqual([await valueOf(s, "mail"), s.errors], ["", []]);
    await s.close();
  });
});

describe("composing keys", () => {
  it("keeps key presses of an input method from the page's listeners, but not their release", async () => {
    const s = await h.open(
      h.site.page(`<!doctype html><input id="field">
        <script>
          window.seen = [];
          const field = document.getElementById("field");
          field.addEventListener("keydown", (event) => seen.push("target " + event.type + " " + event.key));
          field.addEventListener("keyup", (event) => seen.push("target " + event.type + " " + event.key));
          document.addEventListener("keydown", (event) => seen.push("document " + event.type + " " + event.key));
        </script>`),
    );
    await s.page.evaluate(() => {
      const field = document.getElementById("field");
      for (const [type, key] of [["keydown", "Process"], ["keyup", "Process"], ["keydown", "a"]]) {
        field.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true }));
      }
    });
    assert.deepEqual(await s.page.evaluate(() => window.seen), ["target keyup Process", "target keydown a", "document keydown a"]);
    await s.close();
  });
});

describe("drag strip", () => {
  const strip = (s) =>
    s.page.evaluate(() => {
      const element = document.getElementById("jorv-top-dom");
      return element ? { last: document.body.lastElementChild === element, markup: element.outerHTML } : null;
    });
  const cases = [
    { name: "decorations hidden", config: { hide_window_decorations: true }, made: true },
    { name: "decorations shown", config: {}, made: false },
    { name: "title bar hidden off a Mac", config: { hide_title_bar: true }, made: false },
    { name: "a truthy value that is not true", config: { hide_window_decorations: 1 }, made: false },
    { name: "title bar hidden on a Mac", config: { hide_title_bar: true }, extra: [MAC], made: true },
    { name: "decorations hidden on a Mac", config: { hide_window_decorations: true }, extra: [MAC], made: false },
  ];
  for (const { name, config, extra = [], made } of cases) {
    it(`${made ? "appears" : "stays away"}: ${name}`, async () => {
      const s = await h.open(h.site.page(PLAIN), { config, extraScripts: extra });
      assert.deepEqual(await strip(s), made ? { last: true, markup: '<div id="jorv-top-dom"></div>' } : null);
      assert.equal(await s.page.evaluate(() => window.hasImmersiveHeader()), made);
      await s.close();
    });
  }

  // The strip has no look of its own; the test gives it the size the site styles would.
  const SIZED = '<!doctype html><style>#jorv-top-dom { position: fixed; top: 0; left: 0; right: 0; height: 20px; }</style><p>page</p>';

  it("moves the window on a primary press, toggles fullscreen on a double click, ignores two buttons", async () => {
    const s = await h.open(h.site.page(SIZED), { config: { hide_window_decorations: true } });
    await s.page.mouse.move(200, 10);
    await s.page.mouse.down();
    await s.page.mouse.up();
    await settle(s);
    assert.deepEqual(commands(s), [["plugin:window|start_dragging", {}]]);

    s.calls.length = 0;
    await s.page.mouse.down();
    await s.page.mouse.down({ button: "right" });
    await s.page.mouse.up({ button: "right" });
    await s.page.mouse.up();
    await settle(s);
    assert.deepEqual(commands(s), [["plugin:window|start_dragging", {}]], "the second button starts nothing");

    s.calls.length = 0;
    await s.page.mouse.dblclick(200, 10);
    await until(s, (calls) => calls.some(([cmd]) => cmd === "plugin:window|set_fullscreen"), "fullscreen set");
    assert.deepEqual(commands(s), [
      ["plugin:window|start_dragging", {}],
      ["plugin:window|is_fullscreen", {}],
      ["plugin:window|set_fullscreen", { value: true }],
    ]);
    await s.close();
  });

  it("moves the window on touch, and serves a page's own element when none is made", async () => {
    const s = await h.open(h.site.page('<!doctype html><header id="jorv-top-dom">bar</header>'));
    await s.page.evaluate(() => document.getElementById("jorv-top-dom").dispatchEvent(new Event("touchstart")));
    await settle(s);
    assert.deepEqual(commands(s), [["plugin:window|start_dragging", {}]]);
    assert.equal(await s.page.evaluate(() => document.querySelectorAll("#jorv-top-dom").length), 1);
    await s.close();
  });

  it("writes a refused drag start to the console instead of throwing into the page", async () => {
    const s = await h.open(h.site.page(SIZED), {
      config: { hide_window_decorations: true },
      answer: (cmd) => {
        if (cmd === "plugin:window|start_dragging") throw "no pointer grab";
        return null;
      },
    });
    await s.page.mouse.click(200, 10);
    await s.waitForConsole("[Jorv] Failed to start dragging the window: no pointer grab");
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});

describe("platform test", () => {
  const cases = [
    { name: "client hints win", nav: { uaData: { platform: "Windows" }, platform: "MacIntel" }, platform: "Windows", nonMac: true },
    { name: "empty client hints fall back to navigator.platform", nav: { uaData: { platform: "" }, platform: "MacIntel" }, platform: "MacIntel", nonMac: false },
    { name: "no client hints", nav: { uaData: null, platform: "Linux x86_64" }, platform: "Linux x86_64", nonMac: true },
    {
      name: "the user agent is the last resort",
      nav: { uaData: null, platform: "", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" },
      platform: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
      nonMac: true,
    },
    { name: "neither Mac nor a non-Mac desktop", nav: { uaData: null, platform: "FreeBSD amd64" }, platform: "FreeBSD amd64", nonMac: false },
  ];
  for (const { name, nav, platform, nonMac } of cases) {
    it(`${name}: ${platform}`, async () => {
      const s = await h.open(h.site.page(PLAIN), { extraScripts: [platformScript(nav)] });
      assert.deepEqual(await s.page.evaluate(() => [window.getDesktopPlatform(), window.isNonMacDesktop()]), [platform, nonMac]);
      await s.close();
    });
  }

  it("on a Mac takes no Control shortcuts, and scrolls with Command and the arrows", async () => {
    const s = await h.open(h.site.page('<!doctype html><div style="height: 5000px">tall</div>'), { extraScripts: [MAC] });
    for (const key of ["Control+Equal", "Control+KeyR", "F11", "Control+ArrowDown"]) await s.page.keyboard.press(key);
    await settle(s);
    assert.deepEqual([commands(s), await s.page.evaluate(() => scrollY)], [[], 0]);
    await s.page.keyboard.press("Meta+ArrowDown");
    assert.ok((await s.page.evaluate(() => scrollY)) > 0);
    await s.close();
  });
});

describe("page globals", () => {
  const PUBLISHED = [
    "nativeNavigate", "fallbackNavigate", "shortcuts", "setZoom", "zoomCommon", "zoomIn", "zoomOut",
    "normalizeZoomPercent", "setDefaultZoom", "pasteAsPlainTextPending", "triggerPasteAsPlainText",
    "handleShortcut", "handleWebShortcut", "toggleNativeFullscreen", "handleWindowFullscreenShortcut",
    "getDesktopPlatform", "isNonMacDesktop", "isEditableElement", "hasSelectedText", "NON_TEXT_INPUT_TYPES",
    "isTextInputElement", "selectEditableElement", "canPasteIntoEditableElement", "insertTextIntoEditableElement",
    "clipboardPasteFallbackTarget", "clipboardPasteFallbackArmedAt", "CLIPBOARD_PASTE_FALLBACK_TTL_MS",
    "pasteClipboardText", "handleClipboardShortcut", "handleClipboardPasteFallback", "handlePaste",
    "hasImmersiveHeader", "__JORV_FIND_SCRIPT__", "jorvFind", "__jorvNotificationClick",
    "normalizeAnchorHref", "shouldBypassJorvLinkHandling", "shouldNavigateAuthInCurrentWindow", "canNavigateAuthUrl",
    "isAppleAuthPopup", "navigateInCurrentWindow", "openAuthNavigation", "openFrameLink", "pendingFrameLinks",
    "isDescendantFrame", "routeFrameLink", "DOWNLOADABLE_FILE_EXTENSIONS", "ALL_DOWNLOADABLE_EXTENSIONS",
    "PREVIEWABLE_MEDIA_EXTENSIONS", "DOWNLOAD_PATH_PATTERNS", "getUserLanguage", "isChineseLanguage",
    "showDownloadError", "getExtension", "isPreviewableMedia", "isDownloadableFile", "getFilenameFromUrl",
  ];

  it("adds exactly the names it publishes, all configurable", async () => {
    const names = async (scripts) => {
      const s = await h.open(h.site.page(PLAIN), { scripts, config: { enable_find: true } });
      const own = await s.page.evaluate(() => Object.getOwnPropertyNames(window));
      const configurable = await s.page.evaluate(
        (list) => list.filter((name) => Object.getOwnPropertyDescriptor(window, name)?.configurable === true),
        PUBLISHED,
      );
      await s.close();
      return { own, configurable };
    };
    const bare = await names([]);
    const installed = await names(["find-in-page", "page-integration"]);
    assert.deepEqual(installed.own.filter((name) => !bare.own.includes(name)).sort(), [...PUBLISHED].sort());
    assert.deepEqual(installed.configurable.sort(), [...PUBLISHED].sort());
  });

  it("lets a page with colliding top-level names run clean, and its keys still work", async () => {
    const s = await h.open(
      h.site.page(`<!doctype html><p>needle</p><input id="field" value="field text">
        <script>
          let shortcuts = "page";
          let setZoom = "page";
          const zoomIn = "page";
          class hasImmersiveHeader {}
          let nativeNavigate = "page", handlePaste = "page", clipboardPasteFallbackTarget = "page";
          const NON_TEXT_INPUT_TYPES = [];
          let jorvFind = "page";
          let __JORV_FIND_SCRIPT__ = "page";
          document.addEventListener("keydown", (event) => event.ctrlKey && event.key === "v" && event.preventDefault());
          window.pageRan = [shortcuts, setZoom, zoomIn, typeof hasImmersiveHeader, jorvFind].join();
        </script>`),
      { config: { enable_find: true, hide_window_decorations: true } },
    );
    assert.deepEqual(s.errors, []);
    assert.equal(await s.page.evaluate(() => window.pageRan), "page,page,page,function,page");

    await s.page.keyboard.press("Control+Equal");
    await s.page.keyboard.press("Control+KeyF");
    await s.page.waitForFunction(() => document.activeElement?.type === "search");
    await s.page.keyboard.type("needle");
    await s.page.keyboard.press("Enter");
    await settle(s);
    assert.deepEqual(commands(s), [["set_zoom", { percent: 110 }]]);
    assert.deepEqual(
      await s.page.evaluate(() => [window.jorvFind.getState().matchCount, window.hasImmersiveHeader(), !!document.getElementById("jorv-top-dom")]),
      [1, true, true],
    );
    // A click, as the user gives it: the open find bar keeps its field's focus from a script's focus().
    await s.page.click("#field");
    await s.page.keyboard.down("Control");
    await s.page.keyboard.down("v");
    assert.equal(await s.page.evaluate(() => window.clipboardPasteFallbackTarget?.id), "field");
    await s.page.keyboard.up("v");
    await s.page.keyboard.up("Control");
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});
