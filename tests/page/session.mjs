// What the page-script tests do with a harness session: read the bridge calls, wait for them, and
// make the page report another platform or language.
import assert from "node:assert/strict";

// Bridge calls made so far, as [command, args], leaving out the test's own "test:" calls.
export const commands = (s) => s.calls.filter((call) => !call.cmd.startsWith("test:")).map((call) => [call.cmd, call.args]);

// The test's own calls of one name ("test:<name>"), their arguments in arrival order.
export const testCalls = (s, name) => s.calls.filter((call) => call.cmd === `test:${name}`).map((call) => call.args);

// Every call the page made before this point has been recorded once this round trip is back.
export const settle = (s) => s.page.evaluate(() => window.__JORV_BRIDGE__.invoke("test:settle"));

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A hang guard, not a time limit: generous, for a machine loaded with every test file at once.
export const HANG_GUARD_MS = 30000;

// Waits for calls that follow an answer of the stub (the predicate gets the calls; it may be async).
export async function until(s, predicate, what) {
  const deadline = Date.now() + HANG_GUARD_MS;
  while (!(await predicate(commands(s)))) {
    if (Date.now() > deadline) assert.fail(`no ${what}; calls: ${JSON.stringify(commands(s))}`);
    await sleep(10);
  }
}

export const jorvConsoleErrors = (s) => s.consoleLines.filter((line) => line.type === "error" && line.text.startsWith("[Jorv]"));

// Makes the page report the given platform (and language), before any program script looks at it.
export const platformScript = ({ uaData, platform, userAgent, language }) => ({
  frames: "main",
  source: `(() => {
    const define = (name, value) => Object.defineProperty(Navigator.prototype, name, { get: () => value, configurable: true });
    ${uaData === undefined ? "" : `define("userAgentData", ${JSON.stringify(uaData)});`}
    ${platform === undefined ? "" : `define("platform", ${JSON.stringify(platform)});`}
    ${userAgent === undefined ? "" : `define("userAgent", ${JSON.stringify(userAgent)});`}
    ${language === undefined ? "" : `define("language", ${JSON.stringify(language)});`}
  })();`,
});

export const MAC = platformScript({ uaData: { platform: "macOS" }, platform: "MacIntel" });
export const WINDOWS = platformScript({ uaData: { platform: "Windows" }, platform: "Win32" });
