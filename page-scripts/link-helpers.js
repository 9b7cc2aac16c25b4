// Tells which addresses belong to the wrapped application and hands mailto: and tel: link clicks to an outside opener.
//
// Publishes on `window` (configurable, so a page's own top-level `let`/`class` of the same name still
// runs): normalizePopupUrl, MULTI_PART_PUBLIC_SUFFIXES, getRootDomain, createInternalUrlMatcher,
// handleProtocolLinkClick. Everything else stays in this closure.
(() => {
  "use strict";

  const publish = (name, value) => {
    try {
      Object.defineProperty(window, name, { value, writable: true, configurable: true });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
  };

  // Two-label public suffixes under which the registrable domain has three labels.
  const MULTI_PART_PUBLIC_SUFFIXES = Object.freeze([
    "co.uk", "org.uk", "ac.uk", "gov.uk",
    "com.au", "net.au", "org.au",
    "co.jp", "ne.jp", "or.jp",
    "co.kr", "co.in", "com.br", "com.cn", "com.tw", "com.hk", "com.sg",
    "github.io", "gitlab.io", "netlify.app",
  ]);

  function normalizePopupUrl(url) {
    if (url === undefined) return "about:blank";
    if (typeof url === "string" && url.trim() === "") return "about:blank";
    return url;
  }

  function getRootDomain(hostname) {
    const host = (hostname === undefined || hostname === null ? "" : String(hostname)).toLowerCase();
    if (host === "") return "";
    const labels = host.split(".").filter((label) => label !== "");
    if (labels.length <= 1) return host;
    const pair = labels.slice(-2).join(".");
    // A list this short needs no set, which every frame would pay for at its start.
    if (MULTI_PART_PUBLIC_SUFFIXES.includes(pair) && labels.length >= 3) return labels.slice(-3).join(".");
    return pair;
  }

  function createInternalUrlMatcher(pattern) {
    let regex = null;
    if (typeof pattern === "string" && pattern !== "") {
      try {
        regex = new RegExp(pattern);
      } catch (error) {
        console.error("[Jorv] Invalid internal_url_regex pattern:", error);
      }
    }
    if (regex) return (url) => regex.test(url);
    // Host rule: same host or same registrable domain; scheme and port never matter.
    return (url, baseUrl) => {
      try {
        const target = new URL(url);
        const base = new URL(baseUrl);
        return (
          target.hostname === base.hostname ||
          getRootDomain(target.hostname) === getRootDomain(base.hostname)
        );
      } catch {
        return false;
      }
    };
  }

  function handleProtocolLinkClick(event, openExternal) {
    if (event.defaultPrevented) return;
    const origin = event.target;
    const link = origin && typeof origin.closest === "function" ? origin.closest("a[href]") : null;
    if (!link || link.hasAttribute("download")) return;
    // A named frame or window belongs to the page's own layout.
    const target = link.getAttribute("target") || "";
    if (target !== "" && target !== "_blank" && target !== "_new" && target !== "_self") return;
    const href = link.href;
    if (typeof href !== "string" || !/^(?:mailto|tel):/i.test(href)) return;
    let address;
    try {
      address = new URL(href);
    } catch {
      return;
    }
    const config = window.jorvConfig || {};
    if (config.force_internal_navigation) return;
    const isInternal = createInternalUrlMatcher(config.internal_url_regex);
    const base = typeof config.url === "string" && config.url !== "" ? config.url : window.location.href;
    if (isInternal(address.href, base)) return;
    event.preventDefault();
    openExternal(address.href);
  }

  publish("normalizePopupUrl", normalizePopupUrl);
  publish("MULTI_PART_PUBLIC_SUFFIXES", MULTI_PART_PUBLIC_SUFFIXES);
  publish("getRootDomain", getRootDomain);
  publish("createInternalUrlMatcher", createInternalUrlMatcher);
  publish("handleProtocolLinkClick", handleProtocolLinkClick);
})();
