// Downloads as a user meets them: a page asks for a file and it lands in the configured folder
// with the status messages shown in the page; blob and data downloads land through the web
// view's own download; a file the user already has is never touched.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launch, makeHome, reportingPage, screenshot, setUpFile, sleep, until } from "./lib.mjs";
import { variantConfig, visibleWindows, waitForVisibleWindow } from "./lib.mjs";

const variant = variantConfig("downloads");
const relative = variantConfig("downloads-relative-dir");
// A site the program was not configured for: its pages may not call the commands.
const otherPort = relative.port + 1;
const otherOrigin = `http://127.0.0.1:${otherPort}`;
const {
  servers: { main: server, relative: relativeServer, other: otherServer },
} = setUpFile({ servers: { main: variant.port, relative: relative.port, other: otherPort } });

// Every status message the page shows is reported, and so is each command's outcome.
const watchToasts = `
  const shown = window.jorvToast;
  Object.defineProperty(window, "jorvToast", { configurable: true, value: (message) => {
    fetch("/report?" + new URLSearchParams({ event: "toast", message }));
    return shown(message);
  }});
  const outcome = (name, promise) => promise.then(
    () => fetch("/report?" + new URLSearchParams({ event: "done", name })),
    (error) => fetch("/report?" + new URLSearchParams({ event: "failed", name, error: String(error) })));
`;

const pageScript = `
  ${watchToasts}
  document.cookie = "sid=page-cookie";
  const bridge = window.__JORV_BRIDGE__;
  const params = (file, filename) => ({ params: {
    url: location.origin + file, filename, language: "en",
    user_agent: navigator.userAgent, page_url: location.href + "#frag" } });
  await outcome("report", bridge.invoke("download_file", params("/files/report.pdf", "report.pdf")));
  await outcome("missing", bridge.invoke("download_file", params("/files/missing.pdf", "m.pdf")));
  const link = (href, name) => {
    const a = document.createElement("a");
    a.href = href;
    if (name !== undefined) a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
  };
  link(URL.createObjectURL(new Blob(["made in the page"], { type: "text/plain" })), "notes.txt");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  link("data:application/octet-stream,data%20bytes", "data.bin");
`;

test("a page's downloads land in the configured folder under new names", async (t) => {
  const home = makeHome("downloads");
  const folder = path.join(home.HOME, "Downloads/tesmora");
  fs.mkdirSync(folder, { recursive: true });
  // The user's own files, with the names the downloads ask for.
  fs.writeFileSync(path.join(folder, "report.pdf"), "the user's report");
  fs.writeFileSync(path.join(folder, "notes.txt"), "the user's notes");

  let fileRequest;
  server.routes = {
    "/": reportingPage({ heading: "Downloads", afterLoad: pageScript }),
    "/files/report.pdf": (req, res) => {
      fileRequest = req.headers;
      res.writeHead(200, { "content-type": "application/pdf" }).end("%PDF fetched natively");
    },
  };
  const app = launch(t, "downloads", { home });
  const window = await waitForVisibleWindow(app);

  const report = await server.waitForReport("the native download", (r) => r.name === "report");
  assert.equal(report.event, "done");
  assert.equal(fs.readFileSync(path.join(folder, "report.pdf"), "utf8"), "the user's report");
  assert.equal(fs.readFileSync(path.join(folder, "report-1.pdf"), "utf8"), "%PDF fetched natively");
  // Fetched as the page: its cookie, its user agent, and the page as referrer without fragment.
  assert.equal(fileRequest.cookie, "sid=page-cookie");
  assert.match(fileRequest["user-agent"], /X11; Linux x86_64/);
  assert.equal(fileRequest.referer, `http://127.0.0.1:${variant.port}/`);

  const missing = await server.waitForReport("the failed download", (r) => r.name === "missing");
  assert.equal(missing.event, "failed");
  assert.equal(missing.error, "Download failed with HTTP status 404 Not Found");

  const blob = await until("the blob download", () => {
    const file = path.join(folder, "notes-1.txt");
    return fs.existsSync(file) && fs.readFileSync(file, "utf8") === "made in the page";
  });
  assert.ok(blob);
  assert.equal(fs.readFileSync(path.join(folder, "notes.txt"), "utf8"), "the user's notes");
  const dataFile = await until("the data download", () =>
    fs.readdirSync(folder).find((name) => {
      const text = fs.readFileSync(path.join(folder, name), "utf8");
      return text === "data bytes";
    }),
  );
  t.diagnostic(`the data download is saved as ${dataFile}`);

  const toasts = () => server.reports.filter((r) => r.event === "toast").map((r) => r.message);
  await until("the web view's downloads to be announced", () =>
    toasts().filter((m) => m === "Download successful, saved to download directory~").length >= 3,
  );
  assert.deepEqual(toasts().slice(0, 4), [
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Start downloading~",
    "Download failed~",
  ]);
  assert.deepEqual(fs.readdirSync(folder).sort(), [dataFile, "notes-1.txt", "notes.txt", "report-1.pdf", "report.pdf"].sort());
  await screenshot(t, app, window, "downloads");
});

