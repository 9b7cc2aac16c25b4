import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, rawReply, scriptText, INVOKE_KEY_PLACEHOLDER } from "./harness.mjs";

let h;
let pagePath;
before(async () => {
  h = await createHarness();
  const framePath = h.site.page("<!doctype html><title>frame</title>");
  pagePath = h.site.page(`<!doctype html><title>bridge</title><iframe src="${h.site.url(framePath, { other: true })}"></iframe>`);
});
after(() => h?.close());

// The native side's answers, by command.
let fullscreenAnswer = null;
function answer(cmd, args) {
  switch (cmd) {
    case "echo": return { args, list: [1, "two", null] };
    case "plugin:window|is_fullscreen": return fullscreenAnswer;
    case "denied": throw new Error("Command download_file not allowed by ACL");
    case "denied_as_text": throw "Failed to open URL";
    case "bad_json": return rawReply("{not json");
    case "no_text": return rawReply(42);
    default: return null;
  }
}

// Settles a bridge call in the page: { ok, value } or { ok: false, type, reason }.
const settle = (s, body) =>
  s.page.evaluate(
    (body) =>
      new Function("bridge", `return (${body});`)(window.__JORV_BRIDGE__).then(
        (value) => ({ ok: true, value }),
        (reason) => ({ ok: false, type: typeof reason, reason }),
      ),
    body,
  );

