// What the start scripts add to a heavy page in headless Chromium (the page-test harness):
//   node bench/page-scripts.mjs [loads] [clicks]
// A page of 50 000 elements with 20 same-origin frames is loaded [loads] times (20 by default)
// with every start script installed and as many times with none, interleaved. Figures: the
// median time from navigation start to the load event each way, and, measured in the page, the
// median time the start scripts themselves take: at document start in every frame (summed) and in
// the top page's DOMContentLoaded setup. Then a click is dispatched [clicks] times (200 by default)
// on a link of the page and on an external link, with and without the scripts; the figure is the
// median time the dispatch takes. Goals: under 5 ms added per load, under 1 ms per click.
import { createHarness } from "../tests/page/harness.mjs";
import { median } from "./lib.mjs";

const loads = Number(process.argv[2] ?? 20);
const clicks = Number(process.argv[3] ?? 200);
const ELEMENTS = 50_000;
const FRAMES = 20;

const ms = (value) => `${value.toFixed(2)} ms`;

const h = await createHarness();
try {
  const frame = h.site.page('<!doctype html><title>frame</title><p>frame <a href="/x">link</a></p>');
  // 10 000 rows of five elements: a list item holding a link, a span, an emphasis and a text.
  const rows = ELEMENTS / 5;
  const body = Array.from(
    { length: rows },
    (_, i) => `<li><a href="/item/${i}">item <span>${i}</span></a><em>e</em><b>b</b><i>i</i></li>`,
  ).join("");
  const frames = Array.from({ length: FRAMES }, () => `<iframe src="${frame}" width="80" height="40"></iframe>`).join("");
  const page = h.site.page(`<!doctype html><title>heavy</title>
    <a id="internal" href="/dest">internal</a>
    <a id="external" href="https://example.org/page">external</a>
    ${frames}<ul>${body}</ul>
    <script>
      // The page keeps clicks that reach it to itself, so the benchmark stays on this page.
      for (const id of ["internal", "external"]) {
        document.getElementById(id).addEventListener("click", (event) => event.preventDefault());
      }
    </script>`);

  // Clocks around the start scripts: one before all, one after all (every frame), and two
  // DOMContentLoaded listeners around the top page's setup. Frames report to the top page.
  const CLOCK_START = {
    frames: "all",
    source: `window.__benchStart = performance.now();
      document.addEventListener("DOMContentLoaded", () => (window.__benchSetupStart = performance.now()));`,
  };
  const CLOCK_END = {
    frames: "all",
    source: `(() => {
      const spent = performance.now() - window.__benchStart;
      if (window === window.top) window.__benchDocumentStart = (window.__benchDocumentStart || 0) + spent;
      else window.top.postMessage({ benchDocumentStart: spent }, "*");
      document.addEventListener("DOMContentLoaded", () => (window.__benchSetup = performance.now() - window.__benchSetupStart));
    })();`,
  };
  const COLLECT = {
    frames: "main",
    source: `addEventListener("message", (event) => {
      if (typeof event.data?.benchDocumentStart === "number") window.__benchDocumentStart = (window.__benchDocumentStart || 0) + event.data.benchDocumentStart;
    });`,
  };
  const WITH = { earlyScripts: [CLOCK_START, COLLECT], extraScripts: [CLOCK_END], timeout: 300_000 };
  const WITHOUT = { ...WITH, scripts: [], hostBridge: false, config: null };
  const load = async (options) => {
    const s = await h.open(page, options);
    const time = await s.page.evaluate(() => ({
      load: performance.getEntriesByType("navigation")[0].loadEventStart,
      documentStart: window.__benchDocumentStart,
      setup: window.__benchSetup,
    }));
    await s.close();
    return time;
  };

  const times = { with: [], without: [] };
  // One load of each first, to warm the server and the browser's caches alike.
  await load(WITH);
  await load(WITHOUT);
  for (let run = 0; run < loads; run += 1) {
    times.with.push(await load(WITH));
    times.without.push(await load(WITHOUT));
  }
  const medianOf = (list, key) => median(list.map((time) => time[key]));

  const clickTime = async (options, id) => {
    const s = await h.open(page, { ...options, timeout: 300_000 });
    const time = await s.page.evaluate(
      ({ id: linkId, count }) => {
        const link = document.getElementById(linkId);
        const spent = [];
        for (let i = 0; i < count; i += 1) {
          const event = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true });
          const start = performance.now();
          link.dispatchEvent(event);
          spent.push(performance.now() - start);
        }
        spent.sort((a, b) => a - b);
        return spent[Math.floor(spent.length / 2)];
      },
      { id, count: clicks },
    );
    await s.close();
    return time;
  };
  const click = {};
  for (const id of ["internal", "external"]) {
    click[id] = { with: await clickTime({}, id), without: await clickTime({ scripts: [], hostBridge: false, config: null }, id) };
  }

  const addedLoad = medianOf(times.with, "load") - medianOf(times.without, "load");
  console.log(`page: ${ELEMENTS} elements, ${FRAMES} same-origin frames; ${loads} loads each way, ${clicks} clicks`);
  console.log(
    `load event, median: with scripts ${ms(medianOf(times.with, "load"))}, without ${ms(medianOf(times.without, "load"))}, added ${ms(addedLoad)} (goal < 5 ms)`,
  );
  // Without the scripts the clocks measure only themselves: that is taken off.
  const own = (key) => medianOf(times.with, key) - medianOf(times.without, key);
  console.log(
    `start scripts' own time, median: document start in all ${FRAMES + 1} frames ${ms(own("documentStart"))}, top page setup ${ms(own("setup"))}, together ${ms(own("documentStart") + own("setup"))}`,
  );
  for (const [id, { with: withScripts, without }] of Object.entries(click)) {
    console.log(`${id} link click, median: with scripts ${ms(withScripts)}, without ${ms(without)}, added ${ms(withScripts - without)} (goal < 1 ms)`);
  }
} finally {
  await h.close();
}
