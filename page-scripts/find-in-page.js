// Gives the top page a find bar: Ctrl+F opens it, matches are highlighted, Enter steps through them, Escape closes it.
//
// The bar lives in the page's own document, yet what is typed into it is the bar's alone, as a
// browser's find bar is: no listener of the page sees those keys, and the page cannot pull the focus
// away from the bar's field while the user types there.
//
// Publishes on `window` (configurable): __JORV_FIND_SCRIPT__ (this script ran in the document) and
// jorvFind {open, close, next, previous, search, getState, getFindShortcutAction}; each action
// returns the state snapshot. Without `enable_find` exactly true, jorvFind only reports the state.
// When enabled, it also leaves the page integration a claim that that script takes off the window
// again before any page script runs.
(() => {
  "use strict";

  const publish = (name, value) => {
    try {
      Object.defineProperty(window, name, { value, writable: true, configurable: true });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
  };

  // Listeners never throw into the page: a failure is one console line.
  const guarded = (listener) =>
    function guardedListener(...args) {
      try {
        return listener(...args);
      } catch (error) {
        window.console.error("[Jorv] Find in page failed:", error);
        return undefined;
      }
    };

  if (window.__JORV_FIND_SCRIPT__) return;
  publish("__JORV_FIND_SCRIPT__", true);

  const PANEL_ID = "jorv-find-panel";
  const STYLE_ID = "jorv-find-style";
  const MARK_ATTR = "data-jorv-find";
  const ACTIVE_ATTR = "data-jorv-find-active";
  const MATCH_HIGHLIGHT = "jorv-find-match";
  const ACTIVE_HIGHLIGHT = "jorv-find-active";
  const MAX_MATCHES = 1000;
  const SEARCH_DEBOUNCE_MS = 120;
  const SKIPPED_TAGS = new Set(["script", "style", "noscript", "input", "textarea", "select", "option"]);

  const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";
  const ELEMENT_NODE = 1;
  const TEXT_NODE = 3;
  const SHOW_ELEMENT = 0x1;
  const SHOW_TEXT = 0x4;
  const FILTER_ACCEPT = 1;
  const FILTER_REJECT = 2;
  const FILTER_SKIP = 3;

  const config = window.jorvConfig;
  const state = {
    enabled: config !== null && typeof config === "object" && config.enable_find === true,
    panel: null,
    input: null,
    counter: null,
    status: null,
    matches: [],
    activeIndex: -1,
    query: "",
    truncated: false,
    // {mark, tail}: each mark made by the fallback and the text node split off behind it, so that
    // closing can join the text back into the very node the page holds.
    domMarks: [],
    observer: null,
    searchTimer: null,
    isOpen: false,
    // What had the keyboard before the panel took it, so that closing gives it back.
    focusBefore: null,
    // Keys pressed in the panel and not yet released: their release is the panel's wherever it lands.
    keysDown: new Set(),
    // The user moved the focus out of the panel (a click in the page, Tab): that move is no theft.
    userLeaving: false,
    reclaimQueued: false,
  };
  let usingCustomHighlights = false;

  function getState() {
    return {
      enabled: state.enabled,
      isOpen: state.isOpen,
      query: state.query,
      matchCount: state.matches.length,
      activeIndex: state.activeIndex,
      truncated: state.truncated,
    };
  }

  if (!state.enabled) {
    publish(
      "jorvFind",
      Object.freeze({
        open: getState,
        close: getState,
        next: getState,
        previous: getState,
        search: getState,
        getState,
        getFindShortcutAction: () => "",
      }),
    );
    return;
  }

  // Taken now: the style injector runs before this script.
  const injectStyle = typeof window.__JORV_INJECT_STYLE__ === "function" ? window.__JORV_INJECT_STYLE__ : null;

  // Every declaration is important and the panel's elements start from the browser's own look, so
  // that no rule of the page (a reset, `div { display: block !important }`) reshapes the panel.
  const FONT_STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
  const rule = (selector, ...declarations) =>
    `${selector} { ${declarations.map((declaration) => `${declaration} !important;`).join(" ")} }`;
  const PANEL = `#${PANEL_ID}`;
  const STYLE_TEXT = [
    rule(`${PANEL}, ${PANEL} *`, "all: revert"),
    rule(
      PANEL,
      "position: fixed",
      "top: 14px",
      "right: 14px",
      "z-index: 2147483647",
      "display: none",
      "align-items: center",
      "gap: 6px",
      "box-sizing: border-box",
      "min-width: 278px",
      "max-width: min(420px, calc(100vw - 28px))",
      "padding: 8px",
      "border: 1px solid rgba(0, 0, 0, 0.14)",
      "border-radius: 8px",
      "background: rgba(255, 255, 255, 0.96)",
      "color: #1f2328",
      "box-shadow: 0 10px 26px rgba(0, 0, 0, 0.18)",
      `font: 13px/1.4 ${FONT_STACK}`,
      "backdrop-filter: blur(16px)",
    ),
    rule(`${PANEL}[data-visible="true"]`, "display: flex"),
    rule(
      `${PANEL} input`,
      "min-width: 0",
      "flex: 1 1 auto",
      "height: 28px",
      "box-sizing: border-box",
      "border: 1px solid rgba(0, 0, 0, 0.16)",
      "border-radius: 6px",
      "padding: 0 8px",
      "background: #fff",
      "color: #1f2328",
      "font: inherit",
      "outline: none",
    ),
    rule(`${PANEL} input:focus`, "border-color: #3b82f6", "box-shadow: 0 0 0 2px rgba(59, 130, 246, 0.16)"),
    rule(
      `${PANEL} [data-jorv-find-counter]`,
      "flex: 0 0 auto",
      "min-width: 42px",
      "color: #5f6b7a",
      "text-align: center",
      "font-size: 12px",
      "white-space: nowrap",
    ),
    rule(
      `${PANEL} button`,
      "flex: 0 0 auto",
      "width: 28px",
      "height: 28px",
      "border: 0",
      "border-radius: 6px",
      "background: transparent",
      "color: #30363d",
      `font: 15px/1 ${FONT_STACK}`,
      "cursor: pointer",
    ),
    rule(`${PANEL} button:hover`, "background: rgba(0, 0, 0, 0.08)"),
    rule(
      `${PANEL} [data-jorv-find-status]`,
      "position: absolute",
      "left: 10px",
      "top: calc(100% + 4px)",
      "color: #d1242f",
      "font-size: 12px",
      "white-space: nowrap",
    ),
    rule(`::highlight(${MATCH_HIGHLIGHT})`, "background-color: rgba(255, 214, 10, 0.58)", "color: inherit"),
    rule(`mark[${MARK_ATTR}]`, "background: rgba(255, 214, 10, 0.58)", "color: inherit", "padding: 0"),
    rule(`::highlight(${ACTIVE_HIGHLIGHT})`, "background-color: rgba(255, 149, 0, 0.9)", "color: inherit"),
    rule(`mark[${MARK_ATTR}][${ACTIVE_ATTR}]`, "background: rgba(255, 149, 0, 0.9)", "color: inherit"),
    "@media (prefers-color-scheme: dark) {",
    rule(
      PANEL,
      "border-color: rgba(255, 255, 255, 0.16)",
      "background: rgba(31, 35, 40, 0.94)",
      "color: #f0f3f6",
      "box-shadow: 0 10px 26px rgba(0, 0, 0, 0.36)",
    ),
    rule(
      `${PANEL} input`,
      "border-color: rgba(255, 255, 255, 0.18)",
      "background: rgba(255, 255, 255, 0.08)",
      "color: #f0f3f6",
    ),
    rule(`${PANEL} [data-jorv-find-counter]`, "color: #b7c0cc"),
    rule(`${PANEL} button`, "color: #f0f3f6"),
    rule(`${PANEL} button:hover`, "background: rgba(255, 255, 255, 0.12)"),
    "}",
  ].join("\n");

  // --- Panel ------------------------------------------------------------------------------------

  function ensureStyle() {
    const doc = window.document;
    if (doc.getElementById(STYLE_ID)) return;
    if (injectStyle) {
      injectStyle(STYLE_TEXT, STYLE_ID);
      return;
    }
    const style = doc.createElement("style");
    style.id = STYLE_ID;
    style.textContent = STYLE_TEXT;
    const parent = doc.head || doc.body || doc.documentElement;
    if (parent) parent.appendChild(style);
  }

  const appendPanel = () => {
    const doc = window.document;
    const parent = doc.body || doc.documentElement;
    if (parent) parent.appendChild(state.panel);
  };

  const makeButton = (text, label, action) => {
    const button = window.document.createElement("button");
    button.type = "button";
    button.textContent = text;
    button.title = label;
    button.setAttribute("aria-label", label);
    button.addEventListener("click", guarded(action));
    return button;
  };

  function ensurePanel() {
    ensureStyle();
    if (state.panel) {
      // A page that rebuilds its body may have taken the panel with it.
      if (!state.panel.isConnected) appendPanel();
      return;
    }
    const doc = window.document;
    const panel = doc.createElement("div");
    panel.id = PANEL_ID;
    panel.setAttribute("role", "search");
    panel.setAttribute("aria-label", "Find in page");

    const input = doc.createElement("input");
    input.type = "search";
    input.autocomplete = "off";
    input.spellcheck = false;
    input.placeholder = "Find";
    input.setAttribute("aria-label", "Find in page");
    // Its keys and typing are handled by the window's listeners below, which no page can get ahead of.

    const counter = doc.createElement("span");
    counter.setAttribute("data-jorv-find-counter", "");
    counter.textContent = "0/0";

    const status = doc.createElement("span");
    status.setAttribute("data-jorv-find-status", "");

    panel.append(
      input,
      counter,
      makeButton("<", "Find Previous", previous),
      makeButton(">", "Find Next", next),
      makeButton("x", "Close Find", close),
      status,
    );
    Object.assign(state, { panel, input, counter, status });
    appendPanel();
  }

  function updateCounter() {
    const active = state.activeIndex >= 0 ? state.activeIndex + 1 : 0;
    if (state.counter) {
      state.counter.textContent = `${active}/${state.matches.length}${state.truncated ? "+" : ""}`;
    }
    if (state.status) {
      state.status.textContent = state.query !== "" && state.matches.length === 0 ? "No results" : "";
    }
  }

  // --- Matching ---------------------------------------------------------------------------------

  const styleOf = (element) =>
    typeof window.getComputedStyle === "function" ? window.getComputedStyle(element) : null;

  // A closed <details> shows its first <summary> only.
  const hiddenInClosedDetails = (node) => {
    const parent = node.parentElement;
    if (!parent || String(parent.localName) !== "details" || parent.open) return false;
    return !(String(node.localName) === "summary" && parent.querySelector(":scope > summary") === node);
  };

  function shouldSkipElement(element) {
    if (element.id === PANEL_ID) return true;
    if (SKIPPED_TAGS.has(String(element.tagName).toLowerCase())) return true;
    if (element.isContentEditable === true || element.getAttribute("contenteditable") === "true") return true;
    if (Boolean(element.hidden) || element.getAttribute("aria-hidden") === "true") return true;
    // A match the user cannot see is no match: counting it would step to nothing.
    if (hiddenInClosedDetails(element)) return true;
    const style = styleOf(element);
    return style !== null && style.display === "none";
  }

  // Visibility is inherited and a child may turn it back on, so it is asked of each text's parent.
  function isTextShown(node) {
    if (node.data === "") return false;
    if (hiddenInClosedDetails(node)) return false;
    const style = node.parentElement ? styleOf(node.parentElement) : null;
    return style === null || style.visibility === "visible" || style.visibility === "";
  }

  // Text nodes in document order; a skipped element takes its whole subtree with it.
  function* getSearchableTextNodes() {
    const doc = window.document;
    const body = doc.body;
    if (!body || typeof doc.createTreeWalker !== "function") return;
    for (let element = body; element; element = element.parentElement) {
      if (shouldSkipElement(element)) return;
    }
    const walker = doc.createTreeWalker(body, SHOW_ELEMENT | SHOW_TEXT, {
      acceptNode(node) {
        if (node.nodeType === TEXT_NODE) return isTextShown(node) ? FILTER_ACCEPT : FILTER_SKIP;
        return shouldSkipElement(node) ? FILTER_REJECT : FILTER_SKIP;
      },
    });
    for (let node = walker.nextNode(); node; node = walker.nextNode()) yield node;
  }

  // The text lower-cased for matching, with the way back from its offsets to the text's own. A
  // letter whose lower case is longer ("İ" is "i" and a combining dot) shifts everything after it,
  // so then each character is lowered alone and its offsets recorded.
  function foldCase(text) {
    const folded = text.toLocaleLowerCase();
    if (folded.length === text.length) return { folded, start: (at) => at, end: (at) => at };
    const pieces = [];
    const starts = [];
    const ends = [];
    for (let i = 0; i < text.length; ) {
      const size = text.codePointAt(i) > 0xffff ? 2 : 1;
      const piece = text.slice(i, i + size).toLocaleLowerCase();
      for (let k = 0; k < piece.length; k += 1) {
        starts.push(i);
        ends.push(i + size);
      }
      pieces.push(piece);
      i += size;
    }
    return {
      folded: pieces.join(""),
      // A match that begins or ends inside a longer lower case takes in the whole letter.
      start: (at) => (at < starts.length ? starts[at] : text.length),
      end: (at) => (at === 0 ? 0 : ends[at - 1]),
    };
  }

  function collectMatches(query) {
    const result = { matches: [], truncated: false };
    const needle = query.toLocaleLowerCase();
    if (needle === "") return result;
    for (const node of getSearchableTextNodes()) {
      const text = node.data;
      const { folded, start: textStart, end: textEnd } = foldCase(text);
      for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + needle.length)) {
        const start = textStart(at);
        const end = textEnd(at + needle.length);
        if (start >= text.length) break;
        const range = window.document.createRange();
        range.setStart(node, start);
        range.setEnd(node, end);
        result.matches.push({ node, start, end, range, mark: null });
        if (result.matches.length >= MAX_MATCHES) {
          result.truncated = true;
          return result;
        }
      }
    }
    return result;
  }

  // --- Highlights -------------------------------------------------------------------------------

  const highlightRegistry = () => {
    const css = window.CSS;
    return css && css.highlights && typeof window.Highlight === "function" ? css.highlights : null;
  };
  // The registry and constructor the highlights went into: a page script that later defines its
  // own `CSS` or `Highlight` global must not keep them from being taken away again.
  let registered = null;

  // WebKit repaints the ranges a highlight loses, but not those of a highlight taken out of the
  // registry: their colour would stay on the page wherever the next query draws nothing. So a
  // highlight is emptied before it goes.
  function emptyHighlight(registry, name) {
    const highlight = registry.get(name);
    if (highlight && typeof highlight.clear === "function") highlight.clear();
    registry.delete(name);
  }

  function applyCustomHighlights() {
    const registry = highlightRegistry();
    if (!registry) return false;
    registered = { registry, Highlight: window.Highlight };
    try {
      registry.set(MATCH_HIGHLIGHT, new registered.Highlight(...state.matches.map((match) => match.range)));
      const active = state.matches[state.activeIndex];
      if (active) registry.set(ACTIVE_HIGHLIGHT, new registered.Highlight(active.range));
      return true;
    } catch {
      emptyHighlight(registry, MATCH_HIGHLIGHT);
      emptyHighlight(registry, ACTIVE_HIGHLIGHT);
      return false;
    }
  }

  function wrapMatch(match) {
    const parent = match.node.parentNode;
    // A mark inside SVG text (or any non-HTML parent) is not drawn and would hide the text.
    if (!parent || parent.nodeType !== ELEMENT_NODE || parent.namespaceURI !== HTML_NAMESPACE) return;
    const mark = window.document.createElement("mark");
    mark.setAttribute(MARK_ATTR, "");
    try {
      match.range.surroundContents(mark);
    } catch {
      return; // Keeps its place in the count, without a highlight.
    }
    match.mark = mark;
    state.domMarks.push({ mark, tail: mark.nextSibling });
  }

  function applyDomHighlights() {
    const byNode = new Map();
    for (const match of state.matches) {
      const list = byNode.get(match.node);
      if (list) list.push(match);
      else byNode.set(match.node, [match]);
    }
    // Last match first, so that the offsets of the earlier ones in the same node stay valid.
    for (const list of byNode.values()) {
      for (let i = list.length - 1; i >= 0; i -= 1) wrapMatch(list[i]);
    }
    const active = state.matches[state.activeIndex];
    if (active && active.mark) active.mark.setAttribute(ACTIVE_ATTR, "");
  }

  // Wrapping split a text node into head, mark and tail; joining them again gives the page back the
  // very text node it holds, and touches no other node of the page.
  function unwrapMark({ mark, tail }) {
    if (!mark.parentNode) return;
    const text = mark.textContent;
    const head = mark.previousSibling;
    if (head && head.nodeType === TEXT_NODE && tail && tail.nodeType === TEXT_NODE && mark.nextSibling === tail) {
      head.appendData(text + tail.data);
      tail.remove();
      mark.remove();
    } else {
      mark.replaceWith(window.document.createTextNode(text));
    }
  }

  function clearHighlights() {
    for (const registry of new Set([registered && registered.registry, highlightRegistry()])) {
      if (!registry) continue;
      emptyHighlight(registry, MATCH_HIGHLIGHT);
      emptyHighlight(registry, ACTIVE_HIGHLIGHT);
    }
    // Marks were made last to first within each node: undo them first to last.
    const records = state.domMarks;
    state.domMarks = [];
    for (let i = records.length - 1; i >= 0; i -= 1) unwrapMark(records[i]);
    const doc = window.document;
    if (typeof doc.querySelectorAll === "function") {
      for (const mark of doc.querySelectorAll(`mark[${MARK_ATTR}]`)) unwrapMark({ mark, tail: null });
    }
    usingCustomHighlights = false;
  }

  function updateActiveHighlight() {
    const active = state.matches[state.activeIndex];
    if (usingCustomHighlights) {
      if (registered && active) registered.registry.set(ACTIVE_HIGHLIGHT, new registered.Highlight(active.range));
      return;
    }
    for (const match of state.matches) {
      if (match.mark) match.mark.toggleAttribute(ACTIVE_ATTR, match === active);
    }
  }

  function scrollActiveIntoView() {
    const active = state.matches[state.activeIndex];
    if (!active) return;
    const target = active.mark || active.range.startContainer.parentElement;
    if (target && typeof target.scrollIntoView === "function") {
      target.scrollIntoView({ block: "center", inline: "nearest", behavior: "instant" });
    }
  }

  // --- Searching --------------------------------------------------------------------------------

  function cancelPendingSearch() {
    if (state.searchTimer !== null) {
      window.clearTimeout(state.searchTimer);
      state.searchTimer = null;
    }
  }

  function debounceSearch(query) {
    cancelPendingSearch();
    state.searchTimer = window.setTimeout(
      guarded(() => {
        state.searchTimer = null;
        runSearch(query);
      }),
      SEARCH_DEBOUNCE_MS,
    );
  }

  function runSearch(query = state.query) {
    cancelPendingSearch();
    state.query = query;
    // The run's own changes to the page must not start another search.
    stopObservingDocumentChanges();
    try {
      clearHighlights();
      const { matches, truncated } = collectMatches(query);
      state.matches = matches;
      state.truncated = truncated;
      state.activeIndex = matches.length > 0 ? 0 : -1;
      if (matches.length > 0) {
        usingCustomHighlights = applyCustomHighlights();
        if (!usingCustomHighlights) applyDomHighlights();
      }
      updateCounter();
      scrollActiveIntoView();
    } finally {
      if (state.isOpen) observeDocumentChanges();
    }
  }

  function observeDocumentChanges() {
    const body = window.document.body;
    if (state.observer || !body || typeof window.MutationObserver !== "function") return;
    state.observer = new window.MutationObserver(
      guarded((records) => {
        if (!state.isOpen || state.query === "") return;
        // The counter's own updates are no change of the page.
        if (records.every((record) => state.panel && state.panel.contains(record.target))) return;
        debounceSearch(state.query);
      }),
    );
    state.observer.observe(body, { childList: true, characterData: true, subtree: true });
  }

  function stopObservingDocumentChanges() {
    if (!state.observer) return;
    state.observer.disconnect();
    state.observer = null;
  }

  function step(direction) {
    if (state.query === "" && state.input && state.input.value !== "") runSearch(state.input.value);
    const count = state.matches.length;
    if (count === 0) return;
    state.activeIndex = (state.activeIndex + direction + count) % count;
    updateActiveHighlight();
    updateCounter();
    scrollActiveIntoView();
  }

  // --- Actions ----------------------------------------------------------------------------------

  function open() {
    ensurePanel();
    const focused = window.document.activeElement;
    if (!state.isOpen) state.focusBefore = focused && !state.panel.contains(focused) ? focused : null;
    state.panel.setAttribute("data-visible", "true");
    state.isOpen = true;
    observeDocumentChanges();
    const input = state.input;
    window.requestAnimationFrame(
      guarded(() => {
        input.focus();
        input.select();
      }),
    );
    if (input.value !== "") runSearch(input.value);
    else updateCounter();
    return getState();
  }

  // A hidden input keeps the focus, and with it every key, until the user clicks the page.
  function giveFocusBack() {
    const doc = window.document;
    if (!state.panel || !state.panel.contains(doc.activeElement)) return;
    const before = state.focusBefore;
    state.focusBefore = null;
    doc.activeElement.blur();
    if (before && before.isConnected && before !== doc.body && typeof before.focus === "function") {
      before.focus({ preventScroll: true });
    }
  }

  function close() {
    cancelPendingSearch();
    state.isOpen = false;
    giveFocusBack();
    if (state.panel) state.panel.removeAttribute("data-visible");
    clearHighlights();
    stopObservingDocumentChanges();
    state.matches = [];
    state.activeIndex = -1;
    state.truncated = false;
    updateCounter();
    return getState();
  }

  function next() {
    step(1);
    return getState();
  }

  function previous() {
    step(-1);
    return getState();
  }

  function search(query) {
    const text = query === undefined || query === null ? "" : String(query);
    if (state.input) state.input.value = text;
    runSearch(text);
    return getState();
  }

  function getFindShortcutAction(event) {
    if (/macintosh|mac os x/i.test(String(window.navigator.userAgent))) return "";
    if (!event || !event.ctrlKey || event.metaKey || event.altKey) return "";
    const key = typeof event.key === "string" ? event.key.toLowerCase() : "";
    if (key === "f") return event.shiftKey ? "" : "open";
    if (key === "g") return event.shiftKey ? "previous" : "next";
    return "";
  }

  function handleFindShortcut(event) {
    const action = getFindShortcutAction(event);
    if (action === "") return;
    event.preventDefault();
    event.stopPropagation();
    // Looked up now: the page may have wrapped jorvFind since.
    const find = window.jorvFind;
    if (find && typeof find[action] === "function") find[action]();
  }

  // --- The panel's keys ---------------------------------------------------------------------------
  // This start script runs before any of the page's, so its capture listeners on the window come
  // first for every event of the document: stopping an event there keeps it from every listener of
  // the page, in either phase, on any element, set as an on-attribute or on the panel itself.
  // Nothing is cancelled, so typing, editing, selection and the clipboard work as they always do.

  // Everything the page could learn typing from, and the focus moving in and out of the panel.
  const PANEL_EVENT_TYPES = [
    "keydown", "keypress", "keyup", "beforeinput", "input", "textInput",
    "compositionstart", "compositionupdate", "compositionend",
    "beforecopy", "beforecut", "beforepaste", "copy", "cut", "paste",
    "select", "selectstart", "selectionchange", "change", "search", "invalid",
    "focus", "blur", "focusin", "focusout",
  ];
  const FOCUS_ARRIVES = new Set(["focus", "focusin"]);
  const FOCUS_LEAVES = new Set(["blur", "focusout"]);
  const USER_POINTER_EVENTS = ["pointerdown", "mousedown", "touchstart"];
  // Taken now: a page that later reshapes these prototypes must not let its listeners in.
  const hide = Function.prototype.call.bind(window.Event.prototype.stopImmediatePropagation);
  const contains = Function.prototype.call.bind(window.Node.prototype.contains);

  const inPanel = (node) => state.panel !== null && node instanceof window.Node && contains(state.panel, node);
  const keyOf = (event) => event.code || event.key;

  // The document's own selection changes are reported at the document, whoever's they are.
  const aimedAtPanel = (event) =>
    inPanel(event.target === window.document ? window.document.activeElement : event.target);

  // A frame has the focus of its own document: the top document never sees the click that gave it.
  const FRAME_TAGS = new Set(["iframe", "frame", "object", "embed"]);

  // The page moved the focus out of the field with no word from the user: put it back before the
  // next key comes, with the text selection it had.
  function reclaimFocusSoon() {
    if (state.reclaimQueued) return;
    state.reclaimQueued = true;
    const input = state.input;
    const { selectionStart, selectionEnd, selectionDirection } = input;
    window.queueMicrotask(
      guarded(() => {
        state.reclaimQueued = false;
        const doc = window.document;
        const active = doc.activeElement;
        if (!state.isOpen || state.userLeaving || inPanel(active) || !doc.hasFocus()) return;
        if (active && FRAME_TAGS.has(String(active.localName))) return;
        input.focus({ preventScroll: true });
        if (selectionStart !== null) input.setSelectionRange(selectionStart, selectionEnd, selectionDirection);
      }),
    );
  }

  function handlePanelKey(event) {
    state.keysDown.add(keyOf(event));
    state.userLeaving = event.key === "Tab";
    if (event.isComposing) return;
    if (getFindShortcutAction(event) !== "") {
      handleFindShortcut(event);
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    } else if (event.key === "Enter" && event.target === state.input) {
      event.preventDefault();
      if (event.shiftKey) previous();
      else next();
    }
  }

  // The program's own shortcuts (zoom, reload, F11) act wherever the focus is, as a browser's do.
  // The page integration, a later start script of the program, takes this one-time claim off the
  // window before any page script runs, and gets the keys kept from the page through it.
  let programKeys = null;
  const PROGRAM_KEYS_CLAIM = "__jorvFindProgramKeys";
  try {
    Object.defineProperty(window, PROGRAM_KEYS_CLAIM, {
      value: (handler) => {
        if (programKeys === null && typeof handler === "function") programKeys = handler;
      },
      configurable: true,
    });
  } catch {
    // Without the claim, the program's shortcuts just do not act in the bar.
  }
  const PROGRAM_KEY_TYPES = new Set(["keydown", "keyup"]);

  function shareKey(event) {
    if (programKeys !== null && PROGRAM_KEY_TYPES.has(event.type)) programKeys(event);
  }

  function keepPanelEvents(event) {
    const type = event.type;
    if (aimedAtPanel(event)) {
      hide(event);
      if (type === "keydown") handlePanelKey(event);
      else if (type === "keyup") state.keysDown.delete(keyOf(event));
      else if (type === "input" && event.target === state.input) debounceSearch(state.input.value);
      else if (FOCUS_ARRIVES.has(type)) state.userLeaving = false;
      else if (type === "blur" && state.isOpen && !state.userLeaving) reclaimFocusSoon();
      // After the bar's own handling: a key it took (Escape, Enter) counts as cancelled.
      shareKey(event);
      return;
    }
    // For a focus event, the other end of the move.
    const withPanel = inPanel(event.relatedTarget);
    if (type === "keydown") {
      // Pressed again in the page: that release is the page's.
      state.keysDown.delete(keyOf(event));
    } else if (type === "keyup") {
      // Escape closed the panel and the focus went back to the page before the key came up.
      if (state.keysDown.delete(keyOf(event))) {
        hide(event);
        shareKey(event);
      }
    } else if (FOCUS_LEAVES.has(type) && withPanel) {
      // The focus goes to the panel: a page that pulls it back here would take the typing with it.
      hide(event);
    } else if (FOCUS_ARRIVES.has(type) && withPanel && state.isOpen && !state.userLeaving) {
      hide(event);
      reclaimFocusSoon();
    }
  }

  // A press in the bar is the bar's, as a browser's own bar is: a page that cancels the mouse's
  // presses (an editor keeping the focus in its own element) must not keep the click from
  // focusing the field.
  function notePointer(event) {
    if (!event.isTrusted) return;
    if (inPanel(event.target)) hide(event);
    else state.userLeaving = true;
  }

  publish("jorvFind", Object.freeze({ open, close, next, previous, search, getState, getFindShortcutAction }));
  for (const type of PANEL_EVENT_TYPES) window.addEventListener(type, guarded(keepPanelEvents), true);
  for (const type of USER_POINTER_EVENTS) window.addEventListener(type, guarded(notePointer), true);
  window.document.addEventListener("keydown", guarded(handleFindShortcut), true);
})();
