// What the benchmarks share: their command line, the page address compiled into the benchmark
// programs, the median, and a process tree ended for good before the next run starts.
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { promisify } from "node:util";

import { descendants, killTree, until } from "../tests/e2e/lib.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

/**
 * The command line after the script: its first `programs` arguments made absolute (each run has a
 * home of its own as its working folder), then the rest as given. Without them: `usage`, exit 2.
 */
export function commandLine(usage, programs) {
  const args = process.argv.slice(2);
  if (args.slice(0, programs).filter(Boolean).length < programs) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return [...args.slice(0, programs).map((program) => path.resolve(program)), ...args.slice(programs)];
}

/** The address of the first window of bench/<name>, the document a benchmark program has built in. */
export function benchAddress(name) {
  const document = JSON.parse(fs.readFileSync(path.join(here, name), "utf8"));
  return new URL(document.windows[0].url);
}

/** The middle value; for an even count, the mean of the two middle ones. */
export function median(values) {
  const sorted = [...values].map(Number).sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Kills `pid` and every process below it, and waits until none of them is left. */
export async function endTree(pid) {
  const tree = [pid, ...descendants(pid)];
  killTree(pid);
  const ended = () => tree.every((p) => !fs.existsSync(`/proc/${p}`));
  await until("the benchmarked processes to end", ended, { timeout: 10_000, interval: 20 });
}

/**
 * The windows of process `pid` on screen on `display`, as the end-to-end probe sees them; the probe
 * is the one built beside `program` (build/e2e/x11-probe for build/bench/<program>).
 */
export async function shownWindows(program, display, pid) {
  const probe = path.join(path.dirname(program), "../e2e/x11-probe");
  const { stdout } = await promisify(execFile)(probe, ["windows"], {
    env: { ...process.env, DISPLAY: display },
  });
  return stdout
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((w) => w.pid === pid && w.viewable);
}
