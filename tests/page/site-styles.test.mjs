import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, START_SCRIPTS } from "./harness.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const userAgent = (text) => ({
  frames: "main",
  source: `Object.defineProperty(Navigator.prototype, "userAgent", { get: () => ${JSON.stringify(text)}, configurable: true });`,
});
const WITHOUT_SITE_STYLES = START_SCRIPTS.map((row) => row.name).filter((name) => name !== "site-styles" && name !== "find-in-page");

// Elements the rules name exactly, each with the property a rule sets and the value it must then have.
const PROBES = [
  ["lang", '<span class="lang">x</span>', "display", "none"],
  ["copyright", '<p class="copyright">x</p>', "display", "none"],
  ["download entry", '<a class="download_entry">x</a>', "display", "none"],
  ["swiper", '<div class="c-swiper-container">x</div>', "display", "none"],
  ["ad", '<ins class="adsbygoogle">x</ins>', "display", "none"],
  ["wwads", '<div class="wwads-cn">x</div>', "display", "none"],
  ["masthead ad", '<div id="masthead-ad">x</div>', "display", "none"],
  ["wrapper background", '<div id="Wrapper">x</div>', "background-color", "rgb(248, 248, 248)"],
  ["nav view", '<div class="panel give_me"><div class="nav_view" style="position: absolute">x</div></div>', "top", "164px"],
  ["promoted post", '<div id="react-root"><div data-testid="placementTracking"><article>x</article></div></div>', "display", "none"],
  ["premium link", '<div id="react-root"><a role="link" aria-label="Premium" href="/p">x</a></div>', "display", "none"],
  ["lists link", '<div id="react-root"><a role="link" aria-label="Lists" href="/me/lists">x</a></div>', "display", "none"],
  ["sidebar column", '<div id="react-root"><div data-testid="sidebarColumn">x</div></div>', "width", "0px"],
  ["drawer", '<div id="react-root"><div data-testid="DMDrawer">x</div></div>', "visibility", "hidden"],
  ["prose paragraph", '<div id="__next"><div class="prose"><ol><li><p>x</p></li></ol></div></div>', "display", "inline"],
  ["global bar", '<div class="AppHeader"><div class="AppHeader-globalBar js-global-bar">x</div></div>', "padding-top", "35px"],
  ["page header", '<div class="w-full"><div id="thread"><div id="page-header">x</div></div></div>', "padding-top", "36px"],
  ["avatar", '<div id="app"><header><div class="right"><img class="avatar logged-in" alt=""></div></header></div>', "transition", "opacity 0.3s"],
];
// Only the whole top-padding sheet (a Mac user agent) pads this; the drag strip exists in both.
const MAC_ONLY = ["mac padding", '<div class="flex w-full h-full overflow-hidden">x</div>', "padding-top", "20px"];

const probePage = (headers) =>
  h.site.page(
    `<!doctype html><title>probes</title>
    ${[...PROBES, MAC_ONLY].map(([name, html]) => `<section data-probe="${name}">${html}</section>`).join("\n")}
    <div id="jorv-top-dom"></div>`,
    headers,
  );

// The probed value of each probe's deepest element, the drag strip's look, and what is injected.
const look = (s) =>
  s.page.evaluate((probes) => {
    const values = {};
    for (const [name, , property] of probes) {
      const element = document.querySelector(`[data-probe="${name}"]`).querySelector("*:not(:has(*))");
      values[name] = getComputedStyle(element).getPropertyValue(property);
    }
    const strip = getComputedStyle(document.getElementById("jorv-top-dom"));
    const inject = window.__JORV_INJECT_STYLE__;
    const registered = (id) => {
      const found = inject("", id);
      if (found instanceof CSSStyleSheet) return "sheet";
      return found.textContent === "" ? "none" : found.localName;
    };
    return {
      values,
      strip: `${strip.position} ${strip.height} ${strip.zIndex} ${strip.cursor}`,
      content: registered("jorv-content-style"),
      topPadding: registered("jorv-top-padding-style"),
    };
  }, [...PROBES, MAC_ONLY]);

const expectedValues = (macPadding) =>
  Object.fromEntries([...PROBES.map(([name, , , value]) => [name, value]), [MAC_ONLY[0], macPadding]]);

