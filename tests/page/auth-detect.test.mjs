import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await createHarness();
});
after(() => h?.close());

const BLANK = "<!doctype html><title>blank</title>";

describe("auth-detect", () => {
  it("recognises sign-in addresses by provider host and sign-in path only", async () => {
    const s = await h.open(h.site.page(BLANK));
    const cases = [
      ["search company accounts, generic ending", "https://accounts.google.com/o/oauth2/v2/auth?client_id=1", true],
      ["search company accounts, country ending", "https://accounts.google.de/", true],
      ["search company accounts, co behind a country", "https://accounts.google.co.jp/", true],
      ["search company accounts, com behind a country", "https://ACCOUNTS.GOOGLE.COM.BR/", true],
      ["software company online services", "https://login.microsoftonline.com/common/reauth", true],
      ["consumer-electronics account", "https://appleid.apple.com/", true],
      ["login segment behind a tenant", "https://example.com/tenant/login", true],
      ["oauth2 segment", "https://example.com/oauth2/callback", true],
      ["servicelogin segment in capitals", "https://example.com/ServiceLogin", true],
      ["social network dialog", "https://www.facebook.com/v19.0/dialog/oauth", true],
      ["social network dialog without www", "https://facebook.com/dialog/share", true],
      ["enterprise provider sub-domain", "https://acme.okta.com/app/x", true],
      ["enterprise provider domain", "https://onelogin.com/", true],
      ["saml2 endpoint", "https://idp.example.com/saml2/sso", true],
      ["sso word beginning the next segment", "https://example.com/sso/saml-start", true],
      ["adfs endpoint", "https://sts.example.com/adfs/ls/?wa=wsignin1.0", true],
      ["relative sign-in path", "/signin", true],
      ["login as a word prefix", "https://example.com/login-tips", false],
      ["sso settings page", "https://example.com/settings/sso/providers", false],
      ["sign-in path only in the query", "https://example.com/?next=/login", false],
      ["sign-in path only in the fragment", "https://example.com/#/login", false],
      ["look-alike of the accounts host", "https://accounts.google.evil.com/", false],
      ["look-alike of an enterprise domain", "https://notokta.com/", false],
      ["enterprise domain as a prefix", "https://okta.com.example.org/", false],
      ["social network dialog as third segment", "https://www.facebook.com/a/b/dialog", false],
      ["social network mobile host", "https://m.facebook.com/dialog/share", false],
      ["address that does not parse", "https://[broken/", false],
    ];
    const results = await s.page.evaluate(
      (cases) => Object.fromEntries(cases.map(([label, url]) => [label, matchesAuthUrl(url)])),
      cases,
    );
    assert.deepEqual(results, Object.fromEntries(cases.map(([label, , expected]) => [label, expected])));

    // Console lines arrive in order: once this one is in, all earlier ones are.
    await s.page.evaluate(() => console.log("flush"));
    await s.waitForConsole("flush");
    const detected = s.consoleLines.filter((line) => line.text.startsWith("[Jorv] OAuth URL detected:"));
    assert.equal(detected.length, cases.filter(([, , expected]) => expected).length);
    assert.ok(detected.some((line) => line.text === "[Jorv] OAuth URL detected: /signin"));
    await s.close();
  });

  it("resolves against the given base, else the frame's address at the time of the call", async () => {
    const s = await h.open(h.site.page(BLANK));
    const results = await s.page.evaluate(() => ({
      "relative with a sign-in base": matchesAuthUrl("callback", "https://example.com/oauth/"),
      "relative with a plain base": matchesAuthUrl("callback", "https://example.com/app/"),
      "link resolved here": isAuthLink("login"),
      "after moving to a sign-in path": (history.pushState(null, "", "/auth/"), isAuthLink("next")),
    }));
    assert.deepEqual(results, {
      "relative with a sign-in base": true,
      "relative with a plain base": false,
      "link resolved here": true,
      "after moving to a sign-in path": true,
    });
    await s.close();
  });

  it("takes known sign-in window names exactly, else tests the address", async () => {
    const s = await h.open(h.site.page(BLANK));
    const cases = [
      ["name login, plain address", "https://example.com/", "login", true],
      ["name AppleAuthentication", "about:blank", "AppleAuthentication", true],
      ["name oauth2", "about:blank", "oauth2", true],
      ["name in other letter case", "https://example.com/", "Login", false],
      ["other name, sign-in address", "https://example.com/login", "Login", true],
      ["no name, plain address", "https://example.com/", undefined, false],
    ];
    const results = await s.page.evaluate(
      (cases) => Object.fromEntries(cases.map(([label, url, name]) => [label, isAuthPopup(url, name)])),
      cases,
    );
    assert.deepEqual(results, Object.fromEntries(cases.map(([label, , , expected]) => [label, expected])));
    await s.close();
  });
});
