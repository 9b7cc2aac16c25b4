// A notebook opened by the application's page in a second window of the program: the keys and the
// wheel zoom the window they are given in, never the window of the page that opened it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, setUpFile, sleep, typeKeys, until, variantConfig, visibleWindows } from "./lib.mjs";
import { waitForVisibleWindow, widthReporter, xdotool } from "./lib.mjs";

const variant = variantConfig("zoom-windows");

const notebook = `<!doctype html><html><head><meta charset="utf-8"><title>Notebook</title></head>
<body style="margin:0;font:20px sans-serif"><h1>Notebook</h1>${widthReporter("notebook")}
</body></html>`;
// The main window's page opens its notebook in a second window, as `open` does, once loaded.
const launcher = (open) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>Notebooks</title></head>
<body style="margin:0;font:20px sans-serif"><h1>Notebooks</h1>${widthReporter("main")}
<script>addEventListener("load", () => { ${open} });<\/script></body></html>`;
const inScript = (text) => JSON.stringify(text).replaceAll("</", "<\\/");
const openings = {
  "with its address": `window.open("/notebook", "_blank", "width=600,height=400");`,
  "blank, then written": `const view = window.open("about:blank", "_blank", "width=600,height=400");
    view.document.write(${inScript(notebook)});
    view.document.close();`,
  "blank, then sent to its address": `const view = window.open("about:blank", "_blank", "width=600,height=400");
    view.location.href = "/notebook";`,
};

const { servers: { main: server } } = setUpFile({ servers: { main: variant.port } });

for (const [how, open] of Object.entries(openings)) {
  test(`a second window opened ${how} zooms itself with the keys and the wheel, not the first`, async (t) => {
    server.reset({ "/": launcher(open), "/notebook": notebook });
    const widths = (name) =>
      server.reports.filter((r) => r.event === "width" && r.window === name).map((r) => Number(r.width));
    const app = launch(t, "zoom-windows", { home: makeHome("zoom-windows") });
    await waitForVisibleWindow(app);
    const [mainWidth] = await until("the main page's width", () => widths("main").length > 0 && widths("main"));
    // The width the page asked for; a written window may say its first size before that.
    const plain = 600;
    await until("the notebook at its width", () => widths("notebook").includes(plain));
    const second = await until("the notebook's window", async () =>
      (await visibleWindows(app)).find((w) => w.name !== variant.window.title),
    );
    const zoomed = (percent) =>
      until(`the notebook at ${percent} %`, () => Math.round((plain / widths("notebook").at(-1)) * 100) === percent, {
        timeout: 15_000,
      });

    // Beside the main window, not over it (the windows open at 0,0), so the wheel finds it.
    await xdotool(app, "windowmove", "--sync", String(second.id), "1100", "0");
    await typeKeys(app, second, ["ctrl+equal", "ctrl+equal"]);
    await zoomed(120);
    await xdotool(app, "mousemove", "--sync", "--window", String(second.id), "200", "200");
    await xdotool(app, "keydown", "ctrl", "click", "4", "keyup", "ctrl");
    await zoomed(130);
    await typeKeys(app, second, ["ctrl+0"]);
    await zoomed(100);
    await sleep(500); // room for a wrongly zoomed main window to say so
    assert.deepEqual(widths("main"), [mainWidth], "the main window's width changed");
  });
}