describe("site styles", () => {
  const cases = [
    { name: "a window with its title bar", decorations: false, ua: null, topPadding: "none", strip: "static", macPadding: "0px" },
    { name: "no decorations on Linux", decorations: true, ua: null, topPadding: "style", strip: "fixed", macPadding: "0px" },
    { name: "no decorations with a Mac user agent", decorations: true, ua: MAC_UA, topPadding: "style", strip: "fixed", macPadding: "20px" },
    { name: "a strict style policy", decorations: true, ua: MAC_UA, topPadding: "sheet", strip: "fixed", macPadding: "20px", strict: true },
  ];
  for (const { name, decorations, ua, topPadding, strip, macPadding, strict = false } of cases) {
    it(`adds the content sheet and, only with an immersive header, the top-padding sheet: ${name}`, async () => {
      const path = probePage(strict ? { "content-security-policy": "style-src 'self'" } : {});
      const s = await h.open(path, {
        config: { hide_window_decorations: decorations },
        extraScripts: ua ? [userAgent(ua)] : [],
      });
      const seen = await look(s);
      assert.deepEqual(seen.values, expectedValues(macPadding));
      assert.deepEqual([seen.content, seen.topPadding], [strict ? "sheet" : "style", topPadding]);
      assert.equal(seen.strip, strip === "fixed" ? "fixed 20px 99999 grab" : "static 0px auto auto");
      assert.deepEqual(s.errors, []);
      await s.close();
    });
  }

  // The social site's rules go only to a page parsed with its #react-root, where they must still act.
  it("styles the social site's page, whose #react-root is there when it is parsed", async () => {
    const social = `<div id="react-root"><main role="main" style="display: flex">
      <div data-testid="primaryColumn">posts</div></main></div>`;
    const cases = [
      ["parsed with it", `<!doctype html><body>${social}`, "center"],
      ["without it", "<!doctype html><body><main role=main style='display: flex'>x</main>", "normal"],
    ];
    for (const [name, html, alignment] of cases) {
      const s = await h.open(h.site.page(html));
      await s.page.setViewportSize({ width: 1300, height: 900 });
      const seen = await s.page.evaluate(() => getComputedStyle(document.querySelector("main")).alignItems);
      assert.equal(seen, alignment, name);
      await s.close();
    }
  });

  it("hides the root scroll bar", async () => {
    const path = h.site.page('<!doctype html><body style="margin:0"><div style="height:3000px"></div>');
    const shown = [];
    for (const scripts of [WITHOUT_SITE_STYLES, undefined]) {
      const s = await h.open(path, { scripts });
      shown.push(await s.page.evaluate(() => getComputedStyle(document.documentElement, "::-webkit-scrollbar").display));
      await s.close();
    }
    assert.deepEqual(shown, ["inline", "none"]);
  });

  it("appends its own style elements to the head when the injector is missing", async () => {
    const s = await h.open(h.site.page("<!doctype html><title>t</title><p class=lang>x</p>"), {
      scripts: WITHOUT_SITE_STYLES.filter((name) => name !== "style-injector").concat("site-styles"),
      config: { hide_window_decorations: true },
    });
    const ids = await s.page.evaluate(() => [...document.head.querySelectorAll("style")].map((style) => style.id));
    assert.deepEqual(ids, ["jorv-content-style", "jorv-top-padding-style"]);
    assert.equal(await s.page.evaluate(() => getComputedStyle(document.querySelector(".lang")).display), "none");
    await s.close();
  });

  // A page of its own that uses the same container ids and utility classes as the sites the layout
  // rules are written for, but not their layouts: it must look exactly as it does without the content
  // sheet. (The Mac top-padding sheet pads any flex w-full h-full overflow-hidden block on purpose.)
  it("leaves a page of its own as it was where the site rules do not apply", async () => {
    const page = `<!doctype html><html><head><style>
      body { margin: 0; font: 14px sans-serif; } .flex { display: flex; } .h-full { height: 100%; }
      .w-full { width: 100%; } .overflow-hidden { overflow: hidden; } .relative { position: relative; }
      .absolute { position: absolute; } .fixed { position: fixed; } .left-0 { left: 0; } .top-0 { top: 0; }
      .sticky { position: sticky; } .hidden { display: none; } .text-center { text-align: center; }
      .text-xs { font-size: 11px; } .p-2 { padding: 8px; } .bg { background: #ddeeff; } .dark { background: #223; color: #eee; }
      header, nav, aside, main, section, footer { display: block; padding: 4px; border: 1px solid #888; }
    </style></head><body>
      <div id="__next"><div class="overflow-hidden w-full h-full relative flex z-0">
        <aside class="dark" style="width:200px"><nav><a href="#a">Chats</a> <a href="#b">Archive</a></nav>
          <section class="menu">Menu one</section><section>Menu two</section><section>Three</section>
          <section>Four</section><section>Five</section><section>Six</section></aside>
        <main class="relative"><div class="absolute top-0 p-2 bg">top control</div>
          <div class="sticky top-0 p-2">sticky bar</div><div class="whitespace-pre-wrap">a long message text</div>
          <div class="text-center text-xs">footer line</div><ol><li><p>item one</p></li><li><p>item two</p></li></ol></main>
      </div></div>
      <div id="root"><div><div class="fixed left-0" style="top:300px;width:120px;background:#eee">
        <a href="#1">one</a><br><a href="#2">two</a><br><a href="#3">three</a></div></div>
        <main><footer class="text-center">root footer</footer></main></div>
      <div id="app"><header><div><nav class="menu">app menu</nav></div><div class="right"><img class="avatar" alt="avatar"></div></header>
        <div class="layout"><div class="main-container"><ul class="side-bar"><li>entry</li><li class="separator">-</li></ul></div></div></div>
      <div id="react-root"><header role="banner"><nav role="navigation"><a role="link" href="/home">Home</a></nav></header>
        <main role="main"><div data-testid="timeline"><div><div>post</div></div></div>
          <form role="search"><div>search box</div><input></form><div role="group" id="id__1">group</div></main></div>
      <div id="global"><div class="header-container"><header><nav class="dropdown">drop-down</nav></header></div></div>
      <div id="Main"><div class="box">box</div></div><div id="Rightbar"><div class="sep20">sep</div></div>
      <div id="tabs"><h2>tabs</h2></div>
    </body></html>`;
    const path = h.site.page(page);
    const shots = [];
    for (const scripts of [WITHOUT_SITE_STYLES, undefined]) {
      const s = await h.open(path, { scripts });
      await s.page.setViewportSize({ width: 1300, height: 1200 });
      assert.ok(await s.page.evaluate(() => document.documentElement.scrollHeight <= 1200), "the page fits: no scroll bar to hide");
      shots.push(await s.page.screenshot());
      await s.close();
    }
    assert.ok(shots[0].equals(shots[1]), "the page looks different with the site styles");
  });
});
