import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const START = new Date("2030-01-01T00:00:00Z");

// Every toast in the page, oldest first: its markup and the styles the script set.
const toasts = (s) =>
  s.page.evaluate(() =>
    [...document.body.children]
      .filter((element) => element.localName === "div" && element.style.position === "fixed")
      .map((element) => ({ html: element.innerHTML, opacity: element.style.opacity, transition: element.style.transition })),
  );

describe("page-toast", () => {
  it("exists from DOMContentLoaded on, in the top frame only", async () => {
    const framePath = h.site.page("<!doctype html><title>frame</title>");
    const s = await h.open(
      h.site.page(`<!doctype html><script>window.early = typeof jorvToast;</script>
        <iframe src="${h.site.url(framePath, { other: true })}"></iframe>`),
    );
    const frame = s.page.frames().find((f) => f !== s.page.mainFrame());
    assert.deepEqual(
      [await s.page.evaluate(() => window.early), await s.page.evaluate(() => typeof jorvToast), await frame.evaluate(() => typeof window.jorvToast)],
      ["undefined", "function", "undefined"],
    );
    await s.close();
  });

  it("shows markup at the bottom right for 3 s, fades for 0.5 s, then removes it", async () => {
    const s = await h.open(h.site.page("<!doctype html><title>toast</title><p>page</p>"), { clock: { time: START } });
    await s.page.clock.pauseAt(new Date(START.getTime() + 60_000));
    await s.page.evaluate(() => jorvToast('<b class="msg">Download successful, saved to download directory~</b>'));

    const style = await s.page.evaluate(() => document.body.lastElementChild.style.cssText);
    assert.equal(
      style,
      "max-width: 60%; min-width: 80px; padding: 0px 12px; height: 32px; color: rgb(255, 255, 255); " +
        "line-height: 32px; text-align: center; border-radius: 8px; position: fixed; bottom: 24px; " +
        "right: 28px; z-index: 999999; background: rgba(0, 0, 0, 0.8); font-size: 13px;",
    );
    assert.equal(await s.page.evaluate(() => document.querySelector("b.msg")?.textContent), "Download successful, saved to download directory~");

    await s.page.clock.runFor(2999);
    assert.deepEqual((await toasts(s)).map((t) => t.opacity), [""]);
    await s.page.clock.runFor(1);
    assert.deepEqual(await toasts(s), [
      {
        html: '<b class="msg">Download successful, saved to download directory~</b>',
        opacity: "0",
        transition: "transform 0.5s ease-in, opacity 0.5s ease-in",
      },
    ]);
    await s.page.clock.runFor(499);
    assert.equal((await toasts(s)).length, 1);
    await s.page.clock.runFor(1);
    assert.deepEqual(await toasts(s), []);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("stacks toasts in one place, the later on top, each gone 3.5 s after its own call", async () => {
    const s = await h.open(h.site.page("<!doctype html><title>toast</title>"), { clock: { time: START } });
    await s.page.clock.pauseAt(new Date(START.getTime() + 60_000));
    await s.page.evaluate(() => jorvToast("first"));
    await s.page.clock.runFor(1000);
    await s.page.evaluate(() => jorvToast("second"));
    const placed = await s.page.evaluate(() =>
      [...document.body.children].map((element) => {
        const box = element.getBoundingClientRect();
        return [element.textContent, Math.round(innerWidth - box.right), Math.round(innerHeight - box.bottom)];
      }),
    );
    // Later in the body with the same z-index: drawn on top.
    assert.deepEqual(placed, [["first", 28, 24], ["second", 28, 24]]);

    await s.page.clock.runFor(2500); // 3.5 s after the first
    assert.deepEqual((await toasts(s)).map((t) => t.html), ["second"]);
    await s.page.clock.runFor(999);
    assert.deepEqual((await toasts(s)).map((t) => t.html), ["second"]);
    await s.page.clock.runFor(1); // 3.5 s after the second
    assert.deepEqual(await toasts(s), []);
    await s.close();
  });
});
