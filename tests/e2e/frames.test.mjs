// A frame of another site in the application's page (an advertisement, a widget, a payment form)
// acts only when the user acts in it: no download and no window without a click, while the
// application's own page keeps its downloads and windows, click or not. And the program's own
// questions to a page never count as the user's hand in it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closeWindow, launch, makeHome, setUpFile, sleep, until, variantConfig } from "./lib.mjs";
import { waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";

const off = variantConfig("frames");
const on = variantConfig("frames-windows");
// The frames' site: another origin on loopback.
const otherPort = off.port + 1;
const otherOrigin = `http://127.0.0.1:${otherPort}`;
const { servers } = setUpFile({
  servers: { off: off.port, on: on.port, other: otherPort },
});
const other = servers.other;

/** A page of `title` that reports with `report(event, extra)` and runs `script` once loaded. */
const page = (title, script, body = "") => `<!doctype html><html><head><meta charset="utf-8">
<title>${title}</title></head><body style="margin:0;font:20px sans-serif">${body}<script>
  const report = (event, extra = {}) => fetch("/report?" + new URLSearchParams({ event, ...extra }));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const link = (href, name, { attach = true } = {}) => {
    const a = document.createElement("a");
    a.href = href;
    a.download = name;
    if (attach) document.body.append(a);
    a.click();
    a.remove();
  };
  addEventListener("load", async () => { ${script} });
</script></body></html>`;

/** The application's page: the frame of the other site at the window's top left, 600 x 400. */
const withFrame = (title, script, body = "") =>
  page(
    title,
    script,
    `<iframe src="${otherOrigin}/frame" style="position:fixed;left:0;top:0;width:600px;height:400px;border:0"></iframe>${body}`,
  );

const attachment = (name, body) => (req, res) =>
  res
    .writeHead(200, {
      "content-type": "application/octet-stream",
      "content-disposition": `attachment; filename=${name}`,
      "cache-control": "no-store",
    })
    .end(body);

const downloadsOf = (home) => path.join(home.HOME, "Downloads/tesmora");
const filesIn = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []);
const refusals = (app, what) => app.jorvLines().filter((line) => line.startsWith(`[Jorv] Refused a ${what} `));

test("a frame of another site gets no download without a click; the page's own land as before", async (t) => {
  const home = makeHome("frames-downloads");
  // A timer in the frame clicks blob links (one of them never in the document), a data link, and
  // then takes the frame to an attachment.
  other.reset({
    "/frame": page(
      "Frame",
      `for (const n of [1, 2, 3]) {
        await pause(200);
        link(URL.createObjectURL(new Blob(["from the frame"])), "notes.txt");
      }
      await pause(200);
      link(URL.createObjectURL(new Blob(["from the frame"])), "loose.txt", { attach: false });
      await pause(200);
      link("data:application/octet-stream,frame%20bytes", "frame.bin");
      await pause(200);
      await report("tried");
      location.href = "/invoice";`,
    ),
    "/invoice": attachment("invoice.exe", "MZ from the frame"),
  });
  // Once the frame is done, the page downloads without a click too: a blob, a data link never in
  // the document, and an attachment it takes the top frame to.
  const server = servers.off;
  server.reset({
    "/": withFrame(
      "Frame downloads",
      `while (!(await fetch("/go")).ok) await pause(100);
      link(URL.createObjectURL(new Blob(["the page's notes"])), "page-notes.txt");
      await pause(200);
      link("data:application/octet-stream,page%20bytes", "page.bin", { attach: false });
      await pause(200);
      location.href = "/report.pdf";`,
    ),
    "/report.pdf": attachment("report.pdf", "%PDF the page's report"),
  });
  const app = launch(t, "frames", { home });
  await waitForVisibleWindow(app);
  await other.waitForReport("the frame's tries", (r) => r.event === "tried");
  await until("the frame's attachment to be fetched", () => other.requests.some((r) => r.path === "/invoice"));
  server.routes["/go"] = "go";

  const folder = downloadsOf(home);
  const mine = ["page-notes.txt", "page.bin", "report.pdf"];
  await until("the page's own downloads", () => mine.every((name) => filesIn(folder).includes(name)), {
    timeout: 15_000,
  });
  await until("a line for each refused download", () => refusals(app, "download").length >= 6);
  await sleep(500); // room for a wrongly saved file to land
  assert.deepEqual(filesIn(folder), mine);
  assert.equal(fs.readFileSync(path.join(folder, "page-notes.txt"), "utf8"), "the page's notes");
  assert.equal(fs.readFileSync(path.join(folder, "report.pdf"), "utf8"), "%PDF the page's report");
  const lines = refusals(app, "download");
  const blob = `[Jorv] Refused a download of blob:${otherOrigin}/`;
  assert.equal(lines.filter((line) => line.startsWith(blob)).length, 4, lines.join("\n"));
  assert.ok(lines.some((line) => line.startsWith("[Jorv] Refused a download of data:application/octet-stream,frame%20bytes: ")));
  assert.ok(lines.some((line) => line.startsWith(`[Jorv] Refused a download of ${otherOrigin}/invoice: `)));
  assert.equal(lines.length, 6, lines.join("\n"));
  assert.match(lines[0], /: started without the user's click, and not by the page's own site$/);
});

