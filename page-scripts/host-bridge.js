// Gives the top page the host bridge: command calls to the native side, the current window and shell open.
//
// API, on `window.__JORV_BRIDGE__` (frozen, neither writable nor configurable):
//   invoke(command, args = {})       -> Promise of the JSON answer; rejects with the error text (a string)
//   currentWindow.startDragging()    -> invoke("plugin:window|start_dragging")
//   currentWindow.isFullscreen()     -> Promise<boolean>, invoke("plugin:window|is_fullscreen")
//   currentWindow.setFullscreen(on)  -> invoke("plugin:window|set_fullscreen", {value: on})
//   shell.open(path)                 -> invoke("plugin:shell|open", {path})
//   sent(id)                         -> true while a call of this page with that id awaits its answer
//
// Transport: window.webkit.messageHandlers.jorv.postMessage({key, id, cmd, args}) returns a promise
// (a script message handler with reply). The native side answers with a string of JSON text, or
// fails the promise with the error text. `key` proves the call comes from this top frame: the native
// side puts a fresh random value in place of the placeholder below before it registers this script,
// and registers it for the main frame only, so subframes never see it. `id` is random per call: the
// pages of a window that another page opened post to that page's handler, and the native side asks
// each such page's bridge with `sent` which of them made the call.
(() => {
  "use strict";

  const key = "__JORV_INVOKE_KEY__";
  const BRIDGE_NAME = "__JORV_BRIDGE__";

  // Taken now, so that a page replacing window.webkit later cannot intercept or fake the calls.
  let post = null;
  try {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.jorv;
    if (handler && typeof handler.postMessage === "function") post = handler.postMessage.bind(handler);
  } catch {
    post = null;
  }

  // Taken now, like the transport.
  let randomValues = null;
  try {
    randomValues = window.crypto.getRandomValues.bind(window.crypto);
  } catch {
    randomValues = null;
  }
  // Without a prototype, so that nothing the page changes later can make `sent` say yes.
  const awaiting = Object.create(null);
  const callId = () => {
    const bytes = new Uint8Array(16);
    if (randomValues) randomValues(bytes);
    else bytes.forEach((_, index) => (bytes[index] = Math.floor(Math.random() * 256)));
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  };

  const errorText = (error) =>
    error !== null && typeof error === "object" && typeof error.message === "string"
      ? error.message
      : String(error);

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string" || command === "") {
        reject("invoke needs a command name (a non-empty text)");
        return;
      }
      if (args === undefined) args = {};
      if (args === null || typeof args !== "object" || Array.isArray(args)) {
        reject(`invoke ${command}: args must be an object`);
        return;
      }
      if (!post) {
        reject(`invoke ${command}: the host bridge is unavailable (no "jorv" message handler)`);
        return;
      }
      let plainArgs;
      try {
        // What the native side reads is JSON: send exactly that, and fail here on what has none.
        plainArgs = JSON.parse(JSON.stringify(args));
      } catch (error) {
        reject(`invoke ${command}: args are not JSON data: ${errorText(error)}`);
        return;
      }
      const id = callId();
      let pending;
      try {
        awaiting[id] = true;
        pending = post({ key, id, cmd: command, args: plainArgs });
      } catch (error) {
        delete awaiting[id];
        reject(errorText(error));
        return;
      }
      Promise.resolve(pending).then(
        (reply) => {
          delete awaiting[id];
          if (typeof reply !== "string") {
            reject(`invoke ${command}: the host answered no JSON text`);
            return;
          }
          try {
            resolve(JSON.parse(reply));
          } catch (error) {
            reject(`invoke ${command}: the host answered invalid JSON: ${errorText(error)}`);
          }
        },
        (error) => {
          delete awaiting[id];
          reject(errorText(error));
        },
      );
    });
  }

  const currentWindow = Object.freeze({
    startDragging: () => invoke("plugin:window|start_dragging"),
    isFullscreen: () => invoke("plugin:window|is_fullscreen").then((answer) => answer === true),
    setFullscreen: (value) => invoke("plugin:window|set_fullscreen", { value: Boolean(value) }),
  });

  const shell = Object.freeze({
    open: (path) =>
      typeof path === "string"
        ? invoke("plugin:shell|open", { path })
        : Promise.reject("shell open needs a path (a text)"),
  });

  try {
    Object.defineProperty(window, BRIDGE_NAME, {
      value: Object.freeze({ invoke, currentWindow, shell, sent: (id) => awaiting[id] === true }),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  } catch {
    // Already taken by the page: leave it alone rather than throw into the page.
  }
})();
