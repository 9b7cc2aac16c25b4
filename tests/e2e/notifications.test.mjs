// The page's notification and badge commands against a real session bus of this file's own: a
// notification reaches the notification service (dunst) with its title and body, a missing
// service is an answer and not a hang, and the badge count goes out as the launcher-entry signal.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import {
  IDENTIFIER,
  launch,
  makeHome,
  startDisplay,
  startServer,
  until,
  variantConfig,
  waitForVisibleWindow,
} from "./lib.mjs";

const variant = variantConfig("notifications");
let display;
let server;
const children = [];

// A session bus that starts no service by itself, so the test decides which services exist.
const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${os.tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>`;

function start(command, args, env = process.env) {
  const child = spawn("timeout", ["300", command, ...args], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => (child.output += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk) => (child.output += chunk));
  children.push(child);
  return child;
}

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

before(async () => {
  display = await startDisplay();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "jorv-e2e-bus-"));
  fs.writeFileSync(path.join(folder, "bus.conf"), busConfig);
  const bus = start("dbus-daemon", [
    `--config-file=${path.join(folder, "bus.conf")}`,
    "--nofork",
    "--print-address=1",
  ]);
  const address = await until("the test bus", () => bus.output.match(/^unix:\S+/m)?.[0]);
  fs.rmSync(folder, { recursive: true, force: true });
  // Every program this file starts talks to this bus (userEnv passes it on).
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  server = await startServer(variant.port, {
    "/": page,
    "/next": (req, res) => {
      const next = queue.shift();
      if (!next) return res.writeHead(204, { "cache-control": "no-store" }).end();
      res.writeHead(200, { "content-type": "application/json", "cache-control": "no-store" });
      res.end(JSON.stringify(next));
    },
  });
});
after(async () => {
  await server?.stop();
  for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGTERM");
  display?.stop();
});

test("a page's notification reaches the notification service, and its absence is an answer", async (t) => {
  const monitor = start("dbus-monitor", [
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
  ]);
  const app = launch(t, "notifications", { display: display.display, home: makeHome("notify") });
  await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load");

  // No service on the bus yet: the page is told at once.
  const params = { id: "n-1", title: "Build finished", body: "All 12 checks passed", icon: "" };
  const startedAt = Date.now();
  const missing = await invoke("send_notification", { params });
  assert.match(missing.error ?? "", /^Failed to show notification: /);
  t.diagnostic(`without a service: ${missing.error}`);
  assert.ok(Date.now() - startedAt < 10_000, "the call waited for the missing service");

  start("dunst", [], { ...process.env, DISPLAY: display.display, HOME: os.tmpdir() });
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
  const monitor = start("dbus-monitor", [
    "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
  ]);
  const app = launch(t, "notifications", { display: display.display, home: makeHome("badge") });
  await waitForVisibleWindow(app);
  await server.waitForReport("its load", (r) => r.event === "load" && r.at > app.startedAt);

  const updates = () =>
    monitor.output
      .split("signal time=")
      .filter((s) => s.includes("member=Update"))
      .map((s) => {
        const count = s.match(/string "count"\s+variant\s+int64 (-?\d+)/)?.[1];
        const visible = s.match(/string "count-visible"\s+variant\s+boolean (\w+)/)?.[1];
        return `${s.match(/string "([^"]+)"/)?.[1]} ${count} ${visible}`;
      });
  const entry = `application://${IDENTIFIER}.desktop`;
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
    await until(`the signal of ${command}`, () => updates().length > i, { timeout: 5_000 });
    assert.deepEqual(updates(), steps.slice(0, i + 1).map((step) => step[2]));
  }
  assert.deepEqual(await invoke("set_dock_badge_label", { label: "12345678901234567" }), {
    error: "Badge label must be 16 characters or fewer",
  });
  assert.deepEqual(app.jorvLines(), []);
});
