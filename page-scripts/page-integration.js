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
// At document creation it installs the frame-link receiver (empty for now) and the notification
// bridge, and registers the page setup, which runs at DOMContentLoaded. The bridge replaces the
// page's Notification, publishes __jorvNotificationClick, and gives navigator setAppBadge and
// clearAppBadge, all backed by native commands.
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

  function installNotificationBridge() {
    // The system cannot say which notification was clicked, so a focus within this time of an unread
    // notification raised in the background counts as its click.
    const FOCUS_CLICK_WINDOW_MS = 60000;
    const MAX_TRACKED_NOTIFICATIONS = 200;
    const BADGE_COUNT_LIMIT = 99999;
    const BADGE_DOT_LABEL = "\u2022";
    const NOTIFICATION_EVENT_TYPES = ["click", "close", "show", "error"];

    const PageEventTarget = window.EventTarget;
    const PageEvent = window.Event;
    if (!bridgeInvoke || typeof PageEventTarget !== "function" || typeof PageEvent !== "function") return;
    const doc = window.document;
    const random = Math.random;
    const later = window.setTimeout.bind(window);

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

    // Taken now: a page replacing these later must not break the bridge's own bookkeeping.
    const { dispatchEvent, addEventListener, removeEventListener } = PageEventTarget.prototype;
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

    window.addEventListener("focus", () => {
      interactionSeq += 1;
      const pending = pendingFocusClick;
      pendingFocusClick = null;
      if (pending && Date.now() - pending.at <= FOCUS_CLICK_WINDOW_MS) clickNotification(pending.id);
    });
    doc.addEventListener("click", noteInteraction, true);
    doc.addEventListener("keydown", noteInteraction, true);

    publish("Notification", JorvNotification);
    publish("__jorvNotificationClick", clickNotification);
    for (const [name, value] of [["setAppBadge", setAppBadge], ["clearAppBadge", clearAppBadge]]) {
      try {
        Object.defineProperty(window.navigator, name, { value, writable: true, configurable: true });
      } catch {
        // The page keeps what it had.
      }
    }
  }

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
