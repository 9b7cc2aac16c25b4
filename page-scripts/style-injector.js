// Gives the other page scripts one way to add a style sheet, which still takes effect under a strict style policy.
//
// Publishes window.__JORV_INJECT_STYLE__(css, id) (configurable). It returns the style element, or the
// constructed sheet when the page's content security policy refused the element, or whatever is
// already registered under `id`.
(() => {
  "use strict";

  const INJECT_STYLE_KEY = "__JORV_INJECT_STYLE__";

  // An earlier run in this document keeps its injector and the sheets it made.
  if (typeof window[INJECT_STYLE_KEY] === "function") return;

  const adoptedSheetsById = new Map();

  const isHexDigit = (ch) => /^[0-9a-fA-F]$/.test(ch);
  const isLineBreak = (ch) => ch === "\n" || ch === "\r" || ch === "\f";
  const isWhiteSpace = (ch) => ch === " " || ch === "\t" || isLineBreak(ch);
  const isNameChar = (ch) => /^[A-Za-z0-9_-]$/.test(ch) || (ch >= "\u0080" && ch <= "\uffff");

  // Reads the escape whose backslash is at `start`; null when the backslash starts none.
  function readEscape(css, start) {
    let end = start + 1;
    if (end >= css.length || isLineBreak(css[end])) return null;
    if (!isHexDigit(css[end])) return { value: css[end], end: end + 1 };
    let digits = "";
    while (end < css.length && digits.length < 6 && isHexDigit(css[end])) digits += css[end++];
    if (end < css.length && isWhiteSpace(css[end])) end += 1;
    const codePoint = parseInt(digits, 16);
    const value = codePoint === 0 || codePoint > 0x10ffff ? "\ufffd" : String.fromCodePoint(codePoint);
    return { value, end };
  }

  // A constructed sheet silently drops import rules, so CSS holding one must stay on the element.
  // Letter case and escapes do not hide the rule; comments and strings do not count.
  function containsImport(css) {
    let i = 0;
    while (i < css.length) {
      const ch = css[i];
      if (ch === "/" && css[i + 1] === "*") {
        const close = css.indexOf("*/", i + 2);
        i = close === -1 ? css.length : close + 2;
      } else if (ch === '"' || ch === "'") {
        i += 1;
        while (i < css.length && css[i] !== ch) i += css[i] === "\\" ? 2 : 1;
        i += 1;
      } else if (ch === "\\") {
        const escape = readEscape(css, i);
        i = escape ? escape.end : i + 1;
      } else if (ch === "@") {
        let name = "";
        let j = i + 1;
        for (;;) {
          if (j < css.length && isNameChar(css[j])) {
            name += css[j++];
            continue;
          }
          const escape = css[j] === "\\" ? readEscape(css, j) : null;
          if (!escape) break;
          name += escape.value;
          j = escape.end;
        }
        if (name.toLowerCase() === "import") return true;
        i = name === "" ? i + 1 : j;
      } else {
        i += 1;
      }
    }
    return false;
  }

  function injectWithAdoptedStyleSheet(css, id) {
    try {
      if (typeof CSSStyleSheet !== "function" || !document.adoptedStyleSheets) return null;
      if (containsImport(css)) return null;
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      if (!Array.from(document.adoptedStyleSheets).includes(sheet)) return null;
      if (id !== null) adoptedSheetsById.set(id, sheet);
      return sheet;
    } catch {
      return null;
    }
  }

  function injectStyle(css, id) {
    const cssText = css === undefined || css === null ? "" : String(css);
    const styleId = id === undefined || id === null || id === "" ? null : String(id);
    if (styleId !== null) {
      const existing = document.getElementById(styleId);
      if (existing) return existing;
      const sheet = adoptedSheetsById.get(styleId);
      if (sheet) {
        try {
          if (Array.from(document.adoptedStyleSheets).includes(sheet)) return sheet;
        } catch {
          // Unreadable list: treat the sheet as gone.
        }
        adoptedSheetsById.delete(styleId);
      }
    }
    const style = document.createElement("style");
    if (styleId !== null) style.id = styleId;
    style.textContent = cssText;
    const parent = document.head || document.body || document.documentElement;
    if (parent) parent.appendChild(style);
    // The element keeps the page's cascade order and import rules; it has no sheet when refused.
    if (style.sheet) return style;
    const sheet = injectWithAdoptedStyleSheet(cssText, styleId);
    if (sheet) {
      style.remove();
      return sheet;
    }
    return style;
  }

  try {
    Object.defineProperty(window, INJECT_STYLE_KEY, {
      value: injectStyle,
      writable: true,
      configurable: true,
    });
  } catch {
    // The name is held by something we may not replace; the page keeps it.
  }
})();
