// Shows the program's short status messages at the bottom right of the page.
//
// Publishes window.jorvToast(msg) (configurable) once the document's DOMContentLoaded has come; the
// native side calls it by name. Each message shows for 3 s, fades for 0.5 s and is removed.
(() => {
  "use strict";

  const SHOW_MS = 3000;
  const FADE_MS = 500;
  const TOAST_STYLE = [
    "max-width: 60%",
    "min-width: 80px",
    "padding: 0 12px",
    "height: 32px",
    "color: rgb(255, 255, 255)",
    "line-height: 32px",
    "text-align: center",
    "border-radius: 8px",
    "position: fixed",
    "bottom: 24px",
    "right: 28px",
    "z-index: 999999",
    "background: rgba(0, 0, 0, .8)",
    "font-size: 13px",
  ].join("; ");

  function jorvToast(msg) {
    const parent = document.body || document.documentElement;
    if (!parent) return;
    const toast = document.createElement("div");
    try {
      toast.innerHTML = msg;
    } catch {
      // A page enforcing Trusted Types refuses markup; the message still shows, as text.
      toast.textContent = msg;
    }
    toast.style.cssText = TOAST_STYLE;
    parent.appendChild(toast);
    setTimeout(() => {
      toast.style.transition = `transform ${FADE_MS / 1000}s ease-in, opacity ${FADE_MS / 1000}s ease-in`;
      toast.style.opacity = "0";
      setTimeout(() => toast.remove(), FADE_MS);
    }, SHOW_MS);
  }

  document.addEventListener("DOMContentLoaded", () => {
    try {
      Object.defineProperty(window, "jorvToast", {
        value: jorvToast,
        writable: true,
        configurable: true,
      });
    } catch {
      // The name is held by something we may not replace; the page keeps it.
    }
  });
})();
