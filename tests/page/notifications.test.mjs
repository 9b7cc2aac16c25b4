import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness, scriptText } from "./harness.mjs";
import { commands, settle, until } from "./session.mjs";

let h;
let plain;
before(async () => {
  h = await createHarness();
  plain = h.site.page("<!doctype html><title>plain</title><p>page</p>");
});
after(() => h?.close());

const forget = (s) => (s.calls.length = 0);
// Turns a call into [command, args] with the random part of notification ids made readable.
const named = (s) =>
  commands(s).map(([cmd, args]) => {
    const id = args?.id ?? args?.params?.id;
    if (id === undefined) return [cmd, args];
    const short = id.replace(/^(jorv-\d+)-[0-9a-z]{0,8}$/, "$1");
    return [cmd, args.params ? { params: { ...args.params, id: short } } : { ...args, id: short }];
  });

// Page helpers: notify(title, options) makes a notification that records its events in window.seen
// as "title:type", and the page's focus can be set for the next raises.
const HELPERS = {
  frames: "main",
  source: `
    window.seen = [];
    window.made = {};
    window.pageHasFocus = false;
    Document.prototype.hasFocus = () => window.pageHasFocus;
    window.notify = (title, options) => {
      const n = new Notification(title, options);
      for (const type of ["show", "click", "close", "error"]) n.addEventListener(type, () => window.seen.push(title + ":" + type));
      window.made[title] = n;
      return n._id;
    };`,
};

const open = (options = {}) => h.open(plain, { ...options, extraScripts: [HELPERS, ...(options.extraScripts ?? [])] });
const notify = (s, title, options) => s.page.evaluate(([t, o]) => window.notify(t, o), [title, options]);
const seen = (s) => s.page.evaluate(() => window.seen);

// An answer to send_notification that the test releases itself.
function heldAnswers() {
  const held = [];
  return {
    held,
    answer: (cmd) => {
      if (cmd !== "send_notification") return null;
      return new Promise((resolve, reject) => held.push({ resolve, reject }));
    },
  };
}

