// The page's own Notification and Badging calls in the real program: a notification the page makes
// reaches the notification service, counts on the badge until the user is in the page, and the
// page's setAppBadge goes out as the launcher-entry signal.
import assert from "node:assert/strict";
import os from "node:os";
import { test } from "node:test";

import { LAUNCHER_ENTRY, launch, launcherEntryUpdates, makeHome, setUpFile, startTool } from "./lib.mjs";
import { until, variantConfig, waitForVisibleWindow, xdotool } from "./lib.mjs";

const variant = "page-notifications";
const { port } = variantConfig(variant);

// Once loaded the page makes one notification; the first key press it sees sets its own badge.
const page = `<!doctype html><html><head><meta charset="utf-8"><title>inbox</title></head>
<body style="background:#22543d;color:#fff;font:28px sans-serif"><h1>Inbox</h1><script>
  const report = (event, extra = {}) => fetch("/report?" + new URLSearchParams({ event, ...extra }));
  addEventListener("load", async () => {
    await report("load", { permission: Notification.permission });
    // Once the window has shown and taken the focus: a focus that arrives while the notification
    // is on its way counts as the user having seen it.
    setTimeout(() => {
      const note = new Notification("Three new messages", { body: "From the page's inbox", tag: "inbox" });
      note.onshow = () => report("shown", { id: note._id });
      note.onerror = () => report("failed");
    }, 1500);
  });
  addEventListener("keydown", () => navigator.setAppBadge(7).then(() => report("badge set")), { once: true });
</script></body></html>`;

const {
  servers: { main: server },
} = setUpFile({
  sessionBus: true,
  servers: { main: { port, routes: { "/": page } } },
  alsoStart: ({ display }) => startTool("dunst", [], { ...process.env, DISPLAY: display.display, HOME: os.tmpdir() }),
});

test("a page's notification reaches the service and counts on the badge until the user is in the page", async (t) => {
  const notices = startTool("dbus-monitor", ["type='method_call',interface='org.freedesktop.Notifications',member='Notify'"]);
  const signals = startTool("dbus-monitor", ["type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'"]);
  const updates = () => launcherEntryUpdates(signals);
  const entry = LAUNCHER_ENTRY;

  const app = launch(t, variant, { home: makeHome(variant) });
  const window = await waitForVisibleWindow(app);
  assert.equal((await server.waitForReport("its load", (r) => r.event === "load")).permission, "granted");
  const shown = await server.waitForReport("the notification shown", (r) => r.event === "shown" || r.event === "failed");
  assert.equal(shown.event, "shown");
  await until("the service to receive it", () => notices.output.includes('string "Three new messages"'));
  assert.match(notices.output, /string "Three new messages"\s+string "From the page's inbox"/);
  await until("the badge count", () => updates().length >= 1, { timeout: 15_000 });
  assert.deepEqual(updates(), [`${entry} 1 true`]);

  // The user comes to the window and types: the notifications' count is done, and the page's own
  // key handler then sets a badge of its own.
  await xdotool(app, "windowfocus", "--sync", String(window.id)).catch(() => {});
  await xdotool(app, "key", "a");
  await server.waitForReport("its badge", (r) => r.event === "badge set");
  await until("the two badge updates", () => updates().length >= 3, { timeout: 15_000 });
  assert.deepEqual(updates(), [`${entry} 1 true`, `${entry} 0 false`, `${entry} 7 true`]);
  assert.deepEqual(app.jorvLines(), []);
});
