// In subframes, hands external links and pop-ups to the top page, whose link routing opens them outside the program.
//
// Sends {type: "jorv:frame-external-link", url} to the top window. Adds no global; uses the link and
// sign-in helpers as they were when this script started.
(() => {
  "use strict";

  if (window === window.top) return;

  const { normalizePopupUrl, createInternalUrlMatcher, handleProtocolLinkClick, isAuthPopup } = window;
  if (
    typeof normalizePopupUrl !== "function" ||
    typeof createInternalUrlMatcher !== "function" ||
    typeof handleProtocolLinkClick !== "function"
  ) {
    return;
  }

  const topWindow = window.top;
  const config = window.jorvConfig && typeof window.jorvConfig === "object" ? window.jorvConfig : {};
  const frameOpen = window.open;
  const LEAVING_SCHEME = /^(?:https?|mailto|tel):$/;
  const PAGE_TARGET = /^(?:_blank|_new|_self)$/;

  // Built at the first link or pop-up: most frames never send one, and every frame pays its start.
  let isInternal = null;

  function externalDestination(rawUrl, name) {
    try {
      if (config.force_internal_navigation === true) return null;
      if (typeof rawUrl !== "string") return null;
      const trimmed = rawUrl.trim();
      if (trimmed === "" || trimmed.startsWith("#")) return null;
      const address = new URL(rawUrl, document.baseURI);
      if (!LEAVING_SCHEME.test(address.protocol)) return null;
      if (typeof isAuthPopup === "function" && isAuthPopup(address.href, name)) return null;
      isInternal ??= createInternalUrlMatcher(config.internal_url_regex);
      // No fallback to the frame's own address: that is usually someone else's site.
      if (isInternal(address.href, config.url)) return null;
      return address.href;
    } catch {
      return null;
    }
  }

  function forward(url) {
    topWindow.postMessage({ type: "jorv:frame-external-link", url }, "*");
  }

  window.open = function open(url, name, features) {
    url = normalizePopupUrl(url);
    // A named target may navigate an existing frame, and its caller needs the real window object.
    const named = name !== undefined && name !== null && String(name) !== "";
    if (named && String(name).toLowerCase() !== "_blank") {
      return Reflect.apply(frameOpen, window, [url, name, features]);
    }
    const destination = externalDestination(url, name);
    if (destination === null) return Reflect.apply(frameOpen, window, [url, name, features]);
    forward(destination);
    return null;
  };

  // Bubble phase on window: the page's own handlers may cancel a mailto: or tel: click first.
  window.addEventListener("click", (event) => handleProtocolLinkClick(event, forward));

  // Capture phase on document: an external web link leaves before the page's handlers see it.
  document.addEventListener(
    "click",
    (event) => {
      const origin = event.target;
      const link = origin && typeof origin.closest === "function" ? origin.closest("a[href]") : null;
      if (!link || link.hasAttribute("download")) return;
      const target = link.getAttribute("target") || "";
      if (target !== "" && !PAGE_TARGET.test(target)) return;
      const destination = externalDestination(link.getAttribute("href"), "");
      if (destination === null || /^(?:mailto|tel):/i.test(destination)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      forward(destination);
    },
    true,
  );
})();
