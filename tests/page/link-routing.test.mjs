import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";
import { HANG_GUARD_MS, WINDOWS, commands, settle, sleep, testCalls, until } from "./session.mjs";

let h;
before(async () => {
  h = await createHarness();
  h.site.route("/dest", "<!doctype html><title>dest</title>");
  h.site.route("/files/report.pdf", { body: "%PDF-1.4 report", type: "application/pdf" });
});
after(() => h?.close());

const SHELL = "plugin:shell|open";
const shellPaths = (s) => commands(s).filter(([cmd]) => cmd === SHELL).map(([, args]) => args.path);

// Records the window.open that the page setup saves, and still opens.
const RECORD_OPEN = {
  frames: "main",
  source: `(() => {
    const open = window.open;
    window.open = function recordedOpen(...args) {
      window.__JORV_BRIDGE__.invoke("test:open", { args: args.map((arg) => (arg === undefined ? null : String(arg))) });
      return Reflect.apply(open, window, args);
    };
  })();`,
};

// A link, and a click listener of the page's own on it that reports what it saw.
const linkPage = (href, target) => `<!doctype html>
  <a id="link" href="${href}"${target === undefined ? "" : ` target="${target}"`} style="display:block;padding:20px">link</a>
  <script>
    document.getElementById("link").addEventListener("click", (event) => {
      window.__JORV_BRIDGE__.invoke("test:saw", { prevented: event.defaultPrevented, target: event.currentTarget.getAttribute("target") });
    });
  </script>`;

// Clicks the link and waits for what `expected` names to happen, then long enough for anything else.
async function clickLink(s, effect, address) {
  const popups = [];
  s.context.on("page", (page) => popups.push(page));
  const start = s.page.url();
  await s.page.click("#link", { noWaitAfter: true });
  if (effect === "navigate") await s.page.waitForURL(address);
  else if (effect === "popup") await until(s, () => popups.length > 0, "pop-up");
  else if (effect === "shell") await until(s, (calls) => calls.some(([cmd]) => cmd === SHELL), `shell open of ${address}`);
  else if (effect === "download") await until(s, (calls) => calls.some(([cmd]) => cmd === "download_file"), "download_file");
  // A click left to the page has nothing else to wait for; give a loaded machine time to report it.
  for (let waited = 0; effect === "none" && waited < HANG_GUARD_MS && testCalls(s, "saw").length === 0; waited += 50) {
    await sleep(50);
  }
  await sleep(150);
  const seen = testCalls(s, "saw");
  return {
    effect: [
      ...commands(s).map(([cmd]) => (cmd === SHELL ? "shell" : cmd === "download_file" ? "download" : cmd)),
      ...(s.page.url() !== start ? ["navigate"] : []),
      ...popups.map(() => "popup"),
    ].join() || "none",
    seen: seen.length === 0 ? "no" : seen[0].prevented ? "prevented" : "yes",
    target: seen[0]?.target,
  };
}

