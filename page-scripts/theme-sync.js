// Makes the windows follow the page's own dark or light theme, when the page marks one on its root or body.
//
// Reads the markers (class "dark"/"light" or data-theme on the root element or the body, or the root's
// inline color-scheme) 500 ms after DOMContentLoaded, 200 ms after the last change of those attributes,
// and at once when the preferred colour scheme changes; a found mode goes to the native command
// update_theme_mode. Only those two elements' own attributes are watched, never their subtrees, so a
// page that rewrites its content all the time costs this script nothing. Publishes nothing.
(() => {
  "use strict";

  const FIRST_CHECK_DELAY_MS = 500;
  const DEBOUNCE_MS = 200;
  const WATCHED_ATTRIBUTES = ["class", "data-theme", "style"];

  // Fixed before any page script runs, so taken once.
  const hostBridge = window.__JORV_BRIDGE__;
  const bridgeInvoke = hostBridge && typeof hostBridge.invoke === "function" ? hostBridge.invoke : null;

  const markedOn = (element, mode) =>
    Boolean(element) &&
    ((element.classList && element.classList.contains(mode)) || element.getAttribute("data-theme") === mode);

  function hasMarker(mode) {
    const doc = window.document;
    const root = doc.documentElement;
    if (markedOn(root, mode) || markedOn(doc.body, mode)) return true;
    return Boolean(root && root.style) && root.style.getPropertyValue("color-scheme") === mode;
  }

  function updateTheme() {
    // A page marked both ways counts as dark.
    const mode = hasMarker("dark") ? "dark" : hasMarker("light") ? "light" : null;
    if (mode === null || !bridgeInvoke) return;
    // A refusal changes nothing; it must not reach the page's own error reporting as its failure.
    bridgeInvoke("update_theme_mode", { mode }).catch((error) =>
      window.console.warn("[Jorv] Failed to update the theme mode:", error),
    );
  }

  const checkTheme = () => {
    try {
      updateTheme();
    } catch (error) {
      window.console.error("[Jorv] Theme check failed:", error);
    }
  };

  // The check runs once no change has come for DEBOUNCE_MS. A change only notes its time; the one
  // timer moves itself on when it finds a newer change, so a page that rewrites its body's style
  // attribute every frame pays no timer per change.
  let lastChangeAt = 0;
  let timerPending = false;
  function waitForQuiet() {
    const quietFor = Date.now() - lastChangeAt;
    if (quietFor < DEBOUNCE_MS) {
      window.setTimeout(waitForQuiet, DEBOUNCE_MS - quietFor);
      return;
    }
    timerPending = false;
    checkTheme();
  }
  function debouncedUpdateTheme() {
    lastChangeAt = Date.now();
    if (timerPending) return;
    timerPending = true;
    window.setTimeout(waitForQuiet, DEBOUNCE_MS);
  }

  function followTheme() {
    const doc = window.document;
    // The site renders its theme first.
    window.setTimeout(checkTheme, FIRST_CHECK_DELAY_MS);
    const observer = new MutationObserver(debouncedUpdateTheme);
    for (const element of [doc.documentElement, doc.body]) {
      if (element) observer.observe(element, { attributes: true, attributeFilter: WATCHED_ATTRIBUTES });
    }
    if (typeof window.matchMedia === "function") {
      window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", checkTheme);
    }
  }

  window.document.addEventListener("DOMContentLoaded", () => {
    try {
      followTheme();
    } catch (error) {
      window.console.error("[Jorv] Theme following failed:", error);
    }
  });
})();
