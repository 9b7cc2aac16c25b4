// The page's notification and badge commands against a real session bus of this file's own: a
// notification reaches the notification service (dunst) with its title and body, a missing
// service is an answer and not a hang, and the badge count goes out as the launcher-entry signal.
import assert from "node:assert/strict";
import os from "node:os";
import { test } from "node:test";

import { LAUNCHER_ENTRY, launch, launcherEntryUpdates, makeHome, setUpFile, startTool } from "./lib.mjs";
import { until, variantConfig, waitForVisibleWindow } from "./lib.mjs";

const variant = variantConfig("notifications");

// A page that runs the commands the test hands it through /next and reports every answer.
const page = `<!doctype html><html><head><meta charset="utf-8"><title>commands</title></head>
<body style="background:#744210;color:#fff;font:28px sans-serif"><h1>Commands</h1><script>
  const report = (event, extra = {}) =>
    fetch("/report?" + new URLSearchParams({ event, ...extra }));
  addEventListener("load", async () => {
    await report("load");
    for (;;) {
      const next = await fetch("/next");
      if (next.status !== 200) { await new Promise((r) => setTimeout(r, 100)); continue; }
      const { seq, command, args } = await next.json();
      try {
        const answer = await window.__JORV_BRIDGE__.invoke(command, args);
        await report("answer", { seq, answer: JSON.stringify(answer) });
      } catch (error) {
        await report("answer", { seq, error: String(error) });
      }
    }
  });
</script></body></html>`;

const queue = [];
let seq = 0;

/** What the page's invoke gave: { answer } (parsed JSON) or { error } (the rejection text). */
async function invoke(command, args = {}) {
  const mine = String(++seq);
  queue.push({ seq: mine, command, args });
  const report = await server.waitForReport(`the answer to ${command}`, (r) => r.seq === mine, {
    timeout: 20_000,
  });
  return "error" in report ? { error: report.error } : { answer: JSON.parse(report.answer) };
}

const routes = {
  "/": page,
  "/next": (req, res) => {
    const next = queue.shift();
    if (!next) return res.writeHead(204, { "cache-control": "no-store" }).end();
    res.writeHead(200, { "content-type": "application/json", "cache-control": "no-store" });
    res.end(JSON.stringify(next));
  },
};
const {
  display,
  servers: { main: server },
} = setUpFile({ sessionBus: true, servers: { main: { port: variant.port, routes } } });

test("a page's notification reaches the notification service, and its absence is an answer", async (t) => {
  const monitor = startTool("dbus-monitor", [
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
  ]);
  const app = launch(t, "notifications", { home: makeHome("notify") });
  await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");

  // No service on the bus yet: the page is told at once.
  const params = { id: "n-1", title: "Build finished", body: "All 12 checks passed", icon: "" };
  const startedAt = Date.now();
  const missing = await invoke("send_notification", { params });
  assert.match(missing.error ?? "", /^Failed to show notification: /);
  t.diagnostic(`without a service: ${missing.error}`);
  assert.ok(Date.now() - startedAt < 10_000, "the call waited for the missing service");

  startTool("dunst", [], { ...process.env, DISPLAY: display.display, HOME: os.tmpdir() });
  const shown = await until("the notification service to answer", async () => {
    const outcome = await invoke("send_notification", { params });
    return outcome.answer ? outcome : undefined;
  });
  assert.deepEqual(shown.answer, { nativeClick: false, suppressed: false });
  await until("the monitor to see the notification", () =>
    monitor.output.includes('string "Build finished"'),
  );
  const call = monitor.output.slice(monitor.output.lastIndexOf("member=Notify"));
  assert.match(call, /string "Build finished"\s+string "All 12 checks passed"/);

  // Refusals are the page's answer and show nothing.
  const count = () => monitor.output.split("member=Notify").length;
  const before = count();
  assert.deepEqual(await invoke("send_notification", { params: { ...params, id: "a b" } }), {
    error: "Notification id must be alphanumeric, '-' or '_'",
  });
  assert.deepEqual(await invoke("close_notification", { id: "n-1" }), { answer: null });
  assert.equal(count(), before);
  assert.deepEqual(app.jorvLines(), []);
});

test("the badge count goes out as the launcher-entry signal for the program's desktop entry", async (t) => {
  const monitor = startTool("dbus-monitor", [
    "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
  ]);
  const app = launch(t, "notifications", { home: makeHome("badge") });
  await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load" && r.at > app.startedAt);

  const updates = () => launcherEntryUpdates(monitor);
  const entry = LAUNCHER_ENTRY;
  const steps = [
    ["increment_dock_badge", {}, `${entry} 1 true`],
    ["increment_dock_badge", {}, `${entry} 2 true`],
    ["set_dock_badge", { count: 42 }, `${entry} 42 true`],
    ["set_dock_badge_label", { label: " 7 " }, `${entry} 7 true`],
    ["set_dock_badge_label", { label: "\u2022" }, `${entry} 0 false`],
    ["clear_dock_badge", {}, `${entry} 0 false`],
  ];
  for (const [i, [command, args, expected]] of steps.entries()) {
    assert.deepEqual(await invoke(command, args), { answer: null }, command);
    await until(`the signal of ${command}`, () => updates().length > i, { timeout: 15_000 });
    assert.deepEqual(updates(), steps.slice(0, i + 1).map((step) => step[2]));
  }
  assert.deepEqual(await invoke("set_dock_badge_label", { label: "12345678901234567" }), {
    error: "Badge label must be 16 characters or fewer",
  });
  assert.deepEqual(app.jorvLines(), []);
});