describe("click router", () => {
  const KINDS = {
    internal: () => h.site.url("/dest", { other: true }),
    external: () => "https://example.org/page",
    "external file": () => "https://example.org/report.pdf",
    "external image": () => "https://example.org/photo.png",
    mailto: () => "mailto:team@example.org",
  };
  const TARGETS = { none: undefined, _self: "_self", _blank: "_blank", _new: "_new" };
  const CONFIGS = {
    plain: {},
    new_window: { new_window: true },
    force_internal_navigation: { force_internal_navigation: true },
  };
  // [kind, target, config] -> [effect, whether the page's handler saw the click]. Left to the page:
  // the handler sees it uncancelled; routed by the program: it does not, or sees it cancelled (_new).
  const OUTCOMES = {
    internal: {
      none: { plain: ["navigate", "yes"], new_window: ["navigate", "yes"], force_internal_navigation: ["navigate", "yes"] },
      _blank: { plain: ["navigate", "yes"], new_window: ["popup", "yes"], force_internal_navigation: ["navigate", "no"] },
      _new: { plain: ["shell", "prevented"], new_window: ["shell", "prevented"], force_internal_navigation: ["navigate", "no"] },
    },
    external: {
      none: { plain: ["shell", "no"], new_window: ["shell", "no"], force_internal_navigation: ["navigate", "yes"] },
      _blank: { plain: ["shell", "no"], new_window: ["shell", "no"], force_internal_navigation: ["navigate", "no"] },
      _new: { plain: ["shell", "prevented"], new_window: ["shell", "prevented"], force_internal_navigation: ["navigate", "no"] },
    },
    "external file": {
      none: { plain: ["download", "no"], new_window: ["download", "no"], force_internal_navigation: ["download", "no"] },
    },
    "external image": {
      none: { plain: ["navigate", "yes"], new_window: ["navigate", "yes"], force_internal_navigation: ["navigate", "yes"] },
    },
    mailto: {
      none: { plain: ["shell", "yes"], new_window: ["shell", "yes"], force_internal_navigation: ["none", "yes"] },
      // Left to the web view, which opens a window of that name.
      _new: { plain: ["shell", "yes"], new_window: ["shell", "yes"], force_internal_navigation: ["popup", "yes"] },
    },
  };
  const expected = (kind, target, config) => {
    const rows = OUTCOMES[kind];
    // "_self" is routed like no target; a file or an image with a window target like an external page.
    const row = rows[target === "_self" ? "none" : target] ?? rows.none;
    const outcome = kind === "mailto" || kind === "internal" || target === "none" || target === "_self" ? row : OUTCOMES.external[target];
    return outcome[config];
  };

  for (const [configName, config] of Object.entries(CONFIGS)) {
    for (const [kind, address] of Object.entries(KINDS)) {
      it(`routes ${kind} links by target with ${configName}`, async () => {
        const results = await Promise.all(
          Object.entries(TARGETS).map(async ([targetName, target]) => {
            const [effect] = expected(kind, targetName, configName);
            const s = await h.open(h.site.page(linkPage(address(), target)), { config });
            try {
              const outcome = await clickLink(s, effect, address());
              return [targetName, outcome, shellPaths(s), commands(s)];
            } finally {
              await s.close();
            }
          }),
        );
        for (const [targetName, outcome, paths, calls] of results) {
          const [effect, seen] = expected(kind, targetName, configName);
          assert.deepEqual([targetName, outcome.effect, outcome.seen], [targetName, effect, seen], JSON.stringify(calls));
          if (effect === "shell") assert.deepEqual(paths, [address()]);
          if (effect === "download") assert.equal(calls[0][1].params.url, address());
          // Kept in the same window by changing the link itself, for good.
          if (kind === "internal" && targetName === "_blank" && configName === "plain") assert.equal(outcome.target, "_self");
        }
      });
    }
  }

  it("keeps sign-in links inside, in place or as a pop-up on Windows with new_window", async () => {
    const signIn = "https://example.org/login";
    const cases = [
      // [label, address, target, config, platform, effect, saved window.open arguments]
      ["in place", signIn, undefined, {}, null, "navigate", []],
      ["_blank in place", signIn, "_blank", {}, null, "navigate", []],
      ["a zip file name", `${signIn}/app.zip`, undefined, {}, null, "navigate", []],
      ["force_internal_navigation", signIn, "_new", { force_internal_navigation: true }, null, "navigate", []],
      ["new_window on Linux", signIn, undefined, { new_window: true }, null, "navigate", []],
      ["new_window on Windows", signIn, "_blank", { new_window: true }, WINDOWS, "popup",
        [[signIn, "_blank", "width=1200,height=800,scrollbars=yes,resizable=yes"]]],
    ];
    await Promise.all(
      cases.map(async ([label, address, target, config, platform, effect, opened]) => {
        const s = await h.open(h.site.page(linkPage(address, target)), {
          config,
          extraScripts: [RECORD_OPEN, ...(platform ? [platform] : [])],
        });
        try {
          const outcome = await clickLink(s, effect, address);
          assert.deepEqual([label, outcome.effect, outcome.seen], [label, effect, "no"]);
          assert.deepEqual(testCalls(s, "open").map((call) => call.args), opened, label);
          assert.ok(s.consoleLines.some((line) => line.text === `[Jorv] Handling OAuth navigation in-app: ${address}`), label);
        } finally {
          await s.close();
        }
      }),
    );
  });

  it("leaves javascript:, in-page, other-target and unparsable links to the page", async () => {
    const links = [
      ["javascript", 'href="javascript:void 0"'],
      ["hash", 'href="#part"'],
      ["capital _BLANK is no _blank", 'href="https://example.org/x" target="_BLANK"'],
      ["named frame", 'href="https://example.org/x" target="side"'],
      ["no href", ""],
      ["unparsable", 'href="http://[oops]/"'],
    ];
    const s = await h.open(
      h.site.page(`<!doctype html>${links.map(([id, attrs]) => `<a id="${id.split(" ")[0]}" ${attrs}>x</a>`).join(" ")}
        <script>
          window.seen = [];
          document.addEventListener("click", (event) => { seen.push(event.target.id + (event.defaultPrevented ? ":prevented" : "")); event.preventDefault(); });
        </script>`),
    );
    for (const [id] of links) await s.page.click(`#${id.split(" ")[0]}`, { noWaitAfter: true });
    await settle(s);
    assert.deepEqual(await s.page.evaluate(() => window.seen), links.map(([id]) => id.split(" ")[0]));
    assert.deepEqual(commands(s), []);
    await s.close();
  });

  it("sends a link with a download name to download_file under that name, and ignores an empty one", async () => {
    const page = `<!doctype html>
      <a id="named" href="/dest" download="notes.txt">named</a>
      <a id="empty" href="/dest" download>empty</a>
      <a id="blob" download="data.bin">blob</a>
      <a id="data" href="data:text/plain,hi">data</a>
      <script>
        document.getElementById("blob").href = URL.createObjectURL(new Blob(["blob body"]));
      </script>`;
    const s = await h.open(h.site.page(page));
    await s.page.click("#named");
    await settle(s);
    const pageUrl = s.page.url();
    assert.deepEqual(commands(s), [
      ["download_file", {
        params: {
          url: h.site.url("/dest"),
          filename: "notes.txt",
          language: await s.page.evaluate(() => navigator.language),
          user_agent: await s.page.evaluate(() => navigator.userAgent),
          page_url: pageUrl,
        },
      }],
    ]);
    // The web view downloads blob addresses itself.
    const [download] = await Promise.all([s.page.waitForEvent("download"), s.page.click("#blob")]);
    assert.equal(download.suggestedFilename(), "data.bin");
    // Not a download and not internal: cancelled, and a data address opens nothing.
    await s.page.click("#data");
    await settle(s);
    assert.equal(shellPaths(s).length, 0);
    assert.ok(s.consoleLines.some((line) => line.text.startsWith("[Jorv] Cannot open special URL with shell: data:text/plain")));
    assert.equal(s.page.url(), pageUrl);
    // An empty download attribute on an ordinary page address: no download of ours; the web view's own.
    const [own] = await Promise.all([s.page.waitForEvent("download"), s.page.click("#empty")]);
    assert.equal(own.url(), h.site.url("/dest"));
    assert.equal(commands(s).length, 1);
    await s.close();
  });

  it("writes a refused shell open to the console and keeps the click cancelled", async () => {
    const s = await h.open(h.site.page(linkPage("https://example.org/page")), {
      answer: (cmd) => {
        if (cmd === SHELL) throw "shell refused";
        return null;
      },
    });
    const start = s.page.url();
    await s.page.click("#link");
    const line = await s.waitForConsole("[Jorv] Failed to open URL with shell:");
    assert.deepEqual([line.type, line.text], ["error", "[Jorv] Failed to open URL with shell: https://example.org/page shell refused"]);
    assert.equal(s.page.url(), start);
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});

describe("window.open", () => {
  // Runs window.open in the page and tells what came back: the top window, null, or a pop-up.
  const callOpen = (s, args) =>
    s.page.evaluate((callArgs) => {
      const result = window.open(...callArgs.map((arg) => (arg === null ? undefined : arg)));
      return result === window ? "top" : result === null ? "null" : typeof result === "object" ? "popup" : String(result);
    }, args);

  it("routes each address", async () => {
    const external = "https://example.org/x";
    const cases = [
      // [label, config, platform, window.open arguments, result, saved window.open arguments, shell, in place to]
      ["no address", {}, null, [], "popup", [["about:blank", null, null]], [], null],
      ["empty text", {}, null, ["  "], "popup", [["about:blank", null, null]], [], null],
      ["about:blank with a query", {}, null, ["about:blank?x", "w"], "popup", [["about:blank?x", "w", null]], [], null],
      ["in-page address", {}, null, ["#x"], "top", [], [], "#x"],
      ["javascript: address", {}, null, ["javascript:void 0"], "popup", [["javascript:void 0", null, null]], [], null],
      ["external", {}, null, [external], "null", [], [external], null],
      ["external with force_internal_navigation", { force_internal_navigation: true }, null, [external, "n", "width=5"],
        "popup", [[external, "n", "width=5"]], [], null],
      ["internal", {}, null, ["/dest?q=1"], "top", [], [], "/dest?q=1"],
      ["internal with new_window", { new_window: true }, null, ["/dest", "", "width=9"], "popup",
        [["ORIGIN/dest", "", "width=9"]], [], null],
      ["sign-in pop-up name on Linux", {}, null, [external, "oauth2"], "top", [], [], external],
      ["sign-in pop-up name on Windows", {}, WINDOWS, [external, "oauth2", "width=3"], "popup",
        [[external, "oauth2", "width=3"]], [], null],
      ["Apple sign-in name first opens a pop-up", {}, null, ["/dest", "AppleAuthentication"], "popup",
        [["ORIGIN/dest", "AppleAuthentication", null]], [], null],
    ];
    await Promise.all(
      cases.map(async ([label, config, platform, args, result, opened, shell, inPlace]) => {
        const s = await h.open(h.site.page("<!doctype html><title>opener</title>"), {
          config,
          extraScripts: [RECORD_OPEN, ...(platform ? [platform] : [])],
        });
        try {
          const origin = h.site.origin;
          const start = s.page.url();
          assert.equal(await callOpen(s, args), result, label);
          if (inPlace) await s.page.waitForURL(new URL(inPlace, start).href);
          else await settle(s);
          const fill = (list) => list.map((call) => call.map((arg) => (typeof arg === "string" ? arg.replace("ORIGIN", origin) : arg)));
          assert.deepEqual(testCalls(s, "open").map((call) => call.args), fill(opened), label);
          assert.deepEqual(shellPaths(s), shell, label);
        } finally {
          await s.close();
        }
      }),
    );
  });

  it("on Windows opens the sign-in page in place when the pop-up is refused", async () => {
    const s = await h.open(h.site.page("<!doctype html><title>opener</title>"), {
      extraScripts: [WINDOWS, { frames: "main", source: "window.open = () => null;" }],
    });
    const address = "https://example.org/login";
    assert.equal(await callOpen(s, [address, "signin"]), "top");
    await s.page.waitForURL(address);
    await s.close();
  });
});

describe("frame links", () => {
  // A cross-origin frame whose buttons send frame links as the frame-link bridge would.
  const FRAME_URLS = {
    external: "https://example.org/from-frame",
    mail: "mailto:team@example.org",
    internal: "INTERNAL",
    signin: "https://example.org/login",
    ftp: "ftp://example.org/file",
    script: "javascript:alert(1)",
    second: "https://example.org/second",
  };
  const framePage = () => {
    const urls = { ...FRAME_URLS, internal: h.site.url("/dest") };
    return h.site.page(`<!doctype html><body style="margin:0">
      ${Object.keys(urls).map((id) => `<button id="${id}">${id}</button>`).join("")}
      <script>
        const urls = ${JSON.stringify(urls)};
        for (const [id, url] of Object.entries(urls)) {
          document.getElementById(id).addEventListener("click", () => parent.postMessage({ type: "jorv:frame-external-link", url }, "*"));
        }
        // Sent by the frame on its own, as an advertisement could: as it starts, so that it never
        // lands after a click of the test's has given the frame a gesture.
        parent.postMessage({ type: "jorv:frame-external-link", url: "https://example.org/ad" }, "*");
      </script></body>`);
  };
  const topPage = (extra = "") =>
    h.site.page(`<!doctype html><iframe id="child" src="${h.site.url(framePage(), { other: true })}" style="width:600px;height:80px"></iframe>${extra}`);
  const frameOf = (s) => s.page.frames().find((frame) => frame !== s.page.mainFrame());

  it("opens external links clicked in a frame and drops the rest", async () => {
    const s = await h.open(topPage());
    const frame = frameOf(s);
    // No user gesture (nothing clicked yet): a frame cannot open anything on its own. Playwright's
    // evaluate counts as one, so the frame sends this one itself.
    const line = await s.waitForConsole("[Jorv] Frame link dropped: no user gesture:");
    assert.deepEqual([line.type, line.text], ["warning", "[Jorv] Frame link dropped: no user gesture: https://example.org/ad"]);
    for (const id of ["internal", "signin", "ftp", "script", "external", "mail"]) await frame.click(`#${id}`);
    await until(s, (calls) => calls.length === 2, "two shell opens");
    await sleep(100);
    assert.deepEqual(shellPaths(s), [FRAME_URLS.external, FRAME_URLS.mail]);

    // The top page itself and a window that is not one of its frames are no senders.
    await s.page.evaluate(async () => {
      window.postMessage({ type: "jorv:frame-external-link", url: "https://example.org/self" }, "*");
      window.routeFrameLink(window.open("about:blank"), "https://example.org/popup");
      const gone = document.createElement("iframe");
      document.body.append(gone);
      const goneWindow = gone.contentWindow;
      gone.remove();
      window.routeFrameLink(goneWindow, "https://example.org/gone");
      window.routeFrameLink(document.getElementById("child").contentWindow, "not a url");
    });
    await settle(s);
    assert.deepEqual(shellPaths(s), [FRAME_URLS.external, FRAME_URLS.mail]);
    assert.ok(s.consoleLines.some((l) => l.type === "error" && l.text.startsWith("[Jorv] Failed to route frame link:")));
    await s.close();
  });

  it("drops every frame link with force_internal_navigation", async () => {
    const s = await h.open(topPage(), { config: { force_internal_navigation: true } });
    await frameOf(s).click("#external");
    await sleep(200);
    await settle(s);
    assert.deepEqual(commands(s), []);
    await s.close();
  });

  it("opens links sent before the page setup in their order, unless their frame has gone", async () => {
    // The page setup waits for a deferred script, which waits for the test.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    const slow = h.site.route(`/slow-${Date.now()}.js`, async (req, res) => {
      await released;
      res.writeHead(200, { "content-type": "text/javascript", "cache-control": "no-store" }).end("window.slowRan = true;");
    });
    const second = `<iframe id="second" src="${h.site.url(framePage(), { other: true })}" style="width:600px;height:80px"></iframe>`;
    const s = await h.open(topPage(`${second}<script defer src="${slow}"></script>`), { waitUntil: "commit" });
    // Both frames loaded, told apart by their elements' ids.
    const framesById = async () => {
      const found = {};
      for (const frame of s.page.frames()) {
        if (frame === s.page.mainFrame() || !(await frame.$("#second").catch(() => null))) continue;
        found[await (await frame.frameElement()).getAttribute("id")] = frame;
      }
      return found;
    };
    let found = {};
    await until(s, async () => {
      found = await framesById();
      return found.child && found.second;
    }, "load of both frames");
    const { child: first, second: other } = found;
    // Each frame's own link, sent without a gesture, is best dropped before a click gives one.
    const dropped = () => s.consoleLines.filter((line) => line.text.startsWith("[Jorv] Frame link dropped: no user gesture:")).length;
    for (let waited = 0; dropped() < 2 && waited < 2_000; waited += 20) await sleep(20);
    await first.click("#second");
    await first.click("#external");
    await other.click("#mail");
    // The three messages are queued (a loaded machine may take a moment to deliver them).
    await until(s, async () => (await s.page.evaluate(() => window.pendingFrameLinks.length)) >= 3, "queue of the frame links");
    assert.equal(await s.page.evaluate(() => window.pendingFrameLinks.length), 3);
    // The second frame goes before the setup: its link is not opened.
    await s.page.evaluate(() => document.getElementById("second").remove());
    await settle(s);
    assert.deepEqual(commands(s), []);
    release();
    await until(s, (calls) => calls.length === 2, "two shell opens");
    await sleep(100);
    assert.deepEqual(shellPaths(s), [FRAME_URLS.second, FRAME_URLS.external]);
    assert.equal(await s.page.evaluate(() => window.pendingFrameLinks.length), 0);
    await s.close();
  });
});
