import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";
import { settle, until } from "./session.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const CLOCK = { time: new Date("2030-01-01T00:00:00Z"), paused: true };
const themeCalls = (s) => s.calls.filter((call) => call.cmd === "update_theme_mode").map((call) => call.args.mode);

const openAt = (html, options = {}) => h.open(h.site.page(html), { clock: CLOCK, ...options });

// Moves the page's clock on and lets the calls it made arrive.
async function advance(s, ms) {
  await s.page.clock.runFor(ms);
  await settle(s);
}

describe("theme following", () => {
  const markerCases = [
    { name: "class dark on the root", html: '<html class="dark"><body>', sent: ["dark"] },
    { name: "data-theme light on the body", html: '<html><body data-theme="light">', sent: ["light"] },
    { name: "the root's inline color-scheme", html: '<html style="color-scheme: dark"><body>', sent: ["dark"] },
    { name: "both dark and light", html: '<html class="light dark"><body>', sent: ["dark"] },
    { name: "class light on the body", html: '<html><body class="light">', sent: ["light"] },
    { name: "a marker on a descendant only", html: '<html><body><div class="dark" data-theme="dark">x</div>', sent: [] },
    { name: "a style sheet only", html: "<html><head><style>:root { color-scheme: dark; }</style><body>", sent: [] },
    { name: "no marker", html: "<html><body><p>plain</p>", sent: [] },
  ];
  for (const { name, html, sent } of markerCases) {
    it(`checks 500 ms after the DOM is ready: ${name}`, async () => {
      const s = await openAt(`<!doctype html>${html}`);
      await advance(s, 499);
      assert.deepEqual(themeCalls(s), []);
      await advance(s, 1);
      assert.deepEqual(themeCalls(s), sent);
      await s.close();
    });
  }

  it("sends one command 200 ms after the last of several quick theme switches", async () => {
    const s = await openAt('<!doctype html><html class="light"><body>');
    await advance(s, 500);
    assert.deepEqual(themeCalls(s), ["light"]);
    const switchTo = (mode) => s.page.evaluate((m) => (document.documentElement.className = m), mode);
    await switchTo("dark");
    await advance(s, 150);
    await switchTo("light");
    await advance(s, 150);
    await switchTo("dark");
    await advance(s, 199);
    assert.deepEqual(themeCalls(s), ["light"]);
    await advance(s, 1);
    assert.deepEqual(themeCalls(s), ["light", "dark"]);
    // A change deep in the page is not watched.
    await s.page.evaluate(() => document.body.appendChild(document.createElement("div")).setAttribute("class", "light"));
    await advance(s, 1000);
    assert.deepEqual(themeCalls(s), ["light", "dark"]);
    await s.close();
  });

  it("checks at once when the preferred colour scheme changes, sending the page's own mode", async () => {
    const s = await openAt('<!doctype html><html data-theme="light"><body>');
    await advance(s, 500);
    await s.page.emulateMedia({ colorScheme: "dark" });
    // The change event comes with the page's next rendering step; no timer of the page is involved.
    await until(s, () => themeCalls(s).length >= 2, "second theme check");
    await settle(s);
    assert.deepEqual(themeCalls(s), ["light", "light"]);
    await s.close();
  });

  it("sends nothing without the host bridge, and turns a refusal into a console warning", async () => {
    const bare = await openAt('<!doctype html><html class="dark"><body>', { hostBridge: false });
    await bare.page.clock.runFor(1000);
    assert.deepEqual([bare.calls, bare.errors], [[], []]);
    await bare.close();

    const refused = await openAt('<!doctype html><html class="dark"><body>', {
      answer: (cmd) => {
        if (cmd === "update_theme_mode") throw "Command update_theme_mode not allowed by ACL";
        return null;
      },
    });
    await advance(refused, 500);
    await refused.waitForConsole("[Jorv] Failed to update the theme mode:");
    assert.deepEqual(refused.errors, []);
    await refused.close();
  });
});
