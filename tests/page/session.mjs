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

// Waits (with a guard against a hang) for calls that follow an answer of the stub.
export async function until(s, predicate, what) {
  for (let waited = 0; !predicate(commands(s)); waited += 10) {
    if (waited > 5000) assert.fail(`no ${what}; calls: ${JSON.stringify(commands(s))}`);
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