describe("notifications", () => {
  it("reports granted and raises a shown notification that counts once on the badge until the page is read", async () => {
    const s = await open();
    const permission = await s.page.evaluate(async () => {
      const given = [];
      const answered = await Notification.requestPermission((value) => given.push(value));
      return { permission: Notification.permission, answered, given };
    });
    assert.deepEqual(permission, { permission: "granted", answered: "granted", given: ["granted"] });

    const id = await notify(s, "Hello", { body: "new mail", icon: "/favicon.png", tag: "mail" });
    assert.match(id, /^jorv-1-[0-9a-z]{1,8}$/);
    await until(s, async () => (await seen(s)).length > 0, "show");
    await settle(s);
    assert.deepEqual(named(s), [
      ["send_notification", { params: { id: "jorv-1", title: "Hello", body: "new mail", icon: `${h.site.origin}/favicon.png` } }],
      ["increment_dock_badge", {}],
    ]);
    assert.deepEqual(await seen(s), ["Hello:show"]);

    forget(s);
    await s.page.keyboard.press("KeyA");
    await s.page.mouse.click(5, 5);
    await settle(s);
    assert.deepEqual(commands(s), [["clear_dock_badge", {}]], "the first interaction clears, the next sends nothing");
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  it("keeps the fields it was given and makes icons absolute", async () => {
    const s = await open();
    await notify(s, "a", { icon: "https://cdn.example/a.png", data: { x: 1 }, silent: true, timestamp: 5, dir: "rtl" });
    await notify(s, "b", { icon: "//cdn.example/b.png" });
    await notify(s, "c", { icon: "c.png", body: null });
    const fields = await s.page.evaluate(() => {
      const pick = (n) => ({ ...n });
      const bare = new Notification();
      return { a: pick(window.made.a), b: window.made.b.icon, c: pick(window.made.c), bare: pick(bare), hidden: Object.keys(bare).includes("_id") };
    });
    assert.deepEqual(fields.a, {
      title: "a", body: "", tag: "", data: { x: 1 }, dir: "rtl", lang: "", silent: true, requireInteraction: false, timestamp: 5, icon: "https://cdn.example/a.png",
    });
    assert.equal(fields.b, "http://cdn.example/b.png");
    assert.deepEqual([fields.c.icon, fields.c.body, fields.c.data], ["c.png", "", null]);
    assert.deepEqual([fields.bare.title, fields.bare.icon, typeof fields.bare.timestamp, fields.hidden], ["", "", "number", false]);
    await s.close();
  });

  it("closes an older notification with the same tag before raising its successor", async () => {
    const s = await open();
    await notify(s, "first", { tag: "chat" });
    await notify(s, "other", { tag: "news" });
    await until(s, async () => (await seen(s)).length === 2, "two shows");
    forget(s);
    const sameTick = await s.page.evaluate(() => {
      window.notify("second", { tag: "chat" });
      return window.seen.slice();
    });
    assert.deepEqual(sameTick, ["first:show", "other:show"], "close fires after a zero delay, not inside the constructor");
    await until(s, async () => (await seen(s)).includes("second:show"), "the successor shown");
    const sent = named(s).map(([cmd, args]) => [cmd, args.id ?? args.params?.id]);
    assert.deepEqual(sent.slice(0, 2), [["close_notification", "jorv-1"], ["send_notification", "jorv-3"]]);
    assert.deepEqual((await seen(s)).slice(2).sort(), ["first:close", "second:show"]);
    await s.close();
  });

  it("withdraws again a notification closed before its answer came, without show or count", async () => {
    const { held, answer } = heldAnswers();
    const s = await open({ answer });
    await notify(s, "early");
    await until(s, () => held.length === 1, "the raise");
    await s.page.evaluate(() => window.made.early.close());
    held[0].resolve({ nativeClick: false, suppressed: false });
    await until(s, () => commands(s).filter(([cmd]) => cmd === "close_notification").length === 2, "the second withdraw");
    await settle(s);
    assert.deepEqual(named(s).map(([cmd]) => cmd), ["send_notification", "close_notification", "close_notification"]);
    assert.deepEqual(await seen(s), ["early:close"]);
    await s.close();
  });

  it("counts a notification read before its answer came as read: shown, no count, no focus click", async () => {
    const { held, answer } = heldAnswers();
    const s = await open({ answer });
    await notify(s, "read");
    await until(s, () => held.length === 1, "the raise");
    await s.page.keyboard.press("KeyA");
    held[0].resolve(null);
    await until(s, async () => (await seen(s)).length > 0, "show");
    await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await settle(s);
    assert.deepEqual(named(s).map(([cmd]) => cmd), ["send_notification"]);
    assert.deepEqual(await seen(s), ["read:show"]);
    await s.close();
  });

  it("closes the oldest of 201 live notifications", async () => {
    const s = await open();
    await s.page.evaluate(() => {
      for (let i = 1; i <= 201; i += 1) window.notify(`n${i}`);
    });
    await until(s, async () => (await seen(s)).filter((e) => e.endsWith(":show")).length === 200, "200 shows");
    await settle(s);
    // Closed at once, and withdrawn again when its answer comes.
    const closed = named(s).filter(([cmd]) => cmd === "close_notification").map(([, args]) => args.id);
    assert.deepEqual(closed, ["jorv-1", "jorv-1"]);
    const events = await seen(s);
    assert.deepEqual(events.filter((e) => !e.endsWith(":show")), ["n1:close"]);
    assert.ok(!events.includes("n1:show"));
    await s.close();
  });

  it("fires error on a refused raise and forgets the notification", async () => {
    const s = await open({
      answer: (cmd) => {
        if (cmd === "send_notification") throw "Invalid notification id";
        return null;
      },
    });
    await notify(s, "bad");
    await until(s, async () => (await seen(s)).length > 0, "error");
    await s.page.evaluate(() => window.made.bad.close());
    await settle(s);
    assert.deepEqual(await seen(s), ["bad:error"]);
    assert.deepEqual(named(s).map(([cmd]) => cmd), ["send_notification"], "no count, and close on a forgotten one sends nothing");
    await s.close();
  });

  it("shows and counts nothing for a suppressed notification, and still clears the shared badge on the next interaction", async () => {
    const s = await open({ answer: (cmd) => (cmd === "send_notification" ? { nativeClick: false, suppressed: true } : null) });
    await notify(s, "dup");
    await settle(s);
    await s.page.evaluate(() => window.made.dup.close());
    await s.page.keyboard.press("KeyA");
    await settle(s);
    assert.deepEqual(named(s).map(([cmd]) => cmd), ["send_notification", "clear_dock_badge"]);
    assert.deepEqual(await seen(s), []);
    await s.close();
  });

  // The focus after a raise in the background counts as the click, within 60 s and only when the user
  // did nothing in the page meanwhile.
  const focusCases = [
    { name: "a background raise and a focus 59 s later", focused: false, wait: 59_000, between: null, clicked: ["n1"] },
    { name: "61 s later", focused: false, wait: 61_000, between: null, clicked: [] },
    { name: "a key press in between", focused: false, wait: 1000, between: "key", clicked: [] },
    { name: "a click in between", focused: false, wait: 1000, between: "click", clicked: [] },
    { name: "a raise while the page has the focus", focused: true, wait: 1000, between: null, clicked: [] },
    { name: "two background raises, only the second", focused: false, wait: 1000, between: null, clicked: ["n2"], count: 2 },
  ];
  for (const { name, focused, wait, between, clicked, count = 1 } of focusCases) {
    it(`infers a click from the focus: ${name}`, async () => {
      const s = await open({ clock: { time: new Date("2030-01-01T00:00:00Z") } });
      await s.page.evaluate((value) => (window.pageHasFocus = value), focused);
      for (let i = 1; i <= count; i += 1) await notify(s, `n${i}`);
      await until(s, async () => (await seen(s)).length === count, "shows");
      if (between === "key") await s.page.keyboard.press("KeyA");
      if (between === "click") await s.page.mouse.click(5, 5);
      await s.page.clock.fastForward(wait);
      await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await s.page.evaluate(() => window.dispatchEvent(new Event("focus")));
      const clicks = (await seen(s)).filter((e) => e.endsWith(":click")).map((e) => e.split(":")[0]);
      assert.deepEqual(clicks, clicked, "at most one click, once");
      await s.close();
    });
  }

  it("keeps one handler per event property and gives listeners the notification as target", async () => {
    const s = await open();
    const result = await s.page.evaluate(() => {
      const log = [];
      const n = new Notification("x");
      n.onclick = () => log.push("first");
      n.onclick = () => log.push("second");
      n.addEventListener("click", (event) => log.push(event.target === n ? "listener on target" : "wrong target"));
      window.__jorvNotificationClick(n._id);
      n.onclick = null;
      window.__jorvNotificationClick(n._id);
      window.__jorvNotificationClick("jorv-none");
      return { log, handler: n.onclick, enumerable: Object.keys(Object.getPrototypeOf(n)) };
    });
    assert.deepEqual(result.log, ["second", "listener on target", "listener on target"]);
    assert.equal(result.handler, null);
    assert.deepEqual(result.enumerable, ["onclick", "onclose", "onshow", "onerror"]);
    await s.close();
  });

  it("works on a document fragment where the page's EventTarget cannot be constructed", async () => {
    const s = await open();
    const result = await s.page.evaluate((source) => {
      const Native = window.EventTarget;
      window.EventTarget = new Proxy(Native, {
        construct() {
          throw new TypeError("Illegal constructor");
        },
      });
      new Function(source)();
      const n = new Notification("fragment");
      let target = null;
      n.onclick = (event) => (target = event.target);
      window.__jorvNotificationClick(n._id);
      const nodeType = Object.getOwnPropertyDescriptor(Node.prototype, "nodeType").get.call(n);
      return { fragment: nodeType === Node.DOCUMENT_FRAGMENT_NODE, ownClass: n instanceof Notification, same: target === n };
    }, scriptText("page-integration"));
    assert.deepEqual(result, { fragment: true, ownClass: true, same: true });
    await s.close();
  });

  it("is built at its first use: one class from then on, and a page's own Notification set before stays", async () => {
    const s = await open();
    const first = await s.page.evaluate(() => {
      // Nothing to click yet.
      window.__jorvNotificationClick("jorv-1-abc");
      const read = Notification;
      const descriptor = Object.getOwnPropertyDescriptor(window, "Notification");
      return {
        same: read === Notification,
        published: descriptor.value === read && descriptor.writable && descriptor.configurable,
        name: read.name,
        permission: read.permission,
      };
    });
    assert.deepEqual(first, { same: true, published: true, name: "JorvNotification", permission: "granted" });
    await settle(s);
    assert.deepEqual([commands(s), s.errors], [[], []]);
    await s.close();

    const own = await open();
    const kept = await own.page.evaluate(() => {
      window.Notification = function PageNotification() {};
      return Notification.name;
    });
    assert.equal(kept, "PageNotification");
    await own.close();
  });

  it("leaves the page's own Notification and badge functions without the host bridge", async () => {
    const s = await open({ hostBridge: false });
    const kept = await s.page.evaluate(() => ({
      notification: Notification.name,
      badge: !Object.hasOwn(navigator, "setAppBadge") && !Object.hasOwn(navigator, "clearAppBadge"),
    }));
    assert.deepEqual(kept, { notification: "Notification", badge: true });
    await s.close();
  });
});

describe("badge", () => {
  // Each call is written as the page would write it: NaN, Infinity and a missing argument do not
  // cross into the page as values.
  const cases = [
    { call: "setAppBadge(3.7)", sent: [["set_dock_badge", { count: 3 }]] },
    { call: "setAppBadge(250000)", sent: [["set_dock_badge", { count: 99999 }]] },
    { call: "setAppBadge(0)", sent: [["clear_dock_badge", {}]] },
    { call: "setAppBadge(-2)", sent: [["clear_dock_badge", {}]] },
    { call: "setAppBadge(0.5)", sent: [["clear_dock_badge", {}]] },
    { call: "setAppBadge()", sent: [["set_dock_badge_label", { label: "\u2022" }]] },
    { call: "setAppBadge(undefined)", sent: [["set_dock_badge_label", { label: "\u2022" }]] },
    { call: 'setAppBadge("5")', sent: [], rejects: true },
    { call: "setAppBadge(NaN)", sent: [], rejects: true },
    { call: "setAppBadge(Infinity)", sent: [], rejects: true },
    { call: "setAppBadge(null)", sent: [], rejects: true },
  ];
  it("sends what setAppBadge asks for, or rejects with a TypeError and calls nothing", async () => {
    const s = await open();
    for (const { call, sent, rejects = false } of cases) {
      forget(s);
      const outcome = await s.page.evaluate(async (call) => {
        try {
          const result = await new Function(`return navigator.${call};`)();
          return { resolved: result === undefined };
        } catch (error) {
          return { error: `${error.name}: ${error.message}`, typeError: error instanceof TypeError };
        }
      }, call);
      await settle(s);
      assert.deepEqual(commands(s), sent, call);
      assert.deepEqual(
        outcome,
        rejects ? { error: "TypeError: Badge count must be a finite number.", typeError: true } : { resolved: true },
        call,
      );
    }
    await s.close();
  });

  it("stops counting notifications while the page manages the badge, and resolves despite refusals", async () => {
    const s = await open({ answer: (cmd) => {
      if (cmd.includes("badge")) throw "badge refused";
      return null;
    } });
    assert.equal(await s.page.evaluate(() => navigator.setAppBadge(5).then(() => "resolved")), "resolved");
    await notify(s, "while managed");
    await until(s, async () => (await seen(s)).length === 1, "show");
    await s.page.keyboard.press("KeyA");
    await settle(s);
    assert.deepEqual(commands(s).map(([cmd]) => cmd), ["set_dock_badge", "send_notification"]);

    forget(s);
    assert.equal(await s.page.evaluate(() => navigator.clearAppBadge().then(() => "resolved")), "resolved");
    await notify(s, "after clear");
    await until(s, async () => (await seen(s)).length === 2, "show");
    await s.page.keyboard.press("KeyA");
    await settle(s);
    assert.deepEqual(commands(s).map(([cmd]) => cmd), ["clear_dock_badge", "send_notification", "increment_dock_badge", "clear_dock_badge"]);
    assert.deepEqual(s.errors, []);
    await s.close();
  });
});
