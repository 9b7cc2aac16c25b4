import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";
import { commands, platformScript, settle, testCalls, until } from "./session.mjs";

let h;
before(async () => {
  h = await createHarness();
  h.site.route("/files/report.pdf", { body: "%PDF-1.4 report", type: "application/pdf" });
  h.site.route("/img/photo.png", { body: "not really a png", type: "image/png" });
});
after(() => h?.close());

const PLAIN = "<!doctype html><title>plain</title><p>page</p>";
const CHINESE = platformScript({ language: "zh-CN" });
const TIMESTAMP = "\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}-\\d{3}Z";

// Records the page notifications the download errors make, with the permission granted.
const RECORD_NOTIFICATIONS = {
  frames: "main",
  source: `window.Notification = class {
    static permission = "granted";
    constructor(title, options) { window.__JORV_BRIDGE__.invoke("test:notification", { title, body: options.body }); }
  };`,
};

const DENY_NOTIFICATIONS = { frames: "main", source: 'Notification.permission = "denied";' };

describe("download detection", () => {
  it("tells files to download from pages and media", async () => {
    const s = await h.open(h.site.page(PLAIN));
    const cases = [
      // [address, isDownloadableFile, getExtension]
      ["https://example.org/docs/report.pdf?v=2", true, "pdf"],
      ["https://example.org/photo.JPG", false, "jpg"],
      ["https://example.org/archive.zip#part", true, "zip"],
      ["https://example.org/a.b/c", false, "b/c"],
      ["https://example.org/a.b/c?download", true, "b/c"],
      ["https://example.org/x?attachment=", true, ""],
      ["https://example.org/image.png?download=1", false, "png"],
      ["https://example.org/files/x", false, ""],
      ["https://example.org/downloads/x", false, ""],
      ["https://example.org/Download/x", true, ""],
      ["https://example.org/api/data.json", false, "json"],
      ["https://example.org/setup.EXE", true, "exe"],
      ["https://example.org/font.woff2", true, "woff2"],
      ["not an address", false, ""],
    ];
    const results = await s.page.evaluate(
      (list) => list.map(([url]) => [url, window.isDownloadableFile(url), window.getExtension(url)]),
      cases,
    );
    assert.deepEqual(results, cases);
    assert.deepEqual(
      await s.page.evaluate(() => [
        window.ALL_DOWNLOADABLE_EXTENSIONS.length,
        window.PREVIEWABLE_MEDIA_EXTENSIONS.length,
        window.DOWNLOAD_PATH_PATTERNS,
        Object.keys(window.DOWNLOADABLE_FILE_EXTENSIONS),
      ]),
      [61, 25, ["/download/"], ["documents", "archives", "data", "scripts", "fonts", "design", "system"]],
    );
    await s.close();
  });

  it("names downloads after the address, or after the time with the image type", async () => {
    const s = await h.open(h.site.page(PLAIN));
    const cases = [
      ["https://example.org/Quarterly%20Report.pdf?x=1", "^Quarterly%20Report\\.pdf$"],
      ["data:image/svg+xml;base64,PHN2Zz4=", `^image-${TIMESTAMP}\\.svg$`],
      ["data:image/jpeg;base64,AAAA", `^image-${TIMESTAMP}\\.jpg$`],
      ["https://example.org/video/stream", `^image-${TIMESTAMP}\\.png$`],
      ["https://example.org/thumb/webp/42", `^image-${TIMESTAMP}\\.webp$`],
      ["not an address", `^image-${TIMESTAMP}\\.png$`],
    ];
    for (const [url, pattern] of cases) {
      assert.match(await s.page.evaluate((address) => window.getFilenameFromUrl(address), url), new RegExp(pattern), url);
    }
    await s.close();
  });

  it("reads Chinese from the language as written", async () => {
    const s = await h.open(h.site.page(PLAIN));
    const languages = { "zh-CN": true, "en-TW": true, "en-HK": true, zh: true, "ZH-cn": false, "en-US": false, "": false };
    const results = await s.page.evaluate(
      (list) => Object.fromEntries(list.map((language) => [language, Boolean(window.isChineseLanguage(language))])),
      Object.keys(languages),
    );
    assert.deepEqual(results, languages);
    await s.close();
  });
});

