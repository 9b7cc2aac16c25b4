// The clock of the WebKitGTK page-script benchmark (scripts/bench-page-scripts-webkit.sh), loaded
// into the unchanged program with LD_PRELOAD. It stands in for two WebKitGTK calls: every start
// script the program adds is framed by two scripts of the clock's own, for the same frames and at
// the same time, that time it with performance.now() inside the page and keep the figures on
// `window.__scriptClock`: [label, ms] for each script in order, the same for each DOMContentLoaded
// listener a script adds, and the time all those listeners take together. With
// JORV_SCRIPT_CLOCK_OPEN_STORAGE=1 the first clock of a top frame opens the page's local storage
// itself and times that as a row of its own, so that the scripts are seen without that cost.
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Added {
  std::string label;
  WebKitUserContentInjectedFrames frames;
};

std::mutex guard;
std::map<WebKitUserScript*, Added>& scripts() {
  static std::map<WebKitUserScript*, Added> known;
  return known;
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ScriptNew = WebKitUserScript* (*)(const gchar*, WebKitUserContentInjectedFrames,
                                        WebKitUserScriptInjectionTime, const gchar* const*,
                                        const gchar* const*);
using AddScript = void (*)(WebKitUserContentManager*, WebKitUserScript*);

// The script's first line, which names it (each page script opens with one line saying what it
// does); as a JavaScript string literal.
std::string label_of(const gchar* source) {
  std::string text(source ? source : "");
  text = text.substr(0, text.find('\n'));
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first clock of a frame also has every DOMContentLoaded listener a start script adds timed
// on its own, under that script's name: the page setup, script by script.
const char* const before_script = R"js((() => {
  let c = window.__scriptClock;
  if (!c) {
    c = window.__scriptClock = { spent: [], setup: 0, setupSpent: [], current: null };
    document.addEventListener("DOMContentLoaded", () => (c.setupStart = performance.now()));
    c.setupEnd = () => (c.setup = performance.now() - c.setupStart);
    const add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      const label = c.current;
      if (type === "DOMContentLoaded" && label !== null && typeof listener === "function") {
        const inner = listener;
        listener = function (event) {
          const start = performance.now();
          try {
            return inner.call(this, event);
          } finally {
            c.setupSpent.push([label, performance.now() - start]);
          }
        };
      }
      return add.call(this, type, listener, options);
    };
    if (OPEN_STORAGE && window === window.top) {
      const start = performance.now();
      window.localStorage.getItem("script-clock");
      c.spent.push(["(the clock opens local storage)", performance.now() - start]);
    }
  }
  c.current = LABEL;
  c.started = performance.now();
})();)js";

// The setup's end listener moves behind every listener a start script has added so far; on the
// window, it comes after those on the document as well.
const char* const after_script = R"js((() => {
  const c = window.__scriptClock;
  c.spent.push([c.current, performance.now() - c.started]);
  c.current = null;
  window.removeEventListener("DOMContentLoaded", c.setupEnd);
  window.addEventListener("DOMContentLoaded", c.setupEnd);
})();)js";

std::string with(std::string text, const std::string& name, const std::string& value) {
  for (auto at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// Only the program itself adds scripts: its web processes start without the clock.
[[gnu::constructor]] void keep_to_this_process() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

WebKitUserScript* webkit_user_script_new(const gchar* source,
                                         WebKitUserContentInjectedFrames frames,
                                         WebKitUserScriptInjectionTime time,
                                         const gchar* const* allow_list,
                                         const gchar* const* block_list) {
  static auto next = real<ScriptNew>("webkit_user_script_new");
  WebKitUserScript* script = next(source, frames, time, allow_list, block_list);
  std::lock_guard lock(guard);
  scripts()[script] = Added{label_of(source), frames};
  return script;
}

void webkit_user_content_manager_add_script(WebKitUserContentManager* manager,
                                            WebKitUserScript* script) {
  static auto next_new = real<ScriptNew>("webkit_user_script_new");
  static auto next_add = real<AddScript>("webkit_user_content_manager_add_script");
  Added added;
  {
    std::lock_guard lock(guard);
    auto found = scripts().find(script);
    if (found == scripts().end()) return next_add(manager, script);
    added = found->second;
  }
  const char* open = std::getenv("JORV_SCRIPT_CLOCK_OPEN_STORAGE");
  const bool open_storage = open && *open == '1';
  std::string before = with(before_script, "OPEN_STORAGE", open_storage ? "true" : "false");
  before = with(before, "LABEL", added.label);
  auto clock = [&](const std::string& text) {
    WebKitUserScript* own = next_new(text.c_str(), added.frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    next_add(manager, own);
    webkit_user_script_unref(own);
  };
  clock(before);
  next_add(manager, script);
  clock(after_script);
}

}  // extern "C"
