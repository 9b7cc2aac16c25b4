// Makes the top page behave like a desktop program: keys, zoom, clipboard, drag strip, link routing, downloads, context menu, notifications and badge.
//
// Publishes on `window` (configurable, so a page's own top-level `let`/`class` of the same name still
// runs): nativeNavigate, fallbackNavigate, shortcuts, setZoom, zoomCommon, zoomIn, zoomOut,
// normalizeZoomPercent, setDefaultZoom, pasteAsPlainTextPending, triggerPasteAsPlainText,
// handleShortcut, handleWebShortcut, toggleNativeFullscreen, handleWindowFullscreenShortcut,
// getDesktopPlatform, isNonMacDesktop, isEditableElement, hasSelectedText, NON_TEXT_INPUT_TYPES,
// isTextInputElement, selectEditableElement, canPasteIntoEditableElement,
// insertTextIntoEditableElement, clipboardPasteFallbackTarget, clipboardPasteFallbackArmedAt,
// CLIPBOARD_PASTE_FALLBACK_TTL_MS, pasteClipboardText, handleClipboardShortcut,
// handleClipboardPasteFallback, handlePaste, hasImmersiveHeader, __jorvNotificationClick; normalizeAnchorHref,
// shouldBypassJorvLinkHandling, shouldNavigateAuthInCurrentWindow, canNavigateAuthUrl,
// isAppleAuthPopup, navigateInCurrentWindow, openAuthNavigation, openFrameLink, pendingFrameLinks,
// isDescendantFrame, routeFrameLink; DOWNLOADABLE_FILE_EXTENSIONS, ALL_DOWNLOADABLE_EXTENSIONS,
// PREVIEWABLE_MEDIA_EXTENSIONS, DOWNLOAD_PATH_PATTERNS, getUserLanguage, isChineseLanguage,
// showDownloadError, getExtension, isPreviewableMedia, isDownloadableFile, getFilenameFromUrl. The
// state values (pasteAsPlainTextPending, the two clipboardPasteFallback ones, openFrameLink and
// pendingFrameLinks) are live accessors.
//
// At document creation it installs the frame-link receiver (links from subframes wait for the page
// setup), takes the find bar's keys, and installs the notification bridge, and registers the page
// setup, which runs at DOMContentLoaded.
// The bridge replaces the page's Notification, publishes __jorvNotificationClick, and gives
// navigator setAppBadge and clearAppBadge, all backed by native commands; it is built at its first use.
(() => {
  "use strict";

  const publish = (name, value) => {
    try {
      Object.defineProperty(window, name, { value, writable: true, configurable: true });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
  };

  // State the page may read and set by name, like any global variable, while this script keeps using it.
  const publishState = (name, get, set) => {
    try {
      Object.defineProperty(window, name, { get, set, configurable: true });
    } catch {
      // As above.
    }
  };

  // Listeners never throw into the page: a failure is one console line.
  const guarded = (name, listener) =>
    function guardedListener(event) {
      try {
        listener(event);
      } catch (error) {
        window.console.error(`[Jorv] ${name} failed:`, error);
      }
    };

  // Fixed before any page script runs (neither writable nor configurable), so taken once.
  const hostBridge = window.__JORV_BRIDGE__;
  const bridgeInvoke = hostBridge && typeof hostBridge.invoke === "function" ? hostBridge.invoke : null;

  const readConfig = () => {
    const config = window.jorvConfig;
    return config !== null && typeof config === "object" ? config : {};
  };

  // The record as the page setup read it; empty until then.
  let pageConfig = {};

  // --- Platform ---------------------------------------------------------------------------------

  function getDesktopPlatform() {
    const nav = window.navigator;
    const data = nav.userAgentData;
    if (data && typeof data.platform === "string" && data.platform !== "") return data.platform;
    return nav.platform || nav.userAgent || "";
  }

  const isMacPlatform = () => /mac/i.test(getDesktopPlatform());

  function isNonMacDesktop() {
    return /win|linux/i.test(getDesktopPlatform());
  }

  function hasImmersiveHeader(config = readConfig()) {
    const record = config !== null && typeof config === "object" ? config : {};
    return isMacPlatform() ? record.hide_title_bar === true : record.hide_window_decorations === true;
  }

  // --- Navigation -------------------------------------------------------------------------------

  function fallbackNavigate(action) {
    if (action === "reload") window.location.reload();
    else if (action === "back") window.history.back();
    else if (action === "forward") window.history.forward();
  }

  function nativeNavigate(action) {
    if (!bridgeInvoke) {
      fallbackNavigate(action);
      return;
    }
    bridgeInvoke("webview_navigate", { action })
      .catch(() => fallbackNavigate(action))
      .catch((error) => window.console.error("[Jorv] Failed to navigate:", error));
  }

  // --- Zoom -------------------------------------------------------------------------------------

  const ZOOM_STORAGE_KEY = "htmlZoom";
  const ZOOM_STEP = 10;
  const ZOOM_MIN = 30;
  const ZOOM_MAX = 200;

  function normalizeZoomPercent(zoom) {
    const percent = parseFloat(zoom);
    return Number.isFinite(percent) ? percent : 100;
  }

  // The web view's own zoom factor, never a style on the page: a scale or a style zoom breaks the
  // layout of complex single-page applications.
  function setZoom(zoom) {
    const percent = normalizeZoomPercent(zoom);
    if (bridgeInvoke) bridgeInvoke("set_zoom", { percent }).catch(() => {});
    window.localStorage.setItem(ZOOM_STORAGE_KEY, `${percent}%`);
  }

  // Steps from the stored value, not from the web view's factor, so both always agree.
  function zoomCommon(change) {
    const stored = window.localStorage.getItem(ZOOM_STORAGE_KEY) || "100%";
    setZoom(`${change(normalizeZoomPercent(stored))}%`);
  }

  function zoomIn() {
    zoomCommon((percent) => Math.min(percent + ZOOM_STEP, ZOOM_MAX));
  }

  function zoomOut() {
    zoomCommon((percent) => Math.max(percent - ZOOM_STEP, ZOOM_MIN));
  }

  function setDefaultZoom() {
    const stored = window.localStorage.getItem(ZOOM_STORAGE_KEY);
    if (stored) {
      setZoom(stored);
      return;
    }
    const configured = pageConfig.zoom;
    if (configured && configured !== 100) setZoom(`${configured}%`);
  }

  // --- Wheel zoom -------------------------------------------------------------------------------
  // Control with the wheel, or a touchpad's scroll, steps the zoom as Control+= and Control+- do,
  // once the page's own listeners have had the event: a map or an editor that cancels it keeps it.

  const WHEEL_ZOOM_STEP_PX = 50; // a wheel notch is about 75 px; a touchpad's small moves add up to a step
  const WHEEL_ZOOM_IDLE_MS = 300;
  const LINE_PX = 40;
  let wheelZoomTravel = 0;
  let wheelZoomAt = 0;

  function wheelPixels(event) {
    if (event.deltaMode === 1) return event.deltaY * LINE_PX;
    if (event.deltaMode === 2) return event.deltaY * window.innerHeight;
    return event.deltaY;
  }

  function stepWheelZoom(event) {
    const pixels = wheelPixels(event);
    if (event.defaultPrevented || pixels === 0) return;
    event.preventDefault(); // a zoom, not a scroll as well
    const now = Date.now();
    if (now - wheelZoomAt > WHEEL_ZOOM_IDLE_MS || Math.sign(pixels) !== Math.sign(wheelZoomTravel)) {
      wheelZoomTravel = 0;
    }
    wheelZoomAt = now;
    wheelZoomTravel += pixels;
    if (Math.abs(wheelZoomTravel) < WHEEL_ZOOM_STEP_PX) return;
    wheelZoomTravel = 0;
    if (pixels < 0) zoomIn();
    else zoomOut();
  }

  function handleWheelZoom(event) {
    if (!event.ctrlKey || !event.isTrusted || !event.cancelable) return;
    // Added now, this listener runs last of all on the way back up: the page has decided by then.
    let decided = false;
    const decide = guarded("Wheel zoom", () => {
      decided = true;
      stepWheelZoom(event);
    });
    window.addEventListener("wheel", decide, { once: true, passive: false });
    // A page that stopped the event on its way kept it from that listener; it still zooms unless
    // the page cancelled it, as in a browser.
    window.setTimeout(
      guarded("Wheel zoom", () => {
        window.removeEventListener("wheel", decide);
        if (!decided) stepWheelZoom(event);
      }),
      0,
    );
  }

  // --- Shortcuts --------------------------------------------------------------------------------

  const scrollToBottom = () => {
    const body = window.document.body;
    window.scrollTo(0, body ? body.scrollHeight : 0);
  };

  const shortcuts = Object.freeze({
    "[": () => nativeNavigate("back"),
    "]": () => nativeNavigate("forward"),
    "-": () => zoomOut(),
    "=": () => zoomIn(),
    "+": () => zoomIn(),
    0: () => setZoom("100%"),
    r: () => nativeNavigate("reload"),
    ArrowUp: () => window.scrollTo(0, 0),
    ArrowDown: scrollToBottom,
  });

  // `key` is the key as it went down: with Shift released first, "+" comes up as "=".
  function handleShortcut(event, key = event.key) {
    if (typeof key !== "string" || !Object.hasOwn(shortcuts, key)) return;
    event.preventDefault();
    shortcuts[key]();
  }

  // The shortcuts act on the release, but what counts is the press: Control may come up first in a
  // quick chord, and a press the page cancelled was the page's own (an editor's Control+=).
  const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "AltGraph", "OS"]);
  let lastKeyPress = null;

  function noteKeyPress(event) {
    if (!MODIFIER_KEYS.has(event.key)) lastKeyPress = event;
  }

  // The press of the key now released, when it was the last key to go down; a release whose press
  // this document never saw (Control+R pressed in the page before) is no shortcut.
  function takeKeyPress(event) {
    const press = lastKeyPress;
    if (!press || press.code !== event.code) return null;
    lastKeyPress = null;
    return press;
  }

  function handleWebShortcut(event) {
    const press = takeKeyPress(event);
    if (!press || press.defaultPrevented) return;
    if (isNonMacDesktop() && press.ctrlKey) {
      handleShortcut(event, press.key);
    } else if (isMacPlatform() && press.metaKey && (press.key === "ArrowUp" || press.key === "ArrowDown")) {
      handleShortcut(event, press.key);
    }
  }

  function toggleNativeFullscreen(handle) {
    Promise.resolve()
      .then(() => handle.isFullscreen())
      .then((isFullscreen) => {
        const doc = window.document;
        // A video the page shows fullscreen leaves that first; the window stays as it is.
        if (doc.fullscreenElement && typeof doc.exitFullscreen === "function") return doc.exitFullscreen();
        return handle.setFullscreen(!isFullscreen);
      })
      .catch((error) => window.console.warn("[Jorv] Failed to toggle native fullscreen:", error));
  }

  // Tells whether it took the key.
  function handleWindowFullscreenShortcut(event) {
    if (!event.isTrusted || event.repeat || event.key !== "F11" || !isNonMacDesktop()) return false;
    const handle = hostBridge ? hostBridge.currentWindow : null;
    if (!handle) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    toggleNativeFullscreen(handle);
    return true;
  }

  // --- Clipboard --------------------------------------------------------------------------------

  const NON_TEXT_INPUT_TYPES = Object.freeze([
    "button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit",
  ]);
  // A fallback older than this is left from a key release the window never saw (the user switched
  // windows during the press).
  const CLIPBOARD_PASTE_FALLBACK_TTL_MS = 5000;
  const PLAIN_PASTE_WINDOW_MS = 100;

  let clipboardPasteFallbackTarget = null;
  let clipboardPasteFallbackArmedAt = 0;
  let pasteAsPlainTextPending = false;

  const isInput = (element) => element instanceof window.HTMLInputElement;
  const isTextArea = (element) => element instanceof window.HTMLTextAreaElement;

  function isEditableElement(element) {
    return Boolean(element) && (isInput(element) || isTextArea(element) || element.isContentEditable === true);
  }

  function hasSelectedText() {
    const selection = window.getSelection();
    return Boolean(selection) && selection.toString() !== "";
  }

  function isTextInputElement(element) {
    if (!isInput(element)) return false;
    const type = (element.getAttribute("type") || "text").toLowerCase();
    return !NON_TEXT_INPUT_TYPES.includes(type);
  }

  function selectEditableElement(element) {
    if (typeof element.select === "function") {
      element.select();
      return true;
    }
    if (element.isContentEditable !== true) return false;
    const selection = window.getSelection();
    if (!selection) return false;
    const range = window.document.createRange();
    range.selectNodeContents(element);
    selection.removeAllRanges();
    selection.addRange(range);
    return true;
  }

  function canPasteIntoEditableElement(element) {
    if (!element) return false;
    if (isTextInputElement(element) || isTextArea(element)) return !element.disabled && !element.readOnly;
    return element.isContentEditable === true;
  }

  function insertTextIntoEditableElement(element, text) {
    if (typeof text !== "string" || text === "" || !element) return;
    const doc = window.document;
    // The insert command writes into whatever has the focus, so it serves only the focused element.
    if (doc.activeElement === element && doc.execCommand("insertText", false, text)) return;
    if (!isTextInputElement(element) && !isTextArea(element)) return;
    if (typeof element.setRangeText !== "function") return;
    const start = element.selectionStart ?? element.value.length;
    const end = element.selectionEnd ?? start;
    try {
      element.setRangeText(text, start, end, "end");
    } catch {
      return; // An input type without a text selection (email, number) takes no range.
    }
    element.dispatchEvent(new window.Event("input", { bubbles: true }));
  }

  function disarmPasteFallback() {
    clipboardPasteFallbackTarget = null;
    clipboardPasteFallbackArmedAt = 0;
  }

  function pasteClipboardText(element) {
    const clipboard = window.navigator.clipboard;
    if (!clipboard || typeof clipboard.readText !== "function") return;
    Promise.resolve()
      .then(() => clipboard.readText())
      .then((text) => insertTextIntoEditableElement(element, text))
      .catch(() => {});
  }

  function triggerPasteAsPlainText() {
    pasteAsPlainTextPending = true;
    try {
      window.document.execCommand("paste");
    } finally {
      window.setTimeout(() => {
        pasteAsPlainTextPending = false;
      }, PLAIN_PASTE_WINDOW_MS);
    }
  }

  function handleClipboardShortcut(event) {
    if (!event.isTrusted || !isNonMacDesktop()) return;
    if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    const key = typeof event.key === "string" ? event.key.toLowerCase() : "";
    const doc = window.document;
    const element = doc.activeElement;
    const editable = isEditableElement(element);
    if (key === "c") {
      if (editable || hasSelectedText()) {
        doc.execCommand("copy");
        event.preventDefault();
      }
    } else if (key === "x") {
      if (editable) {
        doc.execCommand("cut");
        event.preventDefault();
      }
    } else if (key === "v") {
      if (!canPasteIntoEditableElement(element)) return;
      // The web view's own paste runs first and keeps images, files and rich formats; the fallback
      // only stands by in case it raises no paste event.
      if (!event.repeat) {
        clipboardPasteFallbackTarget = element;
        clipboardPasteFallbackArmedAt = Date.now();
      } else if (clipboardPasteFallbackTarget === element) {
        // A repeat must not re-arm what a native paste disarmed: the release would paste twice.
        clipboardPasteFallbackArmedAt = Date.now();
      }
    } else if (key === "a") {
      if (editable && selectEditableElement(element)) event.preventDefault();
    }
  }

  function handlePaste(event) {
    disarmPasteFallback();
    if (!pasteAsPlainTextPending) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text) window.document.execCommand("insertText", false, text);
  }

  function handleClipboardPasteFallback(event) {
    if (!event.isTrusted || !isNonMacDesktop()) return;
    if (typeof event.key !== "string" || event.key.toLowerCase() !== "v") return;
    const element = clipboardPasteFallbackTarget;
    const armedAt = clipboardPasteFallbackArmedAt;
    disarmPasteFallback();
    if (!element || Date.now() - armedAt > CLIPBOARD_PASTE_FALLBACK_TTL_MS) return;
    if (window.document.activeElement !== element || !canPasteIntoEditableElement(element)) return;
    pasteClipboardText(element);
  }

  // --- Drag strip -------------------------------------------------------------------------------

  const TOP_DOM_ID = "jorv-top-dom";

  function installDragStrip(page) {
    const doc = window.document;
    if (!doc.getElementById(TOP_DOM_ID) && hasImmersiveHeader() && doc.body) {
      const strip = doc.createElement("div");
      strip.id = TOP_DOM_ID;
      doc.body.appendChild(strip);
    }
    // The page's own element of that id takes the part as well.
    const strip = doc.getElementById(TOP_DOM_ID);
    if (!strip) return;
    const startDragging = () => {
      Promise.resolve()
        .then(() => page.currentWindow.startDragging())
        .catch((error) => window.console.warn("[Jorv] Failed to start dragging the window:", error));
    };
    strip.addEventListener("touchstart", guarded("Drag strip", startDragging));
    strip.addEventListener(
      "mousedown",
      guarded("Drag strip", (event) => {
        event.preventDefault();
        // The second press of a double click belongs to the fullscreen toggle, not to a move.
        if (event.buttons === 1 && event.detail !== 2) startDragging();
      }),
    );
    strip.addEventListener("dblclick", guarded("Drag strip", () => toggleNativeFullscreen(page.currentWindow)));
  }

  // --- Keys -------------------------------------------------------------------------------------

  let webShortcutsOn = false;

  function installWebShortcuts() {
    webShortcutsOn = true;
    const doc = window.document;
    doc.addEventListener("keydown", guarded("Fullscreen key", handleWindowFullscreenShortcut), true);
    doc.addEventListener("keydown", noteKeyPress, true);
    doc.addEventListener("keyup", guarded("Shortcut", handleWebShortcut), false);
  }

  // The find bar keeps every key typed into it from the page's listeners, ours included, and hands
  // its presses and releases here: the shortcuts act there as anywhere else. Its clipboard keys are
  // left to the web view's own editing, which pastes into the bar once.
  function handleFindBarKey(event) {
    if (!webShortcutsOn) return;
    if (event.type === "keyup") handleWebShortcut(event);
    else if (!handleWindowFullscreenShortcut(event)) noteKeyPress(event);
  }

  // The find script, a start script before this one, leaves its claim on the window; taken off
  // again here, before any page script runs, it is never the page's to find.
  const FIND_KEYS_CLAIM = "__jorvFindProgramKeys";

  function claimFindBarKeys() {
    const claim = Object.getOwnPropertyDescriptor(window, FIND_KEYS_CLAIM);
    if (!claim) return;
    Reflect.deleteProperty(window, FIND_KEYS_CLAIM);
    if (typeof claim.value === "function") claim.value(guarded("Find bar key", handleFindBarKey));
  }

  function installClipboardKeys() {
    const doc = window.document;
    doc.addEventListener("keydown", guarded("Clipboard key", handleClipboardShortcut), true);
    doc.addEventListener("keyup", guarded("Paste fallback", handleClipboardPasteFallback), true);
    doc.addEventListener("paste", guarded("Paste", handlePaste), true);
  }

  function installWheelZoom() {
    window.addEventListener("wheel", guarded("Wheel zoom", handleWheelZoom), { capture: true, passive: false });
  }

  function applyDefaultZoom() {
    try {
      setDefaultZoom();
    } catch (error) {
      window.console.error("[Jorv] Failed to apply the default zoom:", error);
    }
  }

  // An input method reports "Process" while it composes (Chinese input before Enter, for example);
  // the page's own key handlers must not act on those presses. The default action still happens.
  function installComposingKeyGuard() {
    window.document.addEventListener(
      "keydown",
      (event) => {
        if (event.key === "Process") event.stopPropagation();
      },
      true,
    );
  }

  // --- Link routing -----------------------------------------------------------------------------
  // Decides for every link click, pop-up and frame link whether the address stays in the program or
  // goes to the system's default handler; sign-in addresses always stay, so the redirect chain and
  // its return address end in the web view.

  const AUTH_POPUP_FEATURES = "width=1200,height=800,scrollbars=yes,resizable=yes";
  const FRAME_LINK_TYPE = "jorv:frame-external-link";
  const FRAME_LINK_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);
  const APPLE_SIGN_IN_HOST = "appleid.apple.com";

  // The link and sign-in helpers as they were when this script started; a page replacing the
  // globals later does not change how its links are routed.
  const linkHelpers = {
    normalizePopupUrl: window.normalizePopupUrl,
    createInternalUrlMatcher: window.createInternalUrlMatcher,
    handleProtocolLinkClick: window.handleProtocolLinkClick,
    isAuthLink: window.isAuthLink,
    isAuthPopup: window.isAuthPopup,
  };

  // Read once in the page setup.
  let forceInternalNavigation = false;
  let internalUrlMatcher = () => false;
  let savedWindowOpen = null;

  // Frame links wait here until the page setup sets the opener.
  let openFrameLink = null;
  let pendingFrameLinks = [];

  const isNewWindowSet = () => Boolean(readConfig().new_window);

  const isInternalUrl = (url) => internalUrlMatcher(url, window.location.href);

  const callOpen = (open, url, name, features) => Reflect.apply(open, window, [url, name, features]);

  function normalizeAnchorHref(rawHref) {
    return typeof rawHref === "string" ? rawHref.trim() : "";
  }

  function shouldBypassJorvLinkHandling(rawHref) {
    const href = normalizeAnchorHref(rawHref).toLowerCase();
    return href.startsWith("javascript:") || href.startsWith("#");
  }

  function shouldNavigateAuthInCurrentWindow() {
    return /mac|linux/i.test(getDesktopPlatform());
  }

  function canNavigateAuthUrl(url) {
    const href = normalizeAnchorHref(url).toLowerCase();
    return href !== "" && href !== "about:blank";
  }

  function isAppleAuthPopup(url, name) {
    if (name === "AppleAuthentication") return true;
    try {
      return new URL(url, window.location.href).hostname.toLowerCase() === APPLE_SIGN_IN_HOST;
    } catch {
      return false;
    }
  }

  function navigateInCurrentWindow(url) {
    window.location.href = url;
    return window;
  }

  function openAuthNavigation(open, url, name, features) {
    if (isAppleAuthPopup(url, name)) {
      const popup = callOpen(open, url, name, features);
      if (popup) return popup;
    }
    if (shouldNavigateAuthInCurrentWindow() && canNavigateAuthUrl(url)) return navigateInCurrentWindow(url);
    // Refused by the new-window handling (no `new_window`): the sign-in page opens in place instead.
    return callOpen(open, url, name, features) || navigateInCurrentWindow(url);
  }

  function handleExternalLink(url) {
    if (isSpecialDownload(url)) {
      window.console.warn("[Jorv] Cannot open special URL with shell:", url);
      return;
    }
    hostBridge.shell
      .open(url)
      .catch((error) => window.console.error("[Jorv] Failed to open URL with shell:", url, error));
  }

  // Capture phase on the document: runs before the page's own handlers on the link.
  function detectAnchorElementClick(event) {
    const origin = event.target;
    if (!origin || typeof origin.closest !== "function") return;
    const anchor = origin.closest("a");
    if (!anchor || nativeDownloadAnchors.has(anchor)) return;
    // An SVG link's href is no text; the web view handles those alone.
    const href = anchor.href;
    if (typeof href !== "string" || href === "") return;
    if (shouldBypassJorvLinkHandling(anchor.getAttribute("href") || "")) return;
    let parsed;
    try {
      parsed = new URL(href);
    } catch {
      return;
    }
    if (parsed.protocol === "mailto:" || parsed.protocol === "tel:") return;
    const address = parsed.href;
    const cancel = () => event.preventDefault();
    const cancelAndStop = () => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };

    if (linkHelpers.isAuthLink(address)) {
      window.console.log("[Jorv] Handling OAuth navigation in-app:", address);
      cancelAndStop();
      if (isNewWindowSet()) openAuthNavigation(savedWindowOpen, address, "_blank", AUTH_POPUP_FEATURES);
      else navigateInCurrentWindow(address);
      return;
    }

    const target = anchor.getAttribute("target") || "";
    if (target === "_blank") {
      if (forceInternalNavigation) {
        cancelAndStop();
        navigateInCurrentWindow(address);
      } else if (isInternalUrl(address)) {
        // Not cancelled: the page's own handlers may still route it; otherwise the web view follows
        // it here, or with `new_window` raises the new-window request that opens an in-app window.
        if (!isNewWindowSet()) anchor.target = "_self";
      } else {
        cancelAndStop();
        handleExternalLink(address);
      }
      return;
    }
    if (target === "_new") {
      if (forceInternalNavigation) {
        cancelAndStop();
        navigateInCurrentWindow(address);
      } else {
        // Not stopped: the page's handlers still see the click.
        cancel();
        handleExternalLink(address);
      }
      return;
    }

    if (isDownloadRequired(address, anchor)) {
      // The web view downloads blob and data addresses itself.
      if (isSpecialDownload(address)) return;
      cancelAndStop();
      downloadFile(address, anchor.download || getFilenameFromUrl(address));
      return;
    }

    if (target === "" || target === "_self") {
      // Images, video and audio open in the program.
      if (isPreviewableMedia(address) || isInternalUrl(address) || forceInternalNavigation) return;
      cancelAndStop();
      handleExternalLink(address);
    }
  }

  // Without the helpers (their scripts did not run) links, pop-ups and frame links are left to the
  // web view, and frame links stay queued.
  let linkRoutingReady = false;

  function prepareLinkRouting(page) {
    linkRoutingReady = Object.values(linkHelpers).every((helper) => typeof helper === "function");
    if (!linkRoutingReady) {
      window.console.error("[Jorv] Link routing is off: the link helpers are missing");
      return;
    }
    forceInternalNavigation = page.config.force_internal_navigation === true;
    internalUrlMatcher = linkHelpers.createInternalUrlMatcher(page.config.internal_url_regex);
  }

  function installProtocolLinkListener() {
    if (!linkRoutingReady) return;
    window.addEventListener(
      "click",
      guarded("Protocol link", (event) => linkHelpers.handleProtocolLinkClick(event, handleExternalLink)),
    );
  }

  function installClickRouter() {
    if (!linkRoutingReady) return;
    window.document.addEventListener("click", guarded("Link click", detectAnchorElementClick), true);
  }

  function replaceWindowOpen() {
    if (!linkRoutingReady) return;
    const open = window.open;
    savedWindowOpen = open;
    const passOn = (url, name, features) => callOpen(open, url, name, features);
    const resolveFromPage = (url) => new URL(url, window.location.origin + window.location.pathname).href;

    window.open = function jorvOpen(url, name, features) {
      url = linkHelpers.normalizePopupUrl(url);
      const trimmed = normalizeAnchorHref(url);
      // A two-stage pop-up that sets its address later needs a window of its own: returning the top
      // window would make that later address change navigate the program away.
      if (/^about:blank(?:$|[?#])/i.test(trimmed)) return passOn(url, name, features);
      if (trimmed.startsWith("#")) return navigateInCurrentWindow(new URL(trimmed, window.location.href).href);
      if (shouldBypassJorvLinkHandling(url)) return passOn(url, name, features);
      if (linkHelpers.isAuthPopup(url, name)) {
        let address = url;
        try {
          address = resolveFromPage(url);
        } catch {
          // The sign-in opener gets the address as the page gave it.
        }
        return openAuthNavigation(open, address, name, features);
      }
      let address;
      try {
        address = resolveFromPage(url);
      } catch {
        return passOn(url, name, features);
      }
      if (!isInternalUrl(address)) {
        if (forceInternalNavigation) return passOn(address, name, features);
        handleExternalLink(address);
        return null;
      }
      // In place without `new_window`: the web view would refuse the pop-up and strand a sign-in
      // return address.
      if (!isNewWindowSet()) return navigateInCurrentWindow(address);
      return passOn(address, name, features);
    };
  }

  function isDescendantFrame(source, parent = window.top) {
    const frames = parent.frames;
    for (let index = 0; index < frames.length; index += 1) {
      const frame = frames[index];
      if (frame === source || isDescendantFrame(source, frame)) return true;
    }
    return false;
  }

  function routeFrameLink(source, href) {
    try {
      // The frame test stands in for the sender's origin: only frames of this page get here.
      if (!isDescendantFrame(source)) return;
      const address = new URL(href);
      if (!FRAME_LINK_SCHEMES.has(address.protocol)) return;
      if (openFrameLink) openFrameLink(address.href);
      else queueFrameLink({ source, href: address.href });
    } catch (error) {
      window.console.error("[Jorv] Failed to route frame link:", error);
    }
  }

  // Links of a document that is left are dropped. The listener comes with the first queued link:
  // a pagehide listener on every page load costs more than all the rest of this script's start.
  let dropsQueueOnPageHide = false;
  function queueFrameLink(entry) {
    if (!dropsQueueOnPageHide) {
      dropsQueueOnPageHide = true;
      window.addEventListener("pagehide", () => {
        pendingFrameLinks = [];
      });
    }
    pendingFrameLinks.push(entry);
  }

  // A click inside a descendant frame activates this page too. Without one, any frame (an
  // advertisement, say) could open addresses in the system browser on its own, as a pop-up without
  // a user gesture would.
  const hasUserActivation = () => {
    const activation = window.navigator.userActivation;
    return Boolean(activation) && activation.isActive === true;
  };

  // At document start: a subframe may send a link before the top page's DOMContentLoaded.
  function installFrameLinkReceiver() {
    window.addEventListener(
      "message",
      guarded("Frame link", (event) => {
        const data = event.data;
        if (data === null || typeof data !== "object" || data.type !== FRAME_LINK_TYPE) return;
        const { url } = data;
        const source = event.source;
        if (typeof url !== "string" || !source || source === window) return;
        if (!hasUserActivation()) {
          window.console.warn("[Jorv] Frame link dropped: no user gesture:", url);
          return;
        }
        routeFrameLink(source, url);
      }),
    );
  }

  // A subframe only ever opens addresses outside the program: never an in-place navigation of the
  // top page, a pop-up or a sign-in window.
  function installFrameLinkOpener() {
    if (!linkRoutingReady) return;
    openFrameLink = (url) => {
      if (forceInternalNavigation || isInternalUrl(url) || linkHelpers.isAuthLink(url)) return;
      handleExternalLink(url);
    };
    const queued = Array.isArray(pendingFrameLinks) ? pendingFrameLinks : [];
    pendingFrameLinks = [];
    // Routed again, so that a frame gone meanwhile opens nothing.
    for (const { source, href } of queued) routeFrameLink(source, href);
  }

  // --- Downloads --------------------------------------------------------------------------------

  const DOWNLOADABLE_FILE_EXTENSIONS = Object.freeze({
    documents: Object.freeze([
      "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "odt", "ods", "odp", "pages",
      "numbers", "key", "epub", "mobi",
    ]),
    archives: Object.freeze([
      "zip", "rar", "7z", "tar", "gz", "gzip", "bz2", "xz", "lzma", "deb", "rpm", "pkg", "msi", "exe",
      "dmg", "apk", "ipa",
    ]),
    data: Object.freeze(["csv", "sql", "db", "sqlite"]),
    scripts: Object.freeze(["sh", "bat", "ps1"]),
    fonts: Object.freeze(["ttf", "otf", "woff", "woff2", "eot"]),
    design: Object.freeze(["ai", "psd", "sketch", "fig", "xd"]),
    system: Object.freeze(["iso", "img", "bin", "torrent", "jar", "war", "indd", "fla", "swf", "raw"]),
  });
  const ALL_DOWNLOADABLE_EXTENSIONS = Object.freeze(Object.values(DOWNLOADABLE_FILE_EXTENSIONS).flat());
  // Web formats (json, xml, js, css, html) are in no list: documentation and single-page sites
  // answer such addresses with pages.
  const PREVIEWABLE_MEDIA_EXTENSIONS = Object.freeze([
    "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "tiff", "tif", "avif", "heic", "heif",
    "mp4", "webm", "mov", "m4v", "mkv", "avi", "ogv",
    "mp3", "wav", "ogg", "flac", "aac", "m4a",
  ]);
  // Narrow on purpose: "/assets/", "/files/" and the like are roots of ordinary single-page sites.
  const DOWNLOAD_PATH_PATTERNS = Object.freeze(["/download/"]);
  const downloadableExtensions = new Set(ALL_DOWNLOADABLE_EXTENSIONS);
  const previewableExtensions = new Set(PREVIEWABLE_MEDIA_EXTENSIONS);
  const ACL_REFUSAL = /^(?:Command )?download_file not allowed\b/;

  // The hidden links of the web view's own download, which the click router lets through.
  const nativeDownloadAnchors = new WeakSet();

  const errorText = (error) =>
    error !== null && typeof error === "object" && typeof error.message === "string" ? error.message : String(error);

  function getUserLanguage() {
    const nav = window.navigator;
    return nav.language || nav.userLanguage;
  }

  // Letter case counts: en-HK is Chinese, ZH is not.
  function isChineseLanguage(language = getUserLanguage()) {
    return typeof language === "string" && (language.startsWith("zh") || /CN|TW|HK/.test(language));
  }

  function getExtension(url) {
    try {
      const path = new URL(url).pathname.toLowerCase();
      const dot = path.lastIndexOf(".");
      return dot === -1 ? "" : path.slice(dot + 1);
    } catch {
      return "";
    }
  }

  function isPreviewableMedia(url) {
    return previewableExtensions.has(getExtension(url));
  }

  function isDownloadableFile(url) {
    const extension = getExtension(url);
    if (previewableExtensions.has(extension)) return false;
    let address;
    try {
      address = new URL(url);
    } catch {
      return false;
    }
    if (address.searchParams.has("download") || address.searchParams.has("attachment")) return true;
    const path = address.pathname.toLowerCase();
    return downloadableExtensions.has(extension) || DOWNLOAD_PATH_PATTERNS.some((pattern) => path.includes(pattern));
  }

  const timestampName = () => new Date().toISOString().replace(/[:.]/g, "-");

  const IMAGE_TYPE_GUESSES = [
    [/jpe?g/, "jpg"],
    [/png/, "png"],
    [/gif/, "gif"],
    [/webp/, "webp"],
    [/svg/, "svg"],
  ];

  function generatedImageExtension(text) {
    if (text.startsWith("data:image/")) {
      const type = text.slice("data:image/".length).split(/[;,]/, 1)[0].split("+", 1)[0];
      return type === "jpeg" ? "jpg" : type;
    }
    const guess = IMAGE_TYPE_GUESSES.find(([pattern]) => pattern.test(text));
    return guess ? guess[1] : "png";
  }

  function getFilenameFromUrl(url) {
    let address;
    try {
      address = new URL(url);
    } catch {
      return `image-${timestampName()}.png`;
    }
    const path = address.pathname;
    // Left percent-encoded: the native side makes the name safe for the folder.
    const name = path.slice(path.lastIndexOf("/") + 1);
    if (name !== "" && name.includes(".")) return name;
    return `image-${timestampName()}.${generatedImageExtension(String(url))}`;
  }

  function isSpecialDownload(url) {
    const text = String(url);
    return text.startsWith("blob") || text.startsWith("data");
  }

  // An empty `download` attribute alone does not make a download.
  function isDownloadRequired(url, anchor) {
    return Boolean(anchor && anchor.download) || isDownloadableFile(url);
  }

  // WebKit ignores `download` on a link to another origin and would take the page to the file. Aimed
  // at the web view's download frame instead, the link asks for a window the runtime never opens: it
  // turns the request into the web view's own download, and the page stays. The runtime writes a
  // secret name in place of the placeholder, in the top frame's scripts only; a page or frame that
  // could name it would download without the user. So the link never joins the document, where the
  // page's listeners and observers would see it, and is made with functions taken before any page
  // script ran.
  const DOWNLOAD_TARGET = "__JORV_DOWNLOAD_FRAME__";
  const { apply } = Reflect;
  const createElement = Document.prototype.createElement;
  const setAttribute = Element.prototype.setAttribute;
  const clickElement = HTMLElement.prototype.click;

  const isOtherOrigin = (url) => {
    try {
      const address = new URL(url, window.location.href);
      return /^https?:$/.test(address.protocol) && address.origin !== window.location.origin;
    } catch {
      return false;
    }
  };

  function clickDownloadFrameLink(url, filename) {
    const anchor = apply(createElement, window.document, ["a"]);
    apply(setAttribute, anchor, ["href", url]);
    apply(setAttribute, anchor, ["download", filename || ""]);
    apply(setAttribute, anchor, ["target", DOWNLOAD_TARGET]);
    apply(clickElement, anchor, []);
  }

  function triggerNativeDownload(url, filename) {
    if (isOtherOrigin(url)) {
      clickDownloadFrameLink(url, filename);
      return;
    }
    const doc = window.document;
    const anchor = doc.createElement("a");
    anchor.href = url;
    anchor.download = filename || "";
    anchor.style.display = "none";
    nativeDownloadAnchors.add(anchor);
    (doc.body || doc.documentElement).appendChild(anchor);
    anchor.click();
    anchor.remove();
  }

  function showDownloadError(filename) {
    const chinese = isChineseLanguage();
    const title = chinese ? "下载错误" : "Download Error";
    const message = chinese ? `下载失败: ${filename}` : `Download failed: ${filename}`;
    const PageNotification = window.Notification;
    if (typeof PageNotification === "function" && PageNotification.permission === "granted") {
      try {
        new PageNotification(title, { body: message });
        return;
      } catch (error) {
        window.console.warn("[Jorv] Failed to show the download error notification:", error);
      }
    }
    window.console.error(`[Jorv] ${message}`);
  }

  function downloadFile(url, filename) {
    const language = getUserLanguage();
    const params = {
      url,
      filename,
      ...(language ? { language } : {}),
      user_agent: window.navigator.userAgent,
      page_url: window.location.href,
    };
    return bridgeInvoke("download_file", { params }).then(
      () => undefined,
      (error) => {
        // The permission check refused the command for this origin: the web view downloads it.
        if (ACL_REFUSAL.test(errorText(error))) {
          triggerNativeDownload(url, filename);
          return;
        }
        window.console.error("[Jorv] Failed to download file:", filename, error);
        showDownloadError(filename);
      },
    );
  }

  // --- Context menu -----------------------------------------------------------------------------

  const MENU_TEXTS = Object.freeze({
    en: Object.freeze({
      downloadImage: "Download Image",
      downloadVideo: "Download Video",
      downloadFile: "Download File",
      copyAddress: "Copy Address",
      openInBrowser: "Open in Browser",
    }),
    zh: Object.freeze({
      downloadImage: "下载图片",
      downloadVideo: "下载视频",
      downloadFile: "下载文件",
      copyAddress: "复制地址",
      openInBrowser: "浏览器打开",
    }),
  });
  const MENU_THEMES = Object.freeze({
    dark: Object.freeze({
      background: "#2d2d2d",
      border: "1px solid #404040",
      color: "#ffffff",
      shadow: "0 4px 16px rgba(0, 0, 0, 0.4)",
      hoverBackground: "#404040",
    }),
    light: Object.freeze({
      background: "#ffffff",
      border: "1px solid #e0e0e0",
      color: "#333333",
      shadow: "0 4px 16px rgba(0, 0, 0, 0.15)",
      hoverBackground: "#d0d0d0",
    }),
  });
  const MENU_CONFIG = Object.freeze({
    id: "jorv-context-menu",
    minWidth: "120px",
    borderRadius: "6px",
    fontSize: "13px",
    zIndex: "999999",
    fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
    itemPadding: "8px 16px",
    itemLineHeight: "1.2",
    itemBorderRadius: "3px",
    itemTransition: "background-color 0.1s ease",
  });
  const BACKGROUND_IMAGE_URL = /url\(["']?([^"')]+)/;

  // Chosen once per page setup.
  let menuTexts = MENU_TEXTS.en;

  const getTheme = () => (window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light");

  const getMenuStyles = (theme) => (Object.hasOwn(MENU_THEMES, theme) ? MENU_THEMES[theme] : MENU_THEMES.light);

  const backgroundImageOf = (element) => {
    const style = element && element.style;
    const value = style && typeof style.backgroundImage === "string" ? style.backgroundImage : "";
    if (!value.includes("url(")) return null;
    const match = BACKGROUND_IMAGE_URL.exec(value);
    return match ? { type: "image", url: match[1] } : null;
  };

  function getMediaInfo(target) {
    if (!target || typeof target.tagName !== "string") return null;
    const tag = target.tagName.toLowerCase();
    if (tag === "img") return { type: "image", url: target.src };
    if (tag === "video") return { type: "video", url: target.src || target.currentSrc };
    const own = backgroundImageOf(target);
    if (own) return own;
    const styled = typeof target.closest === "function" ? target.closest('[style*="background-image"]') : null;
    return styled ? backgroundImageOf(styled) : null;
  }

  const applyStyle = (element, style) => {
    for (const [property, value] of Object.entries(style)) element.style.setProperty(property, value);
  };

  function hideContextMenu() {
    const menu = window.document.getElementById(MENU_CONFIG.id);
    if (menu) menu.style.display = "none";
  }

  function createMenuItem(entry, theme) {
    const item = window.document.createElement("div");
    item.textContent = entry.text;
    applyStyle(item, {
      padding: MENU_CONFIG.itemPadding,
      "line-height": MENU_CONFIG.itemLineHeight,
      "border-radius": MENU_CONFIG.itemBorderRadius,
      transition: MENU_CONFIG.itemTransition,
      margin: "2px 4px",
      cursor: "pointer",
      "font-weight": "400",
      "white-space": "nowrap",
      "user-select": "none",
      // WebKit honours only the prefixed form.
      "-webkit-user-select": "none",
      "border-bottom": "none",
    });
    item.addEventListener("mouseenter", () => item.style.setProperty("background-color", theme.hoverBackground));
    item.addEventListener("mouseleave", () => item.style.setProperty("background-color", "transparent"));
    item.addEventListener(
      "click",
      guarded("Context menu entry", (event) => {
        event.preventDefault();
        event.stopPropagation();
        try {
          entry.action();
        } finally {
          hideContextMenu();
        }
      }),
    );
    return item;
  }

  // Made anew on each show, so its colours follow the theme of the moment.
  function createContextMenu(theme) {
    const doc = window.document;
    const old = doc.getElementById(MENU_CONFIG.id);
    if (old) old.remove();
    const menu = doc.createElement("div");
    menu.id = MENU_CONFIG.id;
    applyStyle(menu, {
      position: "fixed",
      background: theme.background,
      border: theme.border,
      "box-shadow": theme.shadow,
      color: theme.color,
      "border-radius": MENU_CONFIG.borderRadius,
      "min-width": MENU_CONFIG.minWidth,
      "font-family": MENU_CONFIG.fontFamily,
      "font-size": MENU_CONFIG.fontSize,
      "z-index": MENU_CONFIG.zIndex,
      padding: "4px 0",
      display: "none",
      "user-select": "none",
      "-webkit-user-select": "none",
    });
    (doc.body || doc.documentElement).appendChild(menu);
    return menu;
  }

  function showContextMenu(x, y, entries) {
    const theme = getMenuStyles(getTheme());
    const menu = createContextMenu(theme);
    for (const entry of entries) menu.appendChild(createMenuItem(entry, theme));
    menu.style.left = `${x}px`;
    menu.style.top = `${y}px`;
    menu.style.display = "block";
    // Near the right or bottom edge it opens to the left of or above the pointer.
    const box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth) menu.style.left = `${x - box.width}px`;
    if (box.bottom > window.innerHeight) menu.style.top = `${y - box.height}px`;
  }

  const warnOnFailure = (what, promise) =>
    Promise.resolve(promise).catch((error) => window.console.warn(`[Jorv] Failed to ${what}:`, error));

  function downloadImage(address) {
    let url = String(address);
    // "/"-led and "./"-led addresses resolve against the page too; a "//" one keeps its own host.
    if (url.startsWith("/") || url.startsWith("./") || !/^(?:http|data:|blob:)/.test(url)) {
      url = new URL(url, window.location.href).href;
    }
    const filename = getFilenameFromUrl(url) || "image";
    if (isSpecialDownload(url)) triggerNativeDownload(url, filename);
    else downloadFile(url, filename);
  }

  function buildMenuItems(media, link) {
    const address = media ? media.url : link;
    const entries = [];
    if (media) {
      const text = media.type === "video" ? menuTexts.downloadVideo : menuTexts.downloadImage;
      entries.push({ text, action: () => downloadImage(address) });
    } else if (isDownloadableFile(address)) {
      entries.push({ text: menuTexts.downloadFile, action: () => downloadFile(address, getFilenameFromUrl(address)) });
    }
    entries.push(
      {
        text: menuTexts.copyAddress,
        action: () => warnOnFailure("copy the address", window.navigator.clipboard.writeText(address)),
      },
      // Sent as it is, even a blob or data address.
      { text: menuTexts.openInBrowser, action: () => warnOnFailure("open the address", hostBridge.shell.open(address)) },
    );
    return entries;
  }

  function handleContextMenu(event) {
    const target = event.target;
    const media = getMediaInfo(target);
    const anchor = target && typeof target.closest === "function" ? target.closest("a") : null;
    const link = !media && anchor && typeof anchor.href === "string" && anchor.href !== "" ? anchor.href : null;
    // Neither: the web view shows its own menu.
    if (!media && !link) return;
    event.preventDefault();
    event.stopPropagation();
    showContextMenu(event.clientX, event.clientY, buildMenuItems(media, link));
  }

  function installContextMenu() {
    menuTexts = isChineseLanguage() ? MENU_TEXTS.zh : MENU_TEXTS.en;
    const doc = window.document;
    doc.addEventListener("contextmenu", guarded("Context menu", handleContextMenu), true);
    doc.addEventListener("click", guarded("Context menu", hideContextMenu));
    doc.addEventListener(
      "keydown",
      guarded("Context menu", (event) => {
        if (event.key === "Escape") hideContextMenu();
      }),
    );
  }

  // --- Still to come ----------------------------------------------------------------------------

  // The bridge is built at its first use (the page reads Notification or calls a badge function):
  // building it costs a load more than the rest of this script's start, and most pages never
  // raise a notification. What it relies on is taken now, before the page's scripts run.
  function installNotificationBridge() {
    const PageEventTarget = window.EventTarget;
    const PageEvent = window.Event;
    if (!bridgeInvoke || typeof PageEventTarget !== "function" || typeof PageEvent !== "function") return;
    const doc = window.document;
    const random = Math.random;
    const later = window.setTimeout.bind(window);
    // Taken now: a page replacing these later must not break the bridge's own bookkeeping.
    const { dispatchEvent, addEventListener, removeEventListener } = PageEventTarget.prototype;
    const context = { PageEventTarget, PageEvent, doc, random, later, dispatchEvent, addEventListener, removeEventListener };

    let bridge = null;
    const built = () => (bridge ??= buildNotificationBridge(context));

    try {
      Object.defineProperty(window, "Notification", {
        get: () => {
          const { JorvNotification } = built();
          publish("Notification", JorvNotification);
          return JorvNotification;
        },
        // The page's own assignment takes the name, as it would from the published class.
        set: (value) => publish("Notification", value),
        configurable: true,
      });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
    // Before the first notification there is none to click.
    publish("__jorvNotificationClick", (id) => {
      if (bridge) bridge.clickNotification(id);
    });
    const badge = {
      setAppBadge(count) {
        return built().setAppBadge(count);
      },
      clearAppBadge() {
        return built().clearAppBadge();
      },
    };
    for (const [name, value] of Object.entries(badge)) {
      try {
        Object.defineProperty(window.navigator, name, { value, writable: true, configurable: true });
      } catch {
        // The page keeps what it had.
      }
    }
  }

  function buildNotificationBridge(context) {
    const { PageEventTarget, PageEvent, doc, random, later, dispatchEvent, addEventListener, removeEventListener } =
      context;
    // The system cannot say which notification was clicked, so a focus within this time of an unread
    // notification raised in the background counts as its click.
    const FOCUS_CLICK_WINDOW_MS = 60000;
    const MAX_TRACKED_NOTIFICATIONS = 200;
    const BADGE_COUNT_LIMIT = 99999;
    const BADGE_DOT_LABEL = "\u2022";
    const NOTIFICATION_EVENT_TYPES = ["click", "close", "show", "error"];

    let permVal = "granted";
    let pageManagedBadge = false;
    let autoBadgeActive = false;
    const liveNotifications = new Map();
    let notifSeq = 0;
    let pendingFocusClick = null;
    let interactionSeq = 0;

    // Where the page's EventTarget cannot be constructed, a document fragment given our prototype
    // still has native event handling and an exact event.target.
    let Base = PageEventTarget;
    try {
      new PageEventTarget();
    } catch {
      Base = function FragmentEventTarget() {
        const fragment = doc.createDocumentFragment();
        Object.setPrototypeOf(fragment, new.target.prototype);
        return fragment;
      };
      Base.prototype = Object.create(PageEventTarget.prototype, {
        constructor: { value: Base, writable: true, configurable: true },
      });
    }

    const fire = (notification, type) => dispatchEvent.call(notification, new PageEvent(type));
    const isLive = (notification) => liveNotifications.get(notification._id) === notification;
    // The Badging API's promises resolve whatever the native side answers.
    const badgeCommand = (command, args) =>
      bridgeInvoke(command, args).then(
        () => undefined,
        () => undefined,
      );

    function forget(notification) {
      liveNotifications.delete(notification._id);
      if (pendingFocusClick && pendingFocusClick.id === notification._id) pendingFocusClick = null;
    }

    function withdraw(id) {
      bridgeInvoke("close_notification", { id }).catch((error) =>
        window.console.warn("[Jorv] Failed to withdraw notification:", error),
      );
    }

    function closeNotification(notification) {
      if (!isLive(notification)) return;
      forget(notification);
      withdraw(notification._id);
      // Later, so that a close handler making a same-tag notification cannot run inside the
      // constructor that is replacing this one.
      later(() => fire(notification, "close"), 0);
    }

    function clickNotification(id) {
      const notification = liveNotifications.get(id);
      if (!notification) return;
      pendingFocusClick = null;
      fire(notification, "click");
    }

    // A path from the site's root is sent with the page's origin, a scheme-relative address with the
    // page's scheme; anything else as the page gave it.
    function absoluteIcon(icon) {
      if (icon.startsWith("//")) return `${window.location.protocol}${icon}`;
      if (icon.startsWith("/")) return `${window.location.origin}${icon}`;
      return icon;
    }

    function raise(notification) {
      const inBackground = typeof doc.hasFocus === "function" ? !doc.hasFocus() : true;
      const raisedAt = Date.now();
      const seenInteractions = interactionSeq;
      const seenSeq = notifSeq;
      pendingFocusClick = null;
      const params = { id: notification._id, title: notification.title, body: notification.body, icon: notification.icon };
      bridgeInvoke("send_notification", { params }).then(
        (answer) => {
          if (!isLive(notification)) {
            withdraw(notification._id);
            return;
          }
          const outcome = answer !== null && typeof answer === "object" ? answer : {};
          const unread = interactionSeq === seenInteractions;
          if (outcome.suppressed === true) {
            // Another window showed this message and counted it on the shared badge.
            forget(notification);
            if (unread && !pageManagedBadge) autoBadgeActive = true;
            return;
          }
          if (unread && notifSeq === seenSeq && inBackground && outcome.nativeClick !== true) {
            pendingFocusClick = { id: notification._id, at: raisedAt };
          }
          fire(notification, "show");
          if (unread && !pageManagedBadge) {
            autoBadgeActive = true;
            bridgeInvoke("increment_dock_badge").catch(() => {});
          }
        },
        () => {
          if (!isLive(notification)) return;
          forget(notification);
          fire(notification, "error");
        },
      );
    }

    const optionOr = (options, name, fallback) => {
      const value = options[name];
      return value === undefined || value === null ? fallback : value;
    };

    class JorvNotification extends Base {
      constructor(title, options) {
        super();
        const given = options === undefined || options === null ? {} : Object(options);
        const icon = optionOr(given, "icon", "");
        // Set once, like the platform's read-only attributes.
        const fields = {
          title: title === undefined ? "" : String(title),
          body: optionOr(given, "body", ""),
          tag: optionOr(given, "tag", ""),
          data: optionOr(given, "data", null),
          dir: optionOr(given, "dir", "auto"),
          lang: optionOr(given, "lang", ""),
          silent: optionOr(given, "silent", false),
          requireInteraction: optionOr(given, "requireInteraction", false),
          timestamp: optionOr(given, "timestamp", Date.now()),
          icon: icon === "" ? "" : absoluteIcon(String(icon)),
        };
        for (const [name, value] of Object.entries(fields)) {
          Object.defineProperty(this, name, { value, enumerable: true });
        }
        notifSeq += 1;
        if (notifSeq === 1) listenForInteraction();
        const id = `jorv-${notifSeq}-${random().toString(36).substring(2, 10)}`;
        Object.defineProperty(this, "_id", { value: id });
        Object.defineProperty(this, "_handlers", { value: new Map() });

        // A successor with the tag replaces the older one, which must stop being a click target.
        if (this.tag !== "") {
          for (const other of [...liveNotifications.values()]) {
            if (other.tag === this.tag) closeNotification(other);
          }
        }
        liveNotifications.set(id, this);
        while (liveNotifications.size > MAX_TRACKED_NOTIFICATIONS) {
          closeNotification(liveNotifications.values().next().value);
        }
        raise(this);
      }

      close() {
        closeNotification(this);
      }

      static requestPermission(callback) {
        if (typeof callback === "function") callback(permVal);
        return Promise.resolve(permVal);
      }
    }

    Object.defineProperty(JorvNotification, "permission", {
      get: () => permVal,
      set: (value) => {
        permVal = value;
      },
      enumerable: true,
      configurable: true,
    });
    for (const type of NOTIFICATION_EVENT_TYPES) {
      Object.defineProperty(JorvNotification.prototype, `on${type}`, {
        get() {
          return (this._handlers && this._handlers.get(type)) || null;
        },
        set(handler) {
          if (!this._handlers) return;
          const previous = this._handlers.get(type);
          if (previous) removeEventListener.call(this, type, previous);
          this._handlers.delete(type);
          if (typeof handler === "function") {
            addEventListener.call(this, type, handler);
            this._handlers.set(type, handler);
          }
        },
        enumerable: true,
        configurable: true,
      });
    }

    function normalizeBadgeCount(count) {
      if (typeof count !== "number" || !Number.isFinite(count)) {
        throw new TypeError("Badge count must be a finite number.");
      }
      const whole = Math.floor(count);
      return whole > 0 ? Math.min(whole, BADGE_COUNT_LIMIT) : null;
    }

    function setAppBadge(count) {
      if (count === undefined) {
        pageManagedBadge = true;
        autoBadgeActive = false;
        return badgeCommand("set_dock_badge_label", { label: BADGE_DOT_LABEL });
      }
      let normalized;
      try {
        normalized = normalizeBadgeCount(count);
      } catch (error) {
        return Promise.reject(error);
      }
      autoBadgeActive = false;
      if (normalized === null) {
        pageManagedBadge = false;
        return badgeCommand("clear_dock_badge");
      }
      pageManagedBadge = true;
      return badgeCommand("set_dock_badge", { count: normalized });
    }

    function clearAppBadge() {
      pageManagedBadge = false;
      autoBadgeActive = false;
      return badgeCommand("clear_dock_badge");
    }

    // Whoever reads the page has seen its notifications: a later focus is a window switch, not a
    // click, and the count they made is done.
    const noteInteraction = () => {
      interactionSeq += 1;
      pendingFocusClick = null;
      if (!pageManagedBadge && autoBadgeActive) {
        autoBadgeActive = false;
        bridgeInvoke("clear_dock_badge").catch(() => {});
      }
    };

    // Interaction matters only to notifications and the count they made: listened for from the first one.
    function listenForInteraction() {
      addEventListener.call(window, "focus", () => {
        interactionSeq += 1;
        const pending = pendingFocusClick;
        pendingFocusClick = null;
        if (pending && Date.now() - pending.at <= FOCUS_CLICK_WINDOW_MS) clickNotification(pending.id);
      });
      addEventListener.call(doc, "click", noteInteraction, true);
      addEventListener.call(doc, "keydown", noteInteraction, true);
    }

    return { JorvNotification, clickNotification, setAppBadge, clearAppBadge };
  }

  // --- Page setup -------------------------------------------------------------------------------

  function setupPage() {
    if (!hostBridge) {
      window.console.error("[Jorv] Page setup stopped: the host bridge is missing");
      return;
    }
    pageConfig = readConfig();
    const page = {
      bridge: hostBridge,
      currentWindow: hostBridge.currentWindow,
      invoke: hostBridge.invoke,
      config: pageConfig,
    };
    prepareLinkRouting(page);
    installDragStrip(page);
    if (pageConfig.disabled_web_shortcuts !== true) installWebShortcuts();
    installClipboardKeys();
    installWheelZoom();
    installProtocolLinkListener(page);
    installClickRouter(page);
    replaceWindowOpen(page);
    installFrameLinkOpener(page);
    // The web view opens a site's pages at the zoom they asked for last; this asks again, and
    // stores the configured zoom for a site that has none yet.
    applyDefaultZoom();
    installComposingKeyGuard();
    installContextMenu(page);
  }

  publish("nativeNavigate", nativeNavigate);
  publish("fallbackNavigate", fallbackNavigate);
  publish("shortcuts", shortcuts);
  publish("setZoom", setZoom);
  publish("zoomCommon", zoomCommon);
  publish("zoomIn", zoomIn);
  publish("zoomOut", zoomOut);
  publish("normalizeZoomPercent", normalizeZoomPercent);
  publish("setDefaultZoom", setDefaultZoom);
  publishState(
    "pasteAsPlainTextPending",
    () => pasteAsPlainTextPending,
    (value) => {
      pasteAsPlainTextPending = value;
    },
  );
  publish("triggerPasteAsPlainText", triggerPasteAsPlainText);
  publish("handleShortcut", handleShortcut);
  publish("handleWebShortcut", handleWebShortcut);
  publish("toggleNativeFullscreen", toggleNativeFullscreen);
  publish("handleWindowFullscreenShortcut", handleWindowFullscreenShortcut);
  publish("getDesktopPlatform", getDesktopPlatform);
  publish("isNonMacDesktop", isNonMacDesktop);
  publish("isEditableElement", isEditableElement);
  publish("hasSelectedText", hasSelectedText);
  publish("NON_TEXT_INPUT_TYPES", NON_TEXT_INPUT_TYPES);
  publish("isTextInputElement", isTextInputElement);
  publish("selectEditableElement", selectEditableElement);
  publish("canPasteIntoEditableElement", canPasteIntoEditableElement);
  publish("insertTextIntoEditableElement", insertTextIntoEditableElement);
  publishState(
    "clipboardPasteFallbackTarget",
    () => clipboardPasteFallbackTarget,
    (value) => {
      clipboardPasteFallbackTarget = value;
    },
  );
  publishState(
    "clipboardPasteFallbackArmedAt",
    () => clipboardPasteFallbackArmedAt,
    (value) => {
      clipboardPasteFallbackArmedAt = value;
    },
  );
  publish("CLIPBOARD_PASTE_FALLBACK_TTL_MS", CLIPBOARD_PASTE_FALLBACK_TTL_MS);
  publish("pasteClipboardText", pasteClipboardText);
  publish("handleClipboardShortcut", handleClipboardShortcut);
  publish("handleClipboardPasteFallback", handleClipboardPasteFallback);
  publish("handlePaste", handlePaste);
  publish("hasImmersiveHeader", hasImmersiveHeader);
  publish("normalizeAnchorHref", normalizeAnchorHref);
  publish("shouldBypassJorvLinkHandling", shouldBypassJorvLinkHandling);
  publish("shouldNavigateAuthInCurrentWindow", shouldNavigateAuthInCurrentWindow);
  publish("canNavigateAuthUrl", canNavigateAuthUrl);
  publish("isAppleAuthPopup", isAppleAuthPopup);
  publish("navigateInCurrentWindow", navigateInCurrentWindow);
  publish("openAuthNavigation", openAuthNavigation);
  publishState(
    "openFrameLink",
    () => openFrameLink,
    (value) => {
      openFrameLink = value;
    },
  );
  publishState(
    "pendingFrameLinks",
    () => pendingFrameLinks,
    (value) => {
      pendingFrameLinks = value;
    },
  );
  publish("isDescendantFrame", isDescendantFrame);
  publish("routeFrameLink", routeFrameLink);
  publish("DOWNLOADABLE_FILE_EXTENSIONS", DOWNLOADABLE_FILE_EXTENSIONS);
  publish("ALL_DOWNLOADABLE_EXTENSIONS", ALL_DOWNLOADABLE_EXTENSIONS);
  publish("PREVIEWABLE_MEDIA_EXTENSIONS", PREVIEWABLE_MEDIA_EXTENSIONS);
  publish("DOWNLOAD_PATH_PATTERNS", DOWNLOAD_PATH_PATTERNS);
  publish("getUserLanguage", getUserLanguage);
  publish("isChineseLanguage", isChineseLanguage);
  publish("showDownloadError", showDownloadError);
  publish("getExtension", getExtension);
  publish("isPreviewableMedia", isPreviewableMedia);
  publish("isDownloadableFile", isDownloadableFile);
  publish("getFilenameFromUrl", getFilenameFromUrl);

  installFrameLinkReceiver();
  claimFindBarKeys();
  window.document.addEventListener("DOMContentLoaded", () => {
    try {
      setupPage();
    } catch (error) {
      window.console.error("[Jorv] Page setup failed:", error);
    }
  });
  installNotificationBridge();
})();
