// Makes the top page behave like a desktop program: history and reload keys, zoom, shortcuts, F11, clipboard keys and the drag strip.
//
// Publishes on `window` (configurable, so a page's own top-level `let`/`class` of the same name still
// runs): nativeNavigate, fallbackNavigate, shortcuts, setZoom, zoomCommon, zoomIn, zoomOut,
// normalizeZoomPercent, setDefaultZoom, pasteAsPlainTextPending, triggerPasteAsPlainText,
// handleShortcut, handleWebShortcut, toggleNativeFullscreen, handleWindowFullscreenShortcut,
// getDesktopPlatform, isNonMacDesktop, isEditableElement, hasSelectedText, NON_TEXT_INPUT_TYPES,
// isTextInputElement, selectEditableElement, canPasteIntoEditableElement,
// insertTextIntoEditableElement, clipboardPasteFallbackTarget, clipboardPasteFallbackArmedAt,
// CLIPBOARD_PASTE_FALLBACK_TTL_MS, pasteClipboardText, handleClipboardShortcut,
// handleClipboardPasteFallback, handlePaste, hasImmersiveHeader. The three state values
// (pasteAsPlainTextPending and the two clipboardPasteFallback ones) are live accessors.
//
// At document creation it installs the frame-link receiver and the notification bridge (both empty
// for now), and registers the page setup, which runs at DOMContentLoaded.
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

  function handleShortcut(event) {
    const key = event.key;
    if (typeof key !== "string" || !Object.hasOwn(shortcuts, key)) return;
    event.preventDefault();
    shortcuts[key]();
  }

  function handleWebShortcut(event) {
    if (isNonMacDesktop() && event.ctrlKey) {
      handleShortcut(event);
    } else if (isMacPlatform() && event.metaKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      handleShortcut(event);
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

  function handleWindowFullscreenShortcut(event) {
    if (!event.isTrusted || event.repeat || event.key !== "F11" || !isNonMacDesktop()) return;
    const handle = hostBridge ? hostBridge.currentWindow : null;
    if (!handle) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    toggleNativeFullscreen(handle);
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

  function installWebShortcuts() {
    const doc = window.document;
    doc.addEventListener("keydown", guarded("Fullscreen key", handleWindowFullscreenShortcut), true);
    doc.addEventListener("keyup", guarded("Shortcut", handleWebShortcut), false);
  }

  function installClipboardKeys() {
    const doc = window.document;
    doc.addEventListener("keydown", guarded("Clipboard key", handleClipboardShortcut), true);
    doc.addEventListener("keyup", guarded("Paste fallback", handleClipboardPasteFallback), true);
    doc.addEventListener("paste", guarded("Paste", handlePaste), true);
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

  // --- Still to come ----------------------------------------------------------------------------
  // Link routing, downloads, the context menu and the notification bridge. Each is called in its
  // place below, so that filling one in needs only its body.

  function installFrameLinkReceiver() {}

  function installNotificationBridge() {}

  function prepareLinkRouting() {}

  function makeDownloadAndLinkFunctions() {}

  function installProtocolLinkListener() {}

  function installClickRouter() {}

  function replaceWindowOpen() {}

  function installFrameLinkOpener() {}

  function installContextMenu() {}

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
    makeDownloadAndLinkFunctions(page);
    installProtocolLinkListener(page);
    installClickRouter(page);
    replaceWindowOpen(page);
    installFrameLinkOpener(page);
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

  installFrameLinkReceiver();
  window.document.addEventListener("DOMContentLoaded", () => {
    try {
      setupPage();
    } catch (error) {
      window.console.error("[Jorv] Page setup failed:", error);
    }
  });
  installNotificationBridge();
})();
