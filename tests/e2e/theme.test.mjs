// The windows follow the page's own theme: a page that marks itself dark turns GTK's theme and the
// page's preferred colour scheme dark; a page without a marker leaves the window as it was. The
// same pages show that the site styles reach the web view.
import assert from "node:assert/strict";
import { test } from "node:test";

import { launch, makeHome, screenshot, setUpFile, variantConfig, waitForVisibleWindow } from "./lib.mjs";

const variant = "theme";
const { port } = variantConfig(variant);
const { servers: { main: server } } = setUpFile({ servers: { main: port } });

// `script` runs once loaded, with report(event, fields), pause(ms) and state(): the page's
// preferred colour scheme and the window theme as the platform's window command reads it.
const page = (htmlAttributes, script) => `<!doctype html><html ${htmlAttributes}><head><meta charset="utf-8">
<style>
  body { margin: 0; font: 28px sans-serif; background: #f4f4f4; color: #111; }
  @media (prefers-color-scheme: dark) { body { background: #141414; color: #eee; } }
  h1 { margin: 40px; }
</style></head><body><h1>theme</h1><p class="lang">language picker</p><script>
  const report = (event, fields = {}) => fetch("/report?" + new URLSearchParams({ event, ...fields }));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const scheme = matchMedia("(prefers-color-scheme: dark)");
  const state = async () => ({
    scheme: scheme.matches ? "dark" : "light",
    theme: await window.__JORV_BRIDGE__.invoke("plugin:window|theme").catch((error) => "error: " + error),
  });
  addEventListener("load", async () => {
    ${script}
  });
</script></body></html>`;

const reported = (event) => server.waitForReport(event, (r) => r.event === event);

test("a page that turns dark turns the window dark; a page without a marker changes nothing", async (t) => {
  server.routes = {
    // Past the first check (500 ms) and a debounce, the window is still as configured.
    "/": page("", `
      await pause(1200);
      const styled = {
        sheet: String(document.getElementById("jorv-content-style") !== null),
        picker: getComputedStyle(document.querySelector(".lang")).display,
      };
      await report("unmarked", { ...(await state()), ...styled });
      location.href = "/marked";
    `),
    "/marked": page('class="light"', `
      await pause(800);
      await report("light", await state());
      const changedAt = performance.now();
      scheme.addEventListener("change", async () => {
        await report("turned", { ...(await state()), after: Math.round(performance.now() - changedAt) });
      }, { once: true });
      document.documentElement.className = "dark";
    `),
  };
  const app = launch(t, variant, { home: makeHome(variant) });
  const window = await waitForVisibleWindow(app);

  const unmarked = await reported("unmarked");
  assert.deepEqual([unmarked.scheme, unmarked.theme], ["light", "light"]);
  // The site styles are in the page as well: the content sheet by its id, and a clutter rule at work.
  assert.deepEqual([unmarked.sheet, unmarked.picker], ["true", "none"]);
  const light = await reported("light");
  assert.deepEqual([light.scheme, light.theme], ["light", "light"]);
  const turned = await reported("turned");
  assert.deepEqual([turned.scheme, turned.theme], ["dark", "dark"]);
  assert.ok(Number(turned.after) >= 200, `the check waits 200 ms after the change (${turned.after} ms)`);
  await screenshot(t, app, window, "theme-dark");
  assert.deepEqual(app.jorvLines(), []);
});