test("a download folder that is not absolute stops every download and says so", async (t) => {
  const home = makeHome("downloads-relative");
  relativeServer.routes = {
    "/": reportingPage({
      heading: "Relative folder",
      afterLoad: `
        ${watchToasts}
        await outcome("native", window.__JORV_BRIDGE__.invoke("download_file", { params: {
          url: location.origin + "/files/a.txt", filename: "a.txt", language: "en" } }));
        const a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob(["x"]));
        a.download = "blob.txt";
        document.body.append(a);
        a.click();`,
    }),
    "/files/a.txt": (req, res) => res.writeHead(200).end("a"),
  };
  const app = launch(t, "downloads-relative-dir", { home });
  await waitForVisibleWindow(app);
  const native = await relativeServer.waitForReport("the refused download", (r) => r.name === "native");
  assert.equal(native.event, "failed");
  assert.equal(native.error, "Download directory must be an absolute path or ~/path");
  await until("the web view's download to be refused", () =>
    app.jorvLines().includes(
      "[Jorv] Failed to resolve download dir: Download directory must be an absolute path or ~/path",
    ),
  );
  const toasts = () => relativeServer.reports.filter((r) => r.event === "toast").map((r) => r.message);
  await until("both refusals in the page", () =>
    toasts().filter((m) => m === "Cannot save to the download directory~").length === 2,
  );
  assert.ok(!relativeServer.requests.some((r) => r.path === "/files/a.txt"));
  assert.ok(!fs.existsSync(path.join(home.HOME, "Downloads")));
  assert.ok(!fs.existsSync(path.join(home.HOME, "blob.txt")));
});

test("a refused download of a file on another site lands in the folder and the page stays", async (t) => {
  const home = makeHome("downloads-other-origin");
  const folder = path.join(home.HOME, "Downloads/tesmora");
  // A text file the web view could show, on the configured site: another origin for the page below.
  const file = `http://127.0.0.1:${variant.port}/files/notes.txt`;
  server.routes = {
    "/": reportingPage({ heading: "Start", afterLoad: `location.href = ${JSON.stringify(`${otherOrigin}/`)};` }),
    "/files/notes.txt": (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end("notes from the other site"),
  };
  // Its download_file is refused, so the page falls back to a hidden link; it says it is still
  // there every 300 ms.
  otherServer.routes = {
    "/": reportingPage({
      heading: "Other site",
      afterLoad: `
        setInterval(() => fetch("/report?" + new URLSearchParams({ event: "alive", href: location.href })), 300);
        const a = document.createElement("a");
        a.href = ${JSON.stringify(file)};
        a.textContent = "notes";
        document.body.append(a);
        a.click();`,
    }),
  };
  const app = launch(t, "downloads", { home });
  const window = await waitForVisibleWindow(app);
  await otherServer.waitForReport("the other site's page", (r) => r.event === "load");
  const saved = path.join(folder, "notes.txt");
  await until("the file in the download folder", () => fs.existsSync(saved) && fs.readFileSync(saved, "utf8") !== "", {
    timeout: 15_000,
  });
  assert.equal(fs.readFileSync(saved, "utf8"), "notes from the other site");
  const alive = () => otherServer.reports.filter((r) => r.event === "alive").length;
  const before = alive();
  await until("the page to go on", () => alive() >= before + 3, { timeout: 10_000 });
  assert.equal(otherServer.reports.at(-1).href, `${otherOrigin}/`);
  assert.deepEqual(fs.readdirSync(folder), ["notes.txt"]);
  await screenshot(t, app, window, "downloads-other-origin");
});

test("a frame of another site or the page's own script naming the download frame gets no download", async (t) => {
  const home = makeHome("downloads-forged-frame");
  const folder = path.join(home.HOME, "Downloads/tesmora");
  const file = (name) => (req, res) => res.writeHead(200, { "content-type": "text/plain" }).end(`forged ${name}`);
  // No file extension: the page's link routing would take a file's link for a download of its own.
  const files = (prefix) => Object.fromEntries([1, 2, 3].map((n) => [`/files/${prefix}-${n}`, file(`${prefix}-${n}`)]));
  // Script clicks, without the user, on links aimed at the frame name of the web view's download.
  const forge = (prefix) => `
    for (const n of [1, 2, 3]) {
      const a = document.createElement("a");
      a.href = "/files/${prefix}-" + n;
      a.target = "jorv-download";
      document.body.append(a);
      a.click();
    }`;
  otherServer.reset({
    "/": reportingPage({ heading: "Frame", afterLoad: `${forge("frame")}; parent.postMessage("forged", "*");` }),
    ...files("frame"),
  });
  // Once the frame's clicks are in, the page downloads a file of its own: a mark after which any
  // request of the forged ones would be out.
  server.reset({
    "/": reportingPage({
      heading: "Forged downloads",
      afterLoad: `
        ${forge("page")}
        addEventListener("message", (event) => {
          if (event.data !== "forged") return;
          const a = document.createElement("a");
          a.href = URL.createObjectURL(new Blob(["marked"], { type: "text/plain" }));
          a.download = "mark.txt";
          document.body.append(a);
          a.click();
        });
        document.body.insertAdjacentHTML("beforeend", '<iframe src="${otherOrigin}/"></iframe>');`,
    }),
    ...files("page"),
  });
  const app = launch(t, "downloads", { home });
  const window = await waitForVisibleWindow(app);
  const mark = path.join(folder, "mark.txt");
  await until("the page's own download", () => fs.existsSync(mark) && fs.readFileSync(mark, "utf8") === "marked", {
    timeout: 15_000,
  });
  await sleep(1000);
  const requested = [...server.requests, ...otherServer.requests].map((r) => r.path).filter((p) => p.startsWith("/files/"));
  assert.deepEqual(requested, [], "no forged file fetched");
  assert.deepEqual(fs.readdirSync(folder), ["mark.txt"]);
  // new_window is off here: the pop-ups they asked for were denied like any other.
  assert.equal((await visibleWindows(app)).length, 1);
  await screenshot(t, app, window, "downloads-forged-frame");
});
