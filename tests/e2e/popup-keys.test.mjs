// A window opened by the application's page runs its pages with the opener's scripts: the keys a
// browser answers itself and the keys typed before a close still belong to the window they were
// typed in, and the opener's own keep working.
import assert from "node:assert/strict";
import { test } from "node:test";

import { closeWindow, launch, makeHome, savingPage, setUpFile, sleep, typeKeys, until } from "./lib.mjs";
import { variantConfig, waitForVisibleWindow, windowsOf, xdotool } from "./lib.mjs";

const variant = variantConfig("popup-keys");
const { servers: { main: server } } = setUpFile({ servers: { main: variant.port } });

/** A page that reports each showing as `name` and, the first time it shows, goes on to `next`. */
const page = (name, { next, script = "" } = {}) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title></head>
<body style="margin:0;height:3000px"><h1>${name}</h1><script>
  addEventListener("pageshow", () => fetch("/report?" + new URLSearchParams({ event: "shown", page: "${name}" })));
  ${next ? `if (!sessionStorage.getItem("went-${name}")) {
    sessionStorage.setItem("went-${name}", "1");
    addEventListener("load", () => setTimeout(() => { location.href = "${next}"; }, 200));
  }` : ""}
  ${script}
</script></body></html>`;

const openings = {
  "with its address": (path) => `window.open("${path}", "_blank", "width=600,height=400");`,
  "blank, then sent to its address": (path) => `const view = window.open("about:blank", "_blank", "width=600,height=400");
    view.location.href = "${path}";`,
};

const shown = () => server.reports.filter((r) => r.event === "shown").map((r) => r.page);

/** The main window and the pop-up's, put beside it (both open at 0,0) so clicks find it. */
async function bothWindows(app) {
  await waitForVisibleWindow(app);
  const find = (pick) => async () => (await windowsOf(app)).find((w) => w.viewable && pick(w.name === variant.window.title));
  const main = await until("the main window", find((isMain) => isMain));
  const second = await until("the pop-up's window", find((isMain) => !isMain));
  await xdotool(app, "windowmove", "--sync", String(second.id), "1100", "0");
  return { main, second };
}

/** A viewable window of the program other than `known`: the question over one of them. */
const question = (app, known) =>
  until("the leave question", async () => {
    if (!app.running()) throw new Error(`the program ended (${JSON.stringify(app.exit)})`);
    return (await windowsOf(app)).find((w) => w.viewable && !known.some((k) => k.id === w.id));
  });

for (const [how, open] of Object.entries(openings)) {
  test(`Alt+Left and Alt+Right step the history of a pop-up opened ${how}, not the opener's`, async (t) => {
    // Both windows a few pages deep: a step given to the wrong one shows.
    server.reset({
      "/": page("o0", { next: "/o1" }),
      "/o1": page("o1", {
        script: `if (!sessionStorage.getItem("opened")) {
          sessionStorage.setItem("opened", "1");
          addEventListener("load", () => { ${open("/q0")} });
        }`,
      }),
      "/q0": page("q0", { next: "/q1" }),
      "/q1": page("q1", { next: "/q2" }),
      "/q2": page("q2"),
    });
    const app = launch(t, "popup-keys", { home: makeHome("popup-keys-history") });
    await until("the pop-up's last page", () => shown().includes("q2"));
    const { main, second } = await bothWindows(app);
    await sleep(300);

    const steps = [
      { window: second, chord: "alt+Left", to: "q1" },
      { window: second, chord: "alt+Left", to: "q0" },
      { window: second, chord: "alt+Right", to: "q1" },
      { window: main, chord: "alt+Left", to: "o0" },
    ];
    for (const { window, chord, to } of steps) {
      server.reports.length = 0;
      await typeKeys(app, window, [chord]);
      await until(`${chord} to show ${to}`, () => shown().length > 0, { timeout: 10_000 });
      await sleep(700);
      assert.deepEqual(shown(), [to], `${chord} in ${window === main ? "the opener" : "the pop-up"}`);
    }
  });
}

test("keys typed in a slow pop-up just before its close reach it, and the opener's own still count", async (t) => {
  // The opener is slower still: a close that did not wait for its keys would ask it too early.
  // Both take 100 ms before they ask, longer than WebKit waits for a page to answer a close.
  const opener = savingPage({ busyKeys: 150, busyLeave: 100 }).replace(
    "</script>",
    `addEventListener("load", () => window.open("/editor", "_blank", "width=600,height=400"));</script>`,
  );
  server.reset({ "/": opener, "/editor": savingPage({ busyKeys: 80, busyLeave: 100 }) });
  const app = launch(t, "popup-keys", { home: makeHome("popup-keys-closing") });
  await until("both pages", () => server.reports.filter((r) => r.event === "load").length >= 2);
  const { main, second } = await bothWindows(app);

  const typeAndClose = async (window, text) => {
    server.reports.length = 0;
    await xdotool(app, "windowfocus", "--sync", String(window.id));
    await xdotool(app, "mousemove", "--window", String(window.id), "200", "100", "click", "1");
    await server.waitForReport("the field's focus", (r) => r.event === "focused");
    await xdotool(app, "type", "--delay", "40", text);
    // closeWindow waits 0.3 s: the page is still working through the keys.
    const closing = Date.now();
    await closeWindow(app, window);
    const asked = await server.waitForReport("the question", (r) => r.event === "asked");
    t.diagnostic(`asked ${asked.at - closing - 300} ms after the close`);
    assert.equal(asked.text, text, "every key was there before the page was asked");
    const dialog = await question(app, [main, second]);
    await xdotool(app, "windowfocus", "--sync", String(dialog.id));
    await xdotool(app, "key", "Return");
  };

  await typeAndClose(second, "pop-up ten");
  await until("the pop-up to close", async () => !(await windowsOf(app)).some((w) => w.viewable && w.id === second.id));
  await typeAndClose(main, "opener!");
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

test("a pop-up's page still reaches the program once the window that opened it has closed", async (t) => {
  // The pop-up asks the program for a zoom when its opener is gone, and reports the answer.
  const popup = `<!doctype html><html><head><meta charset="utf-8"><title>Orphan</title></head><body><script>
    const timer = setInterval(() => {
      if (window.opener && !window.opener.closed) return;
      clearInterval(timer);
      window.__JORV_BRIDGE__.invoke("set_zoom", { percent: 120 }).then(
        () => fetch("/report?event=answered"),
        (error) => fetch("/report?" + new URLSearchParams({ event: "refused", error: String(error) })),
      );
    }, 100);
    addEventListener("load", () => fetch("/report?event=orphan-loaded"));
  </script></body></html>`;
  server.reset({
    "/": page("o0", { script: `addEventListener("load", () => window.open("/orphan", "_blank", "width=600,height=400"));` }),
    "/orphan": popup,
  });
  const app = launch(t, "popup-keys", { home: makeHome("popup-keys-orphan") });
  await server.waitForReport("the pop-up's page", (r) => r.event === "orphan-loaded");
  const { main } = await bothWindows(app);
  await closeWindow(app, main);
  const answer = await server.waitForReport("the pop-up's call", (r) => r.event === "answered" || r.event === "refused", { timeout: 15_000 });
  assert.equal(answer.event, "answered", answer.error);
  assert.ok(app.running(), "the pop-up's window keeps the program running");
});
