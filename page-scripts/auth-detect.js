// Recognises sign-in (OAuth, single sign-on) addresses and pop-ups, which the program keeps in its own windows.
//
// Publishes on `window` (configurable): matchesAuthUrl, isAuthLink, isAuthPopup.
(() => {
  "use strict";

  const publish = (name, value) => {
    try {
      Object.defineProperty(window, name, { value, writable: true, configurable: true });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
  };

  // Google accounts under .com, a country ending, or a country ending behind com or co.
  const GOOGLE_ACCOUNTS_HOST = /^accounts\.google\.(?:com|[a-z]{2}|(?:com|co)\.[a-z]{2})$/;
  // Lists, not sets: every frame runs this script, and a set costs its start more than these few look-ups.
  const IDENTITY_PROVIDER_HOSTS = ["login.microsoftonline.com", "appleid.apple.com"];
  const SIGN_IN_SEGMENT = /\/(?:oauth2?|auth|authorize|signin|login|servicelogin)(?:\/|$)/;
  const SOCIAL_DIALOG_HOST = /^(?:www\.)?facebook\.com$/;
  const SOCIAL_DIALOG_PATH = /^\/(?:[^/]+\/)?dialog(?:\/|$)/;
  const ENTERPRISE_SSO_DOMAINS = ["okta.com", "onelogin.com"];
  const ENTERPRISE_ENDPOINT_PATHS = [
    /\/saml2?\/(sso|acs|login|metadata|consume|redirect|callback|continue)/,
    /\/sso\/(saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)/,
    /\/adfs\/ls\b/,
  ];
  const AUTH_WINDOW_NAMES = [
    "AppleAuthentication", "oauth2", "oauth", "google-auth", "auth-popup", "signin", "login",
  ];

  const isSignInAddress = (host, path) =>
    GOOGLE_ACCOUNTS_HOST.test(host) ||
    IDENTITY_PROVIDER_HOSTS.includes(host) ||
    SIGN_IN_SEGMENT.test(path) ||
    (SOCIAL_DIALOG_HOST.test(host) && SOCIAL_DIALOG_PATH.test(path)) ||
    ENTERPRISE_SSO_DOMAINS.some((domain) => host === domain || host.endsWith(`.${domain}`)) ||
    ENTERPRISE_ENDPOINT_PATHS.some((pattern) => pattern.test(path));

  function matchesAuthUrl(url, baseUrl = window.location.href) {
    let address;
    try {
      address = new URL(url, baseUrl);
    } catch {
      return false;
    }
    // Query and fragment are never read: a sign-in address mentioned there is not one.
    const matched = isSignInAddress(address.hostname.toLowerCase(), address.pathname.toLowerCase());
    if (matched) console.log("[Jorv] OAuth URL detected:", url);
    return matched;
  }

  function isAuthLink(url) {
    return matchesAuthUrl(url);
  }

  function isAuthPopup(url, name) {
    return AUTH_WINDOW_NAMES.includes(name) || matchesAuthUrl(url);
  }

  publish("matchesAuthUrl", matchesAuthUrl);
  publish("isAuthLink", isAuthLink);
  publish("isAuthPopup", isAuthPopup);
})();
