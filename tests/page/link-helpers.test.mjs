import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const BLANK = "<!doctype html><title>blank</title><p>page</p>";

// Runs `cases` ([label, ...args]) through window[fn] in the page; returns { label: result }.
const evaluateCases = (session, fn, cases) =>
  session.page.evaluate(
    ({ fn, cases }) => Object.fromEntries(cases.map(([label, ...args]) => [label, window[fn](...args)])),
    { fn, cases },
  );

describe("link-helpers", () => {
  it("normalizes a missing or blank pop-up address to about:blank and passes the rest through", async () => {
    const s = await h.open(h.site.page(BLANK));
    const results = await s.page.evaluate(() => {
      const cases = { undefined: undefined, empty: "", spaces: "   ", "tab and line break": "\t\n", null: null, zero: 0 };
      const out = Object.fromEntries(Object.entries(cases).map(([label, value]) => [label, normalizePopupUrl(value)]));
      out.address = normalizePopupUrl(" https://example.org/ ");
      return out;
    });
    assert.deepEqual(results, {
      undefined: "about:blank",
      empty: "about:blank",
      spaces: "about:blank",
      "tab and line break": "about:blank",
      null: null,
      zero: 0,
      address: " https://example.org/ ",
    });
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("gives the registrable domain, keeping three labels under a listed suffix", async () => {
    const s = await h.open(h.site.page(BLANK));
    const cases = [
      ["sub-domain", "www.app.example.com", "example.com"],
      ["capitals", "WWW.Example.COM", "example.com"],
      ["under a country suffix", "www.example.co.uk", "example.co.uk"],
      ["deep under a suffix", "a.b.example.com.au", "example.com.au"],
      ["user site of a hosting service", "alice.github.io", "alice.github.io"],
      ["host equal to a suffix", "co.uk", "co.uk"],
      ["unlisted two-label ending", "www.example.org.nz", "org.nz"],
      ["single label", "INTRANET", "intranet"],
      ["IPv4 address", "192.168.1.10", "1.10"],
      ["empty labels dropped", "a..example.com.", "example.com"],
      ["empty", "", ""],
      ["undefined", undefined, ""],
      ["null", null, ""],
    ];
    const results = await evaluateCases(s, "getRootDomain", cases.map(([label, host]) => [label, host]));
    assert.deepEqual(results, Object.fromEntries(cases.map(([label, , root]) => [label, root])));

    const suffixes = await s.page.evaluate(() => [...MULTI_PART_PUBLIC_SUFFIXES]);
    assert.equal(new Set(suffixes).size, 20);
    for (const suffix of suffixes) assert.match(suffix, /^[a-z]+\.[a-z]+$/);
    assert.equal(await s.page.evaluate(() => Object.isFrozen(MULTI_PART_PUBLIC_SUFFIXES)), true);
    await s.close();
  });

  it("matches internal addresses by host rule or by pattern search", async () => {
    const s = await h.open(h.site.page(BLANK));
    const cases = [
      // [label, pattern, url, baseUrl, internal]
      ["sub-domains of one domain", "", "https://app.example.com/x", "https://www.example.com/", true],
      ["scheme and port never matter", "", "http://example.com:8080/x", "https://example.com/", true],
      ["another domain", "", "https://example.org/", "https://example.com/", false],
      ["one domain under a suffix", "", "https://a.example.co.uk/", "https://b.example.co.uk/", true],
      ["two domains under a suffix", "", "https://alpha.co.uk/", "https://beta.co.uk/", false],
      ["two user sites of a hosting service", "", "https://alice.github.io/", "https://bob.github.io/", false],
      ["same single-label host", "", "http://intranet/wiki", "http://INTRANET/", true],
      ["two single-label hosts", "", "http://intranet/", "http://wiki/", false],
      ["IPv4 addresses agreeing in their last two numbers", "", "http://10.0.1.10/", "http://192.168.1.10/", true],
      ["relative address", "", "/dashboard", "https://example.com/", false],
      ["base that is no address", "", "https://example.com/", "not an address", false],
      ["pattern searches anywhere", "example\\.com/app", "https://evil.org/?next=https://example.com/app", "https://example.com/", true],
      ["anchored pattern", "^https://docs\\.", "https://example.org/?https://docs.x", "https://docs.example.org/", false],
      ["pattern ignores the base", "^https://app\\.", "https://www.example.com/", "https://www.example.com/", false],
      ["pattern tests a relative address as text", "^/app/", "/app/settings", "", true],
    ];
    const results = await s.page.evaluate(
      (cases) =>
        Object.fromEntries(cases.map(([label, pattern, url, base]) => [label, createInternalUrlMatcher(pattern)(url, base)])),
      cases,
    );
    assert.deepEqual(results, Object.fromEntries(cases.map(([label, , , , internal]) => [label, internal])));
    assert.deepEqual(s.consoleLines, []);
    await s.close();
  });

  it("reports a pattern that does not compile and falls back to the host rule", async () => {
    const s = await h.open(h.site.page(BLANK));
    const results = await s.page.evaluate(() => {
      const matcher = createInternalUrlMatcher("(unclosed");
      return [matcher("https://app.example.com/", "https://example.com/"), matcher("https://example.org/", "https://example.com/")];
    });
    assert.deepEqual(results, [true, false]);
    const line = await s.waitForConsole("[Jorv] Invalid internal_url_regex pattern:");
    assert.equal(line.type, "error");
    assert.match(line.text, /SyntaxError|Invalid regular expression/);
    await s.close();
  });

  describe("protocol link clicks", () => {
    // Registers the helper as callers do (bubble phase on window), then a recorder after it that
    // cancels every click so nothing leaves the test page.
    const LINKS_PAGE = `<!doctype html><title>links</title>
      <a id="mailto" href="mailto:team@example.org">mail</a>
      <a id="capitals" href="MAILTO:Team@Example.org">MAIL</a>
      <a id="tel" href="tel:+15550100"><span id="tel-inner">call</span></a>
      <a id="blank-target" href="mailto:team@example.org" target="_blank">mail</a>
      <a id="named-target" href="mailto:team@example.org" target="sidebar">mail</a>
      <a id="download" href="mailto:team@example.org" download>mail</a>
      <a id="page-cancels" href="mailto:team@example.org" onclick="event.preventDefault()">mail</a>
      <a id="web" href="https://example.org/">web</a>
      <script>
        window.opened = [];
        window.addEventListener("click", (event) => handleProtocolLinkClick(event, (url) => opened.push(url)));
        window.addEventListener("click", (event) => event.preventDefault());
      </script>`;

    const clickAll = async (s, ids) => {
      const results = {};
      for (const id of ids) {
        await s.page.evaluate(() => (window.opened.length = 0));
        await s.page.click(`#${id}`);
        results[id] = await s.page.evaluate(() => [...window.opened]);
      }
      return results;
    };

    it("hands qualifying mailto: and tel: clicks to the opener and leaves the rest", async () => {
      const s = await h.open(h.site.page(LINKS_PAGE));
      const results = await clickAll(s, [
        "mailto", "capitals", "tel-inner", "blank-target", "named-target", "download", "page-cancels", "web",
      ]);
      assert.deepEqual(results, {
        mailto: ["mailto:team@example.org"],
        capitals: ["mailto:Team@Example.org"],
        "tel-inner": ["tel:+15550100"],
        "blank-target": ["mailto:team@example.org"],
        "named-target": [],
        download: [],
        "page-cancels": [],
        web: [],
      });
      assert.deepEqual(s.errors, []);
      await s.close();
    });

    it("opens nothing when the configuration keeps the address inside", async () => {
      const configs = {
        "forced internal navigation": { force_internal_navigation: true },
        "pattern naming the addresses": { internal_url_regex: "^(?:mailto:team@|tel:)" },
      };
      for (const [label, config] of Object.entries(configs)) {
        const s = await h.open(h.site.page(LINKS_PAGE), { config });
        assert.deepEqual(await clickAll(s, ["mailto", "tel-inner"]), { mailto: [], "tel-inner": [] }, label);
        await s.close();
      }
    });
  });
});