describe("download_file and its fallback", () => {
  const LINK = '<!doctype html><a id="file" href="/files/report.pdf">report</a>';

  it("falls back to the web view's own download when the permission check refuses, with or without Command", async () => {
    for (const refusal of ["Command download_file not allowed by ACL", "download_file not allowed by ACL"]) {
      const s = await h.open(h.site.page(LINK), {
        answer: (cmd) => {
          if (cmd === "download_file") throw refusal;
          return null;
        },
      });
      const [download] = await Promise.all([s.page.waitForEvent("download"), s.page.click("#file")]);
      assert.deepEqual([download.url(), download.suggestedFilename()], [h.site.url("/files/report.pdf"), "report.pdf"]);
      assert.deepEqual(commands(s).map(([cmd]) => cmd), ["download_file"]);
      // The hidden link is gone again, and nothing was written to the console.
      assert.equal(await s.page.evaluate(() => document.querySelectorAll("a").length), 1);
      assert.deepEqual(s.consoleLines.filter((line) => line.type === "error"), []);
      await s.close();
    }
  });

  it("aims the fallback link at the web view's download frame, out of the page's sight, when the file is on another origin", async () => {
    // Chromium takes the link aimed at the download frame for a pop-up of that name; the program's
    // web view turns it into its own download. The runtime writes its secret frame name in place
    // of the placeholder. The page's own script watches everything it could: the document, its
    // clicks, and the functions a link is made with, wrapped as a page would wrap them.
    const WATCHER = `<script>
      window.__seen = [];
      const note = (what) => window.__seen.push(String(what));
      new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => note(n.outerHTML))))
        .observe(document, { childList: true, subtree: true, attributes: true });
      addEventListener("click", (event) => note(event.target.outerHTML), true);
      for (const [proto, name] of [[Element.prototype, "setAttribute"], [HTMLElement.prototype, "click"],
        [Document.prototype, "createElement"], [HTMLAnchorElement.prototype, "dispatchEvent"]]) {
        const original = proto[name];
        proto[name] = function (...args) { note(args.join(" ")); return original.apply(this, args); };
      }
    </script>`;
    const other = h.site.url("/files/report.pdf", { other: true });
    const s = await h.open(h.site.page(`<!doctype html>${WATCHER}<a id="file" href="${other}">report</a>`), {
      answer: (cmd) => {
        if (cmd === "download_file") throw "Command download_file not allowed by ACL";
        return null;
      },
    });
    const page = s.page.url();
    const [popup] = await Promise.all([s.context.waitForEvent("page"), s.page.click("#file")]);
    await popup.waitForLoadState();
    assert.deepEqual([popup.url(), await popup.evaluate(() => window.name)], [other, "__JORV_DOWNLOAD_FRAME__"]);
    assert.equal(s.page.url(), page);
    const seen = await s.page.evaluate(() => window.__seen);
    assert.ok(seen.length > 0, "the watcher saw the user's click");
    assert.deepEqual(seen.filter((line) => line.includes("DOWNLOAD_FRAME") || line.includes("target")), []);
    await s.close();
  });

  it("shows other rejections as a notification, or on the console without permission, in the page's language", async () => {
    const cases = [
      // [label, extra scripts, rejection, notification, console message]
      ["English notification", [RECORD_NOTIFICATIONS], "Download failed~", { title: "Download Error", body: "Download failed: report.pdf" }, null],
      ["a refusal with text in front is no refusal", [RECORD_NOTIFICATIONS], "Error: Command download_file not allowed by ACL",
        { title: "Download Error", body: "Download failed: report.pdf" }, null],
      ["Chinese notification", [CHINESE, RECORD_NOTIFICATIONS], "boom", { title: "下载错误", body: "下载失败: report.pdf" }, null],
      // The bridged Notification reports "granted" until the page turns its notifications off.
      ["no permission", [DENY_NOTIFICATIONS], "boom", null, "[Jorv] Download failed: report.pdf"],
    ];
    for (const [label, extraScripts, rejection, notification, message] of cases) {
      const s = await h.open(h.site.page(LINK), {
        extraScripts,
        answer: (cmd) => {
          if (cmd === "download_file") throw rejection;
          return null;
        },
      });
      let downloads = 0;
      s.page.on("download", () => (downloads += 1));
      await s.page.click("#file");
      const line = await s.waitForConsole("[Jorv] Failed to download file:");
      assert.deepEqual([line.type, line.text], ["error", `[Jorv] Failed to download file: report.pdf ${rejection}`], label);
      if (message) await s.waitForConsole(message);
      await settle(s);
      assert.deepEqual(testCalls(s, "notification"), notification ? [notification] : [], label);
      assert.equal(downloads, 0, label);
      assert.deepEqual(s.errors, [], label);
      await s.close();
    }
  });

  it("leaves the language out of the record when the page reports none", async () => {
    const s = await h.open(h.site.page(LINK), { extraScripts: [platformScript({ language: "" })] });
    await s.page.click("#file");
    await until(s, (calls) => calls.length === 1, "download_file");
    assert.deepEqual(Object.keys(commands(s)[0][1].params), ["url", "filename", "user_agent", "page_url"]);
    await s.close();
  });
});

