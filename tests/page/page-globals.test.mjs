import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

// A page whose own top-level declarations share names with the program's page globals.
const COLLIDING_SCRIPT = `<script>
  let shortcuts = "page";
  let setZoom = "page";
  class getRootDomain { static owner() { return "page"; } }
  const normalizePopupUrl = "page";
  let createInternalUrlMatcher = "page";
  let handleProtocolLinkClick = "page";
  const MULTI_PART_PUBLIC_SUFFIXES = [];
  let matchesAuthUrl = "page", isAuthLink = "page", isAuthPopup = "page";
  let __JORV_INJECT_STYLE__ = "page";
  let jorvToast = "page";
  let jorvConfig = "page";
  window.pageRan = [shortcuts, setZoom, getRootDomain.owner()].join();
</script>`;

const THIS_ISSUE_SCRIPTS = ["link-helpers", "auth-detect", "frame-link-bridge", "style-injector", "page-toast"];
const FRAME_GLOBALS = [
  "jorvConfig",
  "normalizePopupUrl",
  "MULTI_PART_PUBLIC_SUFFIXES",
  "getRootDomain",
  "createInternalUrlMatcher",
  "handleProtocolLinkClick",
  "matchesAuthUrl",
  "isAuthLink",
  "isAuthPopup",
];
const TOP_GLOBALS = [...FRAME_GLOBALS, "__JORV_BRIDGE__", "__JORV_INJECT_STYLE__", "jorvToast"];

describe("page globals", () => {
  it("lets a page with colliding top-level names run clean, every start script installed", async () => {
    const framePath = h.site.page(`<!doctype html><title>frame</title>${COLLIDING_SCRIPT}`);
    const s = await h.open(
      h.site.page(`<!doctype html><title>colliding</title>${COLLIDING_SCRIPT}
        <script>window.messages = []; addEventListener("message", (event) => messages.push(event.data));</script>
        <iframe src="${h.site.url(framePath, { other: true })}"></iframe>`),
      { config: { enable_find: true } },
    );
    const frame = s.page.frames().find((f) => f !== s.page.mainFrame());
    assert.deepEqual(s.errors, []);

    // The page keeps its own bindings; the program's helpers stay reachable through window.
    const top = await s.page.evaluate(() => ({
      pageRan,
      ownClass: getRootDomain.owner(),
      root: window.getRootDomain("a.b.example.co.uk"),
      internal: window.createInternalUrlMatcher("")("https://a.example.com/", "https://b.example.com/"),
      signIn: window.isAuthLink("https://example.com/login"),
      style: window.__JORV_INJECT_STYLE__("p { margin: 2px; }", "jorv-colliding").localName,
      toast: (window.jorvToast("saved"), document.body.lastElementChild.textContent),
    }));
    assert.deepEqual(top, {
      pageRan: "page,page,page",
      ownClass: "page",
      root: "example.co.uk",
      internal: true,
      signIn: true,
      style: "style",
      toast: "saved",
    });

    // The subframe's bridge uses the helpers it took at start, not the page's names.
    assert.equal(await frame.evaluate(() => [pageRan, window.open("https://example.org/x")].join()), "page,page,page,");
    await s.page.waitForFunction(() => window.messages.length > 0);
    assert.deepEqual(await s.page.evaluate(() => window.messages), [
      { type: "jorv:frame-external-link", url: "https://example.org/x" },
    ]);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("adds no page globals beyond the ones it publishes", async () => {
    const framePath = h.site.page("<!doctype html><title>frame</title>");
    const pagePath = h.site.page(`<!doctype html><title>plain</title><iframe src="${h.site.url(framePath, { other: true })}"></iframe>`);
    const ownNames = async (options) => {
      const s = await h.open(pagePath, options);
      const frame = s.page.frames().find((f) => f !== s.page.mainFrame());
      const names = async (target) => target.evaluate(() => Object.getOwnPropertyNames(window));
      const result = { top: await names(s.page), frame: await names(frame) };
      await s.close();
      return result;
    };
    const bare = await ownNames({ scripts: [], hostBridge: false, config: null });
    const installed = await ownNames({ scripts: THIS_ISSUE_SCRIPTS });
    const added = (key) => installed[key].filter((name) => !bare[key].includes(name)).sort();
    assert.deepEqual({ top: added("top"), frame: added("frame") }, { top: [...TOP_GLOBALS].sort(), frame: [...FRAME_GLOBALS].sort() });
  });

  it("runs start scripts as global code, so a colliding declaration would show", async () => {
    const s = await h.open(h.site.page("<!doctype html><script>let jorvHarnessProbe = 2;</script>"), {
      extraScripts: [{ source: "let jorvHarnessProbe = 1;", frames: "main" }],
    });
    assert.deepEqual(s.errors, ["Identifier 'jorvHarnessProbe' has already been declared"]);
    await s.close();
  });
});