describe("host-bridge", () => {
  it("invokes commands with the key and resolves with the JSON answer or rejects with its text", async () => {
    const s = await h.open(pagePath, { answer });
    const cases = [
      // [label, call, settled, recorded call]
      ["answer", 'bridge.invoke("echo", { a: 1 })', { ok: true, value: { args: { a: 1 }, list: [1, "two", null] } }, { cmd: "echo", args: { a: 1 } }],
      ["args omitted", 'bridge.invoke("nothing")', { ok: true, value: null }, { cmd: "nothing", args: {} }],
      ["args as JSON data", 'bridge.invoke("nothing", { skip: undefined, when: new Date(0) })', { ok: true, value: null }, { cmd: "nothing", args: { when: "1970-01-01T00:00:00.000Z" } }],
      ["error", 'bridge.invoke("denied", {})', { ok: false, type: "string", reason: "Command download_file not allowed by ACL" }, { cmd: "denied", args: {} }],
      ["error given as text", 'bridge.invoke("denied_as_text")', { ok: false, type: "string", reason: "Failed to open URL" }, { cmd: "denied_as_text", args: {} }],
      ["drag start", "bridge.currentWindow.startDragging()", { ok: true, value: null }, { cmd: "plugin:window|start_dragging", args: {} }],
      ["fullscreen set", "bridge.currentWindow.setFullscreen(1)", { ok: true, value: null }, { cmd: "plugin:window|set_fullscreen", args: { value: true } }],
      ["shell open", 'bridge.shell.open("https://example.org/")', { ok: true, value: null }, { cmd: "plugin:shell|open", args: { path: "https://example.org/" } }],
    ];
    for (const [label, call, settled, recorded] of cases) {
      const before = s.calls.length;
      assert.deepEqual(await settle(s, call), settled, label);
      assert.deepEqual(s.calls.slice(before), [{ key: s.invokeKey, ...recorded, frameUrl: h.site.url(pagePath) }], label);
    }

    const fullscreen = [];
    for (fullscreenAnswer of [true, false, null]) {
      fullscreen.push(await s.page.evaluate(() => window.__JORV_BRIDGE__.currentWindow.isFullscreen()));
    }
    assert.deepEqual(fullscreen, [true, false, false]);
    assert.deepEqual(s.calls.slice(-1), [{ key: s.invokeKey, cmd: "plugin:window|is_fullscreen", args: {}, frameUrl: h.site.url(pagePath) }]);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("rejects bad calls and bad answers with a clear text", async () => {
    const s = await h.open(pagePath, { answer });
    const cases = [
      // [label, call, reason pattern, reaches the native side]
      ["no command", "bridge.invoke()", /needs a command name/, false],
      ["args a text", 'bridge.invoke("echo", "a")', /args must be an object/, false],
      ["args a list", 'bridge.invoke("echo", [1])', /args must be an object/, false],
      ["args null", 'bridge.invoke("echo", null)', /args must be an object/, false],
      ["args not JSON data", 'bridge.invoke("echo", { n: 1n })', /args are not JSON data/, false],
      ["args cyclic", 'bridge.invoke("echo", (() => { const o = {}; o.o = o; return o; })())', /args are not JSON data/, false],
      ["shell open without a path", "bridge.shell.open()", /needs a path/, false],
      ["answer not JSON", 'bridge.invoke("bad_json")', /bad_json: the host answered invalid JSON/, true],
      ["answer not text", 'bridge.invoke("no_text")', /no_text: the host answered no JSON text/, true],
    ];
    for (const [label, call, reason, reachesNative] of cases) {
      const before = s.calls.length;
      const settled = await settle(s, call);
      assert.equal(settled.ok, false, label);
      assert.equal(settled.type, "string", label);
      assert.match(settled.reason, reason, label);
      assert.equal(s.calls.length - before, reachesNative ? 1 : 0, label);
    }
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("keeps its transport and API when the page replaces them", async () => {
    const s = await h.open(pagePath, { answer });
    const result = await s.page.evaluate(async () => {
      const bridge = window.__JORV_BRIDGE__;
      window.webkit = { messageHandlers: { jorv: { postMessage: () => Promise.resolve('"forged"') } } };
      // Read-only and frozen: a strict-mode page gets a TypeError, the bridge stays as it was.
      try {
        window.__JORV_BRIDGE__ = null;
      } catch {}
      try {
        bridge.invoke = () => "replaced";
      } catch {}
      return [window.__JORV_BRIDGE__ === bridge, await bridge.invoke("echo", { a: 2 })];
    });
    assert.deepEqual(result, [true, { args: { a: 2 }, list: [1, "two", null] }]);
    await s.close();
  });

  it("exists in the top frame only, and rejects when the message handler is missing", async () => {
    const s = await h.open(pagePath, { stub: false });
    const frame = s.page.frames().find((f) => f !== s.page.mainFrame());
    assert.equal(await frame.evaluate(() => typeof window.__JORV_BRIDGE__), "undefined");
    assert.deepEqual(await settle(s, 'bridge.invoke("echo")'), {
      ok: false,
      type: "string",
      reason: 'invoke echo: the host bridge is unavailable (no "jorv" message handler)',
    });
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("claims its own calls while they wait for their answer, and no other, whatever the page changes", async () => {
    const ids = [];
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const s = await h.open(pagePath, {
      answer: async (cmd, args, call, message) => {
        ids.push(message.id);
        if (cmd === "slow") await held;
        return null;
      },
    });
    const claims = (id) => s.page.evaluate((id) => window.__JORV_BRIDGE__.sent(id), id);
    await s.page.evaluate(() => {
      window.slowCall = window.__JORV_BRIDGE__.invoke("slow");
    });
    await s.page.evaluate(() => window.__JORV_BRIDGE__.invoke("quick"));
    const [slow, quick] = ids;
    assert.match(slow, /^[0-9a-f]{32}$/);
    assert.notEqual(slow, quick);
    assert.equal(await claims(slow), true);
    assert.equal(await claims(quick), false, "an answered call");
    // Another page's call: what every object inherits does not make it this page's.
    const other = "f".repeat(32);
    await s.page.evaluate((other) => {
      Object.prototype[other] = true;
    }, other);
    assert.equal(await claims(other), false);
    release();
    await s.page.evaluate(() => window.slowCall);
    assert.equal(await claims(slow), false);
    await s.close();
  });

  it("holds the invoke key placeholder once, inside a string literal, for the native side to replace", () => {
    const text = scriptText("host-bridge");
    assert.equal(text.split(INVOKE_KEY_PLACEHOLDER).length - 1, 1);
    assert.match(text, new RegExp(`"${INVOKE_KEY_PLACEHOLDER}"`));
  });
});