describe("context menu", () => {
  const PAGE = `<!doctype html><style>body { margin: 0; } img, video, div, a { display: block; width: 120px; height: 40px; }</style>
    <img id="image" src="/img/photo.png">
    <video id="video" src="/media/clip.mp4"></video>
    <a id="file" href="/files/report.pdf">report</a>
    <a id="page" href="https://example.org/page">page</a>
    <a id="wrapped" href="https://example.org/page"><img id="inner" src="/img/photo.png"></a>
    <div id="background" style="background-image: url('/img/bg.png')"><span id="inside">inside</span></div>
    <p id="text">plain text</p>
    <script>window.pageMenus = 0; document.addEventListener("contextmenu", () => pageMenus++);</script>`;
  const RECORD_CLIPBOARD = {
    frames: "main",
    source: `navigator.clipboard.writeText = (text) => window.__JORV_BRIDGE__.invoke("test:clipboard", { text });`,
  };
  const menuTexts = (s) => s.page.evaluate(() => {
    const menu = document.getElementById("jorv-context-menu");
    return menu && menu.style.display !== "none" ? [...menu.children].map((item) => item.textContent) : null;
  });
  const openMenu = async (s, selector, position) => {
    await s.page.click(selector, { button: "right", position });
    return menuTexts(s);
  };
  const choose = (s, text) => s.page.click(`#jorv-context-menu >> text="${text}"`);

  it("offers entries by target, in English and Chinese, and leaves plain text to the web view", async () => {
    const english = ["Download Image", "Copy Address", "Open in Browser"];
    const chinese = ["下载图片", "复制地址", "浏览器打开"];
    const cases = [
      ["#image", english, chinese],
      ["#video", ["Download Video", english[1], english[2]], ["下载视频", chinese[1], chinese[2]]],
      ["#file", ["Download File", english[1], english[2]], ["下载文件", chinese[1], chinese[2]]],
      ["#page", english.slice(1), chinese.slice(1)],
      ["#inner", english, chinese],
      ["#background", english, chinese],
      ["#inside", english, chinese],
      ["#text", null, null],
    ];
    for (const [language, column] of [["en-US", 1], ["zh-CN", 2]]) {
      const s = await h.open(h.site.page(PAGE), { extraScripts: [platformScript({ language })] });
      for (const row of cases) {
        assert.deepEqual(await openMenu(s, row[0]), row[column], `${language} ${row[0]}`);
        await s.page.keyboard.press("Escape");
      }
      // The page heard only the right-click on plain text.
      assert.equal(await s.page.evaluate(() => window.pageMenus), 1);
      await s.close();
    }
  });

  it("runs each entry and hides the menu after it", async () => {
    const s = await h.open(h.site.page(PAGE), { extraScripts: [RECORD_CLIPBOARD] });
    const image = h.site.url("/img/photo.png");
    await openMenu(s, "#image");
    await choose(s, "Download Image");
    assert.equal(await menuTexts(s), null);
    await openMenu(s, "#background");
    await choose(s, "Copy Address");
    await openMenu(s, "#video");
    await choose(s, "Open in Browser");
    await openMenu(s, "#file");
    await choose(s, "Download File");
    await settle(s);
    assert.deepEqual(
      commands(s).map(([cmd, args]) => [cmd, args.params ? [args.params.url, args.params.filename] : args.path]),
      [
        ["download_file", [image, "photo.png"]],
        ["plugin:shell|open", h.site.url("/media/clip.mp4")],
        ["download_file", [h.site.url("/files/report.pdf"), "report.pdf"]],
      ],
    );
    assert.deepEqual(testCalls(s, "clipboard"), [{ text: "/img/bg.png" }]);
    await s.close();
  });

  it("downloads a data image through the web view under a name from its type", async () => {
    const dataImage = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";
    const s = await h.open(h.site.page(`<!doctype html><img id="data" src="${dataImage}" style="width:50px;height:50px">`));
    await openMenu(s, "#data");
    const [download] = await Promise.all([s.page.waitForEvent("download"), choose(s, "Download Image")]);
    assert.match(download.suggestedFilename(), new RegExp(`^image-${TIMESTAMP}\\.jpg$`));
    await settle(s);
    assert.deepEqual(commands(s), []);
    await s.close();
  });

  it("takes the theme's colours, opens away from the edges and hides on Escape or a click", async () => {
    const s = await h.open(h.site.page(`<!doctype html><style>body { margin: 0; height: 100vh; }</style>
      <a id="corner" href="https://example.org/page" style="position: fixed; right: 0; bottom: 0; width: 20px; height: 20px">x</a>
      <a id="top" href="https://example.org/page" style="position: fixed; left: 0; top: 0; width: 20px; height: 20px">x</a>`));
    const menuBox = () => s.page.evaluate(() => {
      const menu = document.getElementById("jorv-context-menu");
      const box = menu.getBoundingClientRect();
      const style = getComputedStyle(menu);
      return { left: box.left, top: box.top, right: box.right, bottom: box.bottom, background: style.backgroundColor, z: style.zIndex, count: document.querySelectorAll("#jorv-context-menu").length };
    });
    const viewport = s.page.viewportSize();

    await openMenu(s, "#top", { x: 5, y: 5 });
    const light = await menuBox();
    assert.deepEqual([light.left, light.top, light.background, light.z], [5, 5, "rgb(255, 255, 255)", "999999"]);
    await s.page.keyboard.press("Escape");
    assert.equal(await menuTexts(s), null);

    await s.page.emulateMedia({ colorScheme: "dark" });
    await openMenu(s, "#corner", { x: 10, y: 10 });
    const dark = await menuBox();
    const [x, y] = [viewport.width - 10, viewport.height - 10];
    assert.deepEqual([dark.right, dark.bottom, dark.background, dark.count], [x, y, "rgb(45, 45, 45)", 1]);
    // Hovering an entry lights it in the theme's colour.
    await s.page.hover('#jorv-context-menu >> text="Copy Address"');
    assert.equal(
      await s.page.evaluate(() => document.getElementById("jorv-context-menu").children[0].style.backgroundColor),
      "rgb(64, 64, 64)",
    );
    await s.page.mouse.click(300, 300);
    assert.equal(await menuTexts(s), null);
    await s.close();
  });
});