test("a click of the user in a frame of another site downloads what it links", async (t) => {
  const home = makeHome("frames-clicked");
  // Two links filling the frame: a blob one above, the frame's attachment below.
  other.reset({
    "/frame": page(
      "Frame",
      `const a = document.getElementById("blob");
      a.href = URL.createObjectURL(new Blob(["clicked in the frame"]));
      await report("ready");`,
      `<a id="blob" download="clicked.txt" style="display:block;height:200px;background:#2b6cb0">blob</a>
      <a href="/invoice" style="display:block;height:200px;background:#2f855a">attachment</a>`,
    ),
    "/invoice": attachment("invoice.exe", "MZ clicked"),
  });
  servers.off.reset({ "/": withFrame("Frame clicks", "") });
  const app = launch(t, "frames", { home });
  const window = await waitForVisibleWindow(app);
  await other.waitForReport("the frame's links", (r) => r.event === "ready");
  const folder = downloadsOf(home);
  for (const [y, name] of [[100, "clicked.txt"], [300, "invoice.exe"]]) {
    await xdotool(app, "mousemove", "--window", String(window.id), "300", String(y), "click", "1");
    await until(`${name} in the download folder`, () => filesIn(folder).includes(name), { timeout: 15_000 });
  }
  await until("the files written", () => fs.readFileSync(path.join(folder, "invoice.exe"), "utf8") === "MZ clicked");
  assert.equal(fs.readFileSync(path.join(folder, "clicked.txt"), "utf8"), "clicked in the frame");
  assert.deepEqual(refusals(app, "download"), []);
});

test("a click of the user in the page beside the frame opens its window and downloads as before", async (t) => {
  const home = makeHome("frames-page-click");
  other.reset({ "/frame": page("Frame", "") });
  servers.off.reset({
    "/": withFrame(
      "Page click",
      `document.getElementById("own").addEventListener("click", () => {
        const view = window.open("about:blank");
        view.document.write("<title>Clicked</title>");
        view.document.close();
        link(URL.createObjectURL(new Blob(["clicked in the page"])), "page.txt");
      });
      await report("ready");`,
      `<button id="own" style="position:fixed;left:620px;top:0;width:260px;height:400px">Open</button>`,
    ),
  });
  const app = launch(t, "frames", { home });
  const window = await waitForVisibleWindow(app);
  await servers.off.waitForReport("the page's button", (r) => r.event === "ready");
  await xdotool(app, "mousemove", "--window", String(window.id), "750", "200", "click", "1");
  await until("the page's window", async () => (await windowsOf(app)).some((w) => w.viewable && w.name === "Clicked"));
  const saved = path.join(downloadsOf(home), "page.txt");
  await until("the page's download", () => fs.existsSync(saved) && fs.readFileSync(saved, "utf8") === "clicked in the page");
  assert.deepEqual([...refusals(app, "window"), ...refusals(app, "download")], []);
});

// A blank window made up as the program's own, with a password form, as a frame would show it.
const lookAlike = `view.document.write("<title>${off.window.title}</title><form><input type=password></form>");
      view.document.close();`;

for (const variant of [off, on]) {
  const name = variant === off ? "frames" : "frames-windows";
  test(`${name}: a frame's window.open from a timer opens nothing; the page's own opens as before`, async (t) => {
    other.reset({
      "/frame": page(
        "Frame",
        `await pause(300);
        const view = window.open("about:blank");
        if (view) { ${lookAlike} }
        await report("opened", { got: String(view !== null) });`,
      ),
    });
    const server = variant === off ? servers.off : servers.on;
    server.reset({
      "/": withFrame(
        "Frame windows",
        `while (!(await fetch("/go")).ok) await pause(100);
        const view = window.open("about:blank");
        view.document.write("<title>The page's own</title><h1>Own</h1>");
        view.document.close();
        await report("own", { got: String(view !== null) });`,
      ),
    });
    const app = launch(t, name, { home: makeHome(`${name}-opens`) });
    const main = await waitForVisibleWindow(app);
    const tried = await other.waitForReport("the frame's window.open", (r) => r.event === "opened");
    assert.equal(tried.got, "false", "window.open gave the frame a window");
    server.routes["/go"] = "go";
    const own = await server.waitForReport("the page's window.open", (r) => r.event === "own");
    assert.equal(own.got, "true");
    const viewable = async () => (await windowsOf(app)).filter((w) => w.viewable);
    await until("the page's own window", async () => (await viewable()).some((w) => w.name === "The page's own"));
    await sleep(500); // room for a wrongly opened window to show
    assert.deepEqual((await viewable()).map((w) => w.name).sort(), [variant.window.title, "The page's own"].sort());
    assert.ok((await viewable()).some((w) => w.id === main.id));
    assert.deepEqual(refusals(app, "window"), [
      "[Jorv] Refused a window for about:blank: asked for without the user's click, and not by the page's own site",
    ]);
  });
}

