// The program installed as a desktop program: `cmake --install` into a fresh prefix, its desktop
// entry as a menu reads it, its icons, and the installed program started through the entry from
// `/` with a window the entry claims.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { build, descendants, killTree, makeHome, setUpFile, until, userEnv, visibleWindow } from "./lib.mjs";

const run = promisify(execFile);
const identity = JSON.parse(fs.readFileSync(new URL("../../config/identity.json", import.meta.url)));
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

const { display } = setUpFile();
let prefix;

before(async () => {
  // A space in the prefix: Exec must quote the program's path for the entry to start it.
  prefix = fs.mkdtempSync(path.join(os.tmpdir(), "jorv install-"));
  await run("cmake", ["--install", build, "--prefix", prefix]);
});
after(() => {
  if (prefix && !process.env.JORV_E2E_KEEP) fs.rmSync(prefix, { recursive: true, force: true });
});

const entryPath = () => path.join(prefix, "share/applications", `${identity.identifier}.desktop`);

/** The [Desktop Entry] group's keys and values, as written. */
function readEntry() {
  const values = {};
  let group = "";
  for (const line of fs.readFileSync(entryPath(), "utf8").split("\n")) {
    const header = line.match(/^\[(.*)\]$/);
    if (header) group = header[1];
    const pair = line.match(/^([A-Za-z0-9-]+)=(.*)$/);
    if (pair && group === "Desktop Entry") values[pair[1]] = pair[2];
  }
  return values;
}

/** Every file below `folder`, relative to it. */
const filesBelow = (folder) =>
  fs
    .readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)));

/** The processes running `program` (by their executable, symlinks resolved). */
function processesOf(program) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) === program) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to look at
    }
  }
  return found;
}

test("installs the program, its module, a valid desktop entry and the icons", async () => {
  const files = filesBelow(prefix);
  const program = path.join(prefix, "bin/jorv-tesmora");
  assert.ok(fs.statSync(program).mode & 0o111, "the program is executable");
  const modules = files.filter((file) => path.basename(file) === "libjorv-gtk.so");
  assert.equal(modules.length, 1, `one GTK module in ${files.join(", ")}`);
  assert.notEqual(path.dirname(modules[0]), "bin", "the module stays out of bin/");

  const entry = readEntry();
  assert.equal(entry.Type, "Application");
  assert.equal(entry.Name, identity.productName);
  assert.equal(entry.Icon, identity.identifier);
  assert.equal(entry.StartupWMClass, identity.identifier);
  assert.match(entry.Categories, /^([A-Za-z]+;)+$/);
  // The prefix holds a space, so the path comes quoted.
  assert.equal(entry.Exec, `"${program}"`);
  // Errors fail the command; warnings and hints only print, and there must be none.
  const { stdout, stderr } = await run("desktop-file-validate", [entryPath()]);
  assert.equal(stdout + stderr, "", "desktop-file-validate is silent");

  for (const size of ICON_SIZES) {
    const icon = path.join(prefix, `share/icons/hicolor/${size}x${size}/apps/${identity.identifier}.png`);
    const png = fs.readFileSync(icon);
    assert.equal(png.subarray(1, 4).toString(), "PNG", `${icon} is a PNG`);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `${icon} size`);
  }
  const icons = files.filter((file) => file.startsWith("share/icons/"));
  assert.equal(icons.length, ICON_SIZES.length, `only the group's sizes: ${icons.join(", ")}`);
});

test("the entry starts the installed program from / with a window of its StartupWMClass", async (t) => {
  const program = fs.realpathSync(path.join(prefix, "bin/jorv-tesmora"));
  const home = makeHome("install");
  // As a menu does: the entry's Exec line, read by GIO, from the root folder.
  const launcher = spawn("gio", ["launch", entryPath()], {
    env: userEnv(display.display, home),
    cwd: "/",
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  launcher.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  let pid;
  t.after(() => {
    if (pid) killTree(pid);
    if (!t.passed) t.diagnostic(`gio launch and the program's stderr:\n${stderr}`);
  });
  pid = await until("the installed program to run", () => processesOf(program)[0], { timeout: 15_000 });
  assert.equal(fs.readlinkSync(`/proc/${pid}/cwd`), "/");

  const app = { pid, display: display.display };
  const window = await until(
    "the installed program's window",
    async () => {
      if (!fs.existsSync(`/proc/${pid}`)) throw new Error(`the installed program ended:\n${stderr}`);
      return visibleWindow(app);
    },
    { timeout: 30_000 },
  );
  assert.equal(window.class[1], readEntry().StartupWMClass, `WM_CLASS ${JSON.stringify(window.class)}`);

  // The runtime it loaded is the installed one, found from the program's own folder, and so is
  // the runtime's part that its pages' processes load.
  const loaded = (processes, name) => {
    const mapped = processes.flatMap((process) => {
      try {
        return fs.readFileSync(`/proc/${process}/maps`, "utf8").split("\n");
      } catch {
        return []; // gone meanwhile
      }
    });
    const files = mapped.map((line) => line.match(/^(?:\S+\s+){5}(.+)$/)?.[1]);
    return [...new Set(files.filter((file) => file?.endsWith(`/${name}`)))];
  };
  const installed = (name) =>
    filesBelow(prefix)
      .filter((file) => path.basename(file) === name)
      .map((file) => fs.realpathSync(path.join(prefix, file)));
  assert.deepEqual(loaded([pid], "libjorv-gtk.so"), installed("libjorv-gtk.so"));
  const part = "libjorv-web-process.so";
  const inPages = await until(`the pages' processes to load ${part}`, () => {
    const found = loaded(descendants(pid), part);
    return found.length > 0 && found;
  });
  assert.deepEqual(inPages, installed(part));
  assert.equal(path.dirname(installed(part)[0]), path.join(path.dirname(installed("libjorv-gtk.so")[0]), "web-process"));
});
