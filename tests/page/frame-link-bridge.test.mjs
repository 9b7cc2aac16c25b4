import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";

let h;
let topPath;
before(async () => {
  h = await createHarness();
  // The frame's page records which clicks its own handlers saw (a capture listener on document
  // registered after the script's), and cancels every click last so the frame stays put.
  const framePath = h.site.page(`<!doctype html><title>frame</title>
    <a id="external" href="https://example.org/page">a</a>
    <a id="external-blank" href="https://example.org/page" target="_blank">a</a>
    <a id="external-new" href="https://example.org/page" target="_new">a</a>
    <a id="external-self" href="https://example.org/page" target="_self">a</a>
    <a id="named-target" href="https://example.org/page" target="sidebar">a</a>
    <a id="internal" href="/other">a</a>
    <a id="download" href="https://example.org/file.zip" download>a</a>
    <a id="in-page" href="#section">a</a>
    <a id="sign-in" href="https://accounts.google.com/o/oauth2/auth">a</a>
    <a id="script" href="javascript:void 0">a</a>
    <a id="mailto" href="mailto:team@example.org">a</a>
    <a id="mailto-cancelled" href="mailto:team@example.org" onclick="event.preventDefault()">a</a>
    <script>
      window.seen = [];
      document.addEventListener("click", (event) => seen.push(event.target.id), true);
      window.addEventListener("click", (event) => event.preventDefault());
    </script>`);
  topPath = h.site.page(`<!doctype html><title>top</title>
    <script>
      window.messages = [];
      window.addEventListener("message", (event) => messages.push(event.data));
    </script>
    <iframe src="${h.site.url(framePath, { other: true })}"></iframe>`);
});
after(() => h?.close());

const childFrame = (s) => s.page.frames().find((frame) => frame !== s.page.mainFrame());

// Runs `action` in the frame, then returns the frame messages the top page received meanwhile.
async function messagesAfter(s, action) {
  const frame = childFrame(s);
  await s.page.evaluate(() => (window.messages.length = 0));
  const result = await action(frame);
  // Messages from one window to another arrive in order: once "flush" is in, all earlier ones are.
  await frame.evaluate(() => window.top.postMessage("flush", "*"));
  await s.page.waitForFunction(() => window.messages.includes("flush"));
  const messages = await s.page.evaluate(() => window.messages.filter((data) => data !== "flush"));
  return { result, messages };
}

const forwardedMessage = (url) => ({ type: "jorv:frame-external-link", url });

describe("frame-link-bridge", () => {
  it("leaves window.open of the top frame alone and replaces it in subframes", async () => {
    // Without page-integration, which replaces the top frame's window.open on its own.
    const s = await h.open(topPath, { scripts: ["link-helpers", "auth-detect", "frame-link-bridge"] });
    const isNative = (frame) => frame.evaluate(() => Function.prototype.toString.call(window.open).includes("[native code]"));
    assert.equal(await isNative(s.page.mainFrame()), true);
    assert.equal(await isNative(childFrame(s)), false);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("forwards a subframe's external window.open and keeps the rest with the frame", async () => {
    const cases = [
      // [label, config fields or null, url, name, forwarded address or null]
      ["external address", {}, "https://example.org/x", undefined, "https://example.org/x"],
      ["_blank in capitals", {}, "https://example.org/x", "_BLANK", "https://example.org/x"],
      ["mailto: address", {}, "mailto:team@example.org", undefined, "mailto:team@example.org"],
      ["named target", {}, "https://example.org/x", "report", null],
      ["no address", {}, undefined, undefined, null],
      ["blank address", {}, "   ", undefined, null],
      ["in-page address", {}, "#section", undefined, null],
      ["internal by the host rule", {}, "/other", undefined, null],
      ["sign-in address", {}, "https://accounts.google.com/o/oauth2/auth", undefined, null],
      ["internal by pattern", { internal_url_regex: "example\\.org/app" }, "https://example.org/app/1", undefined, null],
      ["external beside a pattern", { internal_url_regex: "example\\.org/app" }, "https://example.org/x", undefined, "https://example.org/x"],
      ["forced internal navigation", { force_internal_navigation: true }, "https://example.org/x", undefined, null],
      ["no configuration: nothing is internal", null, "/other", undefined, `${h.site.otherOrigin}/other`],
    ];
    // One session per configuration; its cases run in turn in the same frame.
    const sessions = new Map();
    for (const [label, config, url, name, forwarded] of cases) {
      const configKey = JSON.stringify(config);
      if (!sessions.has(configKey)) sessions.set(configKey, await h.open(topPath, { config }));
      const s = sessions.get(configKey);
      const { result, messages } = await messagesAfter(s, (frame) =>
        frame.evaluate(
          ({ url, name }) => {
            const opened = window.open(url, name);
            if (opened === null) return "null";
            opened.close();
            return "window";
          },
          { url, name },
        ),
      );
      assert.deepEqual(
        { result, messages },
        forwarded === null
          ? { result: "window", messages: [] }
          : { result: "null", messages: [forwardedMessage(forwarded)] },
        label,
      );
      assert.deepEqual(s.errors, [], label);
    }
    for (const s of sessions.values()) await s.close();
  });

  it("forwards a subframe's external link clicks before the page sees them, protocol links after", async () => {
    const s = await h.open(topPath);
    const external = [forwardedMessage("https://example.org/page")];
    const cases = [
      // [link id, forwarded messages, seen by the page's handlers]
      ["external", external, false],
      ["external-blank", external, false],
      ["external-new", external, false],
      ["external-self", external, false],
      ["named-target", [], true],
      ["internal", [], true],
      ["download", [], true],
      ["in-page", [], true],
      ["sign-in", [], true],
      ["script", [], true],
      ["mailto", [forwardedMessage("mailto:team@example.org")], true],
      ["mailto-cancelled", [], true],
    ];
    for (const [id, forwarded, seenByPage] of cases) {
      const { result: seen, messages } = await messagesAfter(s, async (frame) => {
        await frame.evaluate(() => (window.seen.length = 0));
        await frame.click(`#${id}`);
        return frame.evaluate(() => window.seen.length > 0);
      });
      assert.deepEqual({ messages, seen }, { messages: forwarded, seen: seenByPage }, id);
    }
    assert.equal(childFrame(s).url().startsWith(h.site.otherOrigin), true);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("forwards nothing when the configuration forces internal navigation", async () => {
    const s = await h.open(topPath, { config: { force_internal_navigation: true } });
    for (const id of ["external", "external-blank", "mailto"]) {
      const { messages } = await messagesAfter(s, (frame) => frame.click(`#${id}`));
      assert.deepEqual(messages, [], id);
    }
    await s.close();
  });
});