test("a click in a frame of another site opens its sign-in pop-up", async (t) => {
  other.reset({
    "/frame": page(
      "Frame",
      `document.getElementById("sign-in").addEventListener("click", () => {
        const view = window.open("${otherOrigin}/oauth/authorize", "auth-popup", "width=420,height=320");
        report("opened", { got: String(view !== null) });
      });
      await report("ready");`,
      `<button id="sign-in" style="width:600px;height:400px;font:28px sans-serif">Sign in</button>`,
    ),
    "/oauth/authorize": page("Sign-in", `await report("sign-in", { opener: String(window.opener !== null) });`),
  });
  servers.on.reset({ "/": withFrame("Frame sign-in", "") });
  const app = launch(t, "frames-windows", { home: makeHome("frames-sign-in") });
  const window = await waitForVisibleWindow(app);
  await other.waitForReport("the frame's button", (r) => r.event === "ready");
  await xdotool(app, "mousemove", "--window", String(window.id), "300", "200", "click", "1");
  assert.equal((await other.waitForReport("the frame's window.open", (r) => r.event === "opened")).got, "true");
  const signIn = await other.waitForReport("the sign-in page", (r) => r.event === "sign-in");
  assert.equal(signIn.opener, "true");
  await until("the sign-in window", async () =>
    (await windowsOf(app)).some((w) => w.viewable && w.id !== window.id && w.name === "127.0.0.1"),
  );
  assert.deepEqual(refusals(app, "window"), []);
});

// The page reports whether it has ever seen the user's hand once the program has asked it what
// it asks at every load and shown it a download's status messages.
const untouched = (script) =>
  page(
    "Untouched",
    `const toasts = [];
    const shown = window.jorvToast;
    Object.defineProperty(window, "jorvToast", { configurable: true, value: (message) => {
      toasts.push(message);
      return shown(message);
    }});
    const params = { params: { url: location.origin + "/files/notes.txt", filename: "notes.txt", language: "en" } };
    await window.__JORV_BRIDGE__.invoke("download_file", params);
    while (toasts.length < 2) await pause(100);
    ${script}
    await report("activation", { active: String(navigator.userActivation.hasBeenActive), toasts: toasts.join("|") });`,
  );

test("a page nobody touched has no user activation after the program's questions, and its veto asks nothing", async (t) => {
  const server = servers.off;
  server.reset({
    "/": untouched(`addEventListener("beforeunload", (event) => { event.preventDefault(); event.returnValue = "stay"; });`),
    "/files/notes.txt": (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end("notes"),
  });
  const app = launch(t, "frames", { home: makeHome("frames-untouched") });
  const window = await waitForVisibleWindow(app);
  const seen = await server.waitForReport("the page's activation", (r) => r.event === "activation");
  assert.equal(seen.toasts, "Start downloading~|Download successful, saved to download directory~");
  assert.equal(seen.active, "false");
  await closeWindow(app, window);
  assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
});

test("pages of one window group nobody touched have no user activation after a command's caller search", async (t) => {
  const server = servers.off;
  // With a window of its own open, the page's call is searched for among both pages.
  server.reset({
    "/": untouched(`
      const view = window.open("about:blank");
      view.document.write("<title>Blank</title>");
      view.document.close();
      await window.__JORV_BRIDGE__.invoke("close_notification", { id: "probe" });
      await report("blank", { active: String(view.navigator.userActivation.hasBeenActive) });`),
    "/files/notes.txt": (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end("notes"),
  });
  const app = launch(t, "frames", { home: makeHome("frames-untouched-group") });
  await waitForVisibleWindow(app);
  const seen = await server.waitForReport("the page's activation", (r) => r.event === "activation");
  assert.equal(seen.active, "false");
  assert.equal((await server.waitForReport("the blank window's", (r) => r.event === "blank")).active, "false");
});
