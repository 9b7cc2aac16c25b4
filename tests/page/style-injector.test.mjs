import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, scriptText } from "./harness.mjs";

let h;
let plainPath;
let strictPath;
before(async () => {
  h = await createHarness();
  const body = `<!doctype html><title>styles</title><p id="probe">text</p><div id="taken"></div>
    <script>
      const own = new CSSStyleSheet();
      own.replaceSync("p { margin: 1px; }");
      document.adoptedStyleSheets = [own];
      window.ownSheet = own;
    </script>`;
  plainPath = h.site.page(body);
  // Inline style elements refused; the page's own constructed sheet is still allowed.
  strictPath = h.site.page(body, { "content-security-policy": "style-src 'self'" });
});
after(() => h?.close());

// The injector alone: the site styles would add sheets of their own to the counts below.
const ONLY_INJECTOR = { scripts: ["style-injector"] };

// Calls the injector in the page and describes what it returned and what the page then shows.
const inject = (s, css, id) =>
  s.page.evaluate(
    ([css, id]) => {
      const result = window.__JORV_INJECT_STYLE__(css, id);
      window.results = window.results || [];
      window.results.push(result);
      return {
        kind: result instanceof CSSStyleSheet ? "sheet" : result.localName,
        index: window.results.length - 1,
        sameAsFirst: result === window.results[0],
        adopted: document.adoptedStyleSheets.length,
        lastAdopted: document.adoptedStyleSheets.at(-1) === result,
        styleElements: document.querySelectorAll("style").length,
        color: getComputedStyle(document.getElementById("probe")).color,
      };
    },
    [css, id],
  );

describe("style-injector", () => {
  it("adds a style element in the head and returns what is already under the id", async () => {
    const s = await h.open(plainPath, ONLY_INJECTOR);
    const first = await inject(s, "#probe { color: rgb(1, 2, 3); }", "jorv-test-style");
    assert.deepEqual(
      { kind: first.kind, color: first.color, styleElements: first.styleElements, adopted: first.adopted },
      { kind: "style", color: "rgb(1, 2, 3)", styleElements: 1, adopted: 1 },
    );
    assert.equal(await s.page.evaluate(() => document.head.lastElementChild.id), "jorv-test-style");

    const again = await inject(s, "#probe { color: rgb(9, 9, 9); }", "jorv-test-style");
    assert.deepEqual([again.sameAsFirst, again.color, again.styleElements], [true, "rgb(1, 2, 3)", 1]);

    const taken = await s.page.evaluate(() => window.__JORV_INJECT_STYLE__("#probe { color: red; }", "taken").localName);
    assert.equal(taken, "div");
    assert.equal(await s.page.evaluate(() => document.querySelectorAll("style").length), 1);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("falls back to one constructed sheet, after the page's own, when the policy refuses the element", async () => {
    const s = await h.open(strictPath, ONLY_INJECTOR);
    const first = await inject(s, "#probe { color: rgb(1, 2, 3); }", "jorv-test-style");
    assert.deepEqual(
      { kind: first.kind, adopted: first.adopted, lastAdopted: first.lastAdopted, styleElements: first.styleElements, color: first.color },
      { kind: "sheet", adopted: 2, lastAdopted: true, styleElements: 0, color: "rgb(1, 2, 3)" },
    );
    assert.equal(await s.page.evaluate(() => document.adoptedStyleSheets[0] === window.ownSheet), true);

    const again = await inject(s, "#probe { color: rgb(9, 9, 9); }", "jorv-test-style");
    assert.deepEqual([again.sameAsFirst, again.adopted, again.color], [true, 2, "rgb(1, 2, 3)"]);

    // Once the page drops the sheet, the same id injects afresh.
    await s.page.evaluate(() => (document.adoptedStyleSheets = [window.ownSheet]));
    const afresh = await inject(s, "#probe { color: rgb(4, 5, 6); }", "jorv-test-style");
    assert.deepEqual(
      [afresh.kind, afresh.sameAsFirst, afresh.adopted, afresh.color],
      ["sheet", false, 2, "rgb(4, 5, 6)"],
    );

    const unnamed = [await inject(s, "p { padding: 1px; }"), await inject(s, "p { padding: 1px; }")];
    assert.deepEqual(unnamed.map((r) => [r.kind, r.adopted]), [["sheet", 3], ["sheet", 4]]);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("never moves CSS with an import rule to a constructed sheet", async () => {
    const s = await h.open(strictPath, ONLY_INJECTOR);
    const cases = [
      // [label, css, moved to a constructed sheet]
      ["import rule", '@import url("x.css"); p { padding: 1px; }', false],
      ["capitals", "@IMPORT url(x.css);", false],
      ["hexadecimal escape", "@\\69mport url(x.css);", false],
      ["hexadecimal escape and its space", "@\\49 MPORT url(x.css);", false],
      ["escaped letter", "@imp\\ort url(x.css);", false],
      ["after a string with an escaped quote", 'p::after { content: "\\"" } @import url(x.css);', false],
      ["inside a comment", "/* @import url(x.css); */ p { padding: 1px; }", true],
      ["inside a string", "p::after { content: '@import url(x.css)'; }", true],
      ["unclosed comment", "p { padding: 1px; } /* @import", true],
      ["longer at-keyword", "@import-not { } p { padding: 1px; }", true],
      ["other at-rule", "@media print { p { padding: 1px; } }", true],
      ["escaped at sign", "p { padding: 1px; } \\@import", true],
    ];
    const results = await s.page.evaluate(
      (cases) =>
        Object.fromEntries(
          cases.map(([label, css]) => [label, window.__JORV_INJECT_STYLE__(css) instanceof CSSStyleSheet]),
        ),
      cases,
    );
    assert.deepEqual(results, Object.fromEntries(cases.map(([label, , moved]) => [label, moved])));
    // The refused elements stay in the document, without effect.
    const left = await s.page.evaluate(() => [...document.querySelectorAll("style")].map((style) => style.sheet));
    assert.deepEqual(left, Array(cases.filter(([, , moved]) => !moved).length).fill(null));
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("keeps the first injector of a document when the script runs again", async () => {
    const s = await h.open(plainPath, ONLY_INJECTOR);
    const same = await s.page.evaluate((source) => {
      const before = window.__JORV_INJECT_STYLE__;
      new Function(source)();
      return window.__JORV_INJECT_STYLE__ === before;
    }, scriptText("style-injector"));
    assert.equal(same, true);
    await s.close();
  });
});
