// The keys and mouse buttons a browser answers itself, which WebKitGTK leaves to its embedder: F5
// and its forms that reload from the network, Alt+Left and Alt+Right, the Back and Forward keys
// and mouse buttons, Control+P. (Control with the wheel is the page integration's: it zooms through
// the site's stored zoom.)
//
// A key goes to the page first, and what the page cancels stays the page's, as in a browser. WebKit
// hands a key press back when nothing in the page took it, but it also counts some presses as its
// own (Alt+Left scrolls), so a script in every frame reports, once the page's listeners have run,
// whether the page cancelled the press. That script lives in a script world of its own: the page's
// scripts, a frame of another site included, can neither see its channel nor post to it, so every
// report is a real key press in the frame that had the focus, which is the frame the key went to.
//
// Presses wait in the order they came, each settled by its hand-back or its report: a slow page
// may still be busy with one when the next comes. They act in that order, once each; a cancelled
// one is dropped. A report with no press waiting does nothing, so nothing acts for a key the user
// never pressed.

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "page_bridge.hpp"
#include "page_group.hpp"
#include "platform/webview_settings.hpp"
#include "plugin_commands.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

constexpr const char* verdict_handler = "jorvBrowserKey";
constexpr const char* verdict_world = "jorv-browser-keys";
constexpr const char* keys_key = "jorv-browser-keys";

// One listener on the window's capture phase, the first to see a key; it reads the page's verdict
// once the page's own listeners have run. Nothing else is done in a frame until such a key comes.
// A page that goes away (a step in the history, often on that very key) would drop the timer:
// what waits is told as the page is hidden, when the key's listeners have all run.
constexpr std::string_view verdict_script = R"((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.jorvBrowserKey;
  if (!channel) return;
  const waiting = [];
  const tell = () => {
    for (const { key, event } of waiting.splice(0)) {
      try { channel.postMessage({ key, prevented: event.defaultPrevented }); } catch {}
    }
  };
  addEventListener("keydown", (event) => {
    if (!event.isTrusted || event.repeat) return;
    const key = event.key, ctrl = event.ctrlKey, alt = event.altKey;
    if (!(key === "F5" || key === "BrowserBack" || key === "BrowserForward" ||
          (alt && !ctrl && (key === "ArrowLeft" || key === "ArrowRight")) ||
          (ctrl && !alt && (key === "p" || key === "P" || (event.shiftKey && (key === "r" || key === "R")))))) return;
    waiting.push({ key, event });
    setTimeout(tell, 0);
  }, true);
  addEventListener("pagehide", tell, true);
})();)";

// How long a press may go without its report once the page has shown it is past that press (a
// later press was settled): reports come in the order of the presses, so it is lost (a frame
// where the script cannot run). Until then it holds back the presses after it.
constexpr gint64 report_lost_after_us = 3 * G_USEC_PER_SEC;

// How long the presses after a history step wait for the web view to take it, at most.
constexpr guint step_wait_ms = 3000;

// The presses a page stuck for good may pile up; the oldest go first.
constexpr std::size_t most_waiting = 32;

enum class BrowserAction { reload, reload_from_network, back, forward, print };

struct Press {
  BrowserAction action;
  std::string key;  // the page's name of the key, to match its report
  guint32 time;
  guint16 keycode;
};

// A press on its way through the page, and what became of it.
struct Waiting {
  explicit Waiting(Press pressed) : press(std::move(pressed)) {}

  Press press;
  std::optional<bool> acts;  // the verdict: acts, or cancelled by the page
  bool reported = false;     // its report came (the next report with its key is another press's)
  bool done = false;         // acted on, or dropped
  gint64 settled = 0;        // when the verdict came
  gint64 overtaken = 0;      // when a later press was settled while this one had no verdict
};

// What one window's keys are waiting for; shared by its signal handlers.
struct BrowserKeys {
  std::weak_ptr<GtkWindowBackend> window;
  std::deque<Waiting> waiting;  // in the order pressed
  guint timer = 0;              // the next time a report may count as lost
  bool advancing = false;
  // A history step of ours the web view has yet to take: the history's place has not moved, or
  // the page it steps to has not replaced the one shown. A step or a reload acted on before
  // then would start from the page being left.
  WebKitBackForwardListItem* step_target = nullptr;
  bool step_committed = true;
  guint step_timer = 0;
  std::optional<guint16> held;  // the key last pressed, while it is down
  // Time and key of the latest presses seen, the newest last.
  std::deque<std::pair<guint32, guint16>> seen_presses;

  BrowserKeys() = default;
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;
  ~BrowserKeys() {
    if (timer != 0) g_source_remove(timer);
    if (step_timer != 0) g_source_remove(step_timer);
  }
};

struct KeysLink {
  std::shared_ptr<BrowserKeys> keys;
};

constexpr auto modifier_mask = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                               GDK_SUPER_MASK | GDK_META_MASK);

std::optional<Press> browser_press(const GdkEventKey& event) {
  const auto mods = GdkModifierType(event.state & modifier_mask);
  const guint key = gdk_keyval_to_lower(event.keyval);
  auto press = [&](BrowserAction action, std::string name) {
    return std::optional<Press>(Press{action, std::move(name), event.time, event.hardware_keycode});
  };
  if (key == GDK_KEY_F5) {
    if (mods == 0) return press(BrowserAction::reload, "F5");
    if ((mods & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK)) == 0) {
      return press(BrowserAction::reload_from_network, "F5");
    }
    return std::nullopt;
  }
  if (key == GDK_KEY_Back && mods == 0) return press(BrowserAction::back, "BrowserBack");
  if (key == GDK_KEY_Forward && mods == 0) return press(BrowserAction::forward, "BrowserForward");
  if (mods == GDK_MOD1_MASK && key == GDK_KEY_Left) return press(BrowserAction::back, "ArrowLeft");
  if (mods == GDK_MOD1_MASK && key == GDK_KEY_Right) {
    return press(BrowserAction::forward, "ArrowRight");
  }
  if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_r) {
    return press(BrowserAction::reload_from_network, "r");
  }
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_p) return press(BrowserAction::print, "p");
  return std::nullopt;
}

void advance(BrowserKeys& keys);

void end_step(BrowserKeys& keys) {
  keys.step_target = nullptr;
  keys.step_committed = true;
  if (keys.step_timer != 0) g_source_remove(keys.step_timer);
  keys.step_timer = 0;
}

// The step under way is over: the page it went for replaced the one shown, or it failed, or it
// was given up on. The presses it held act now.
void step_ended(BrowserKeys& keys) {
  if (keys.step_committed) return;
  end_step(keys);
  advance(keys);
}

// A step the web view never takes (a page that stops it) holds up nothing for long.
void begin_step(BrowserKeys& keys, WebKitBackForwardListItem* target) {
  end_step(keys);
  keys.step_target = target;
  keys.step_committed = false;
  keys.step_timer = g_timeout_add(
      step_wait_ms,
      +[](gpointer data) -> gboolean {
        auto& stepping_keys = *static_cast<BrowserKeys*>(data);
        stepping_keys.step_timer = 0;
        step_ended(stepping_keys);
        return G_SOURCE_REMOVE;
      },
      &keys);
}

// Whether `action` must wait for the history step under way.
bool waits_for_step(const BrowserKeys& keys, BrowserAction action) {
  bool history = action == BrowserAction::back || action == BrowserAction::forward;
  return history ? keys.step_target != nullptr : !keys.step_committed;
}

void run(BrowserKeys& keys, GtkWindowBackend& window, BrowserAction action) {
  WebKitWebView* view = window.web_view();
  switch (action) {
    case BrowserAction::reload:
      webkit_web_view_reload(view);
      break;
    case BrowserAction::reload_from_network:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case BrowserAction::back:
    case BrowserAction::forward: {
      WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
      WebKitBackForwardListItem* target = action == BrowserAction::back
                                              ? webkit_back_forward_list_get_back_item(history)
                                              : webkit_back_forward_list_get_forward_item(history);
      if (target) begin_step(keys, target);
      step_webview_history(view, action == BrowserAction::back);
      break;
    }
    case BrowserAction::print:
      show_print_dialog(window);
      break;
  }
}

void run_while_open(BrowserKeys& keys, BrowserAction action) {
  auto window = keys.window.lock();
  if (window && !window->closed()) run(keys, *window, action);
}

// Looks again when the first report may count as lost.
void check_later(BrowserKeys& keys) {
  if (keys.timer != 0) g_source_remove(keys.timer);
  keys.timer = 0;
  std::optional<gint64> next;
  for (const Waiting& w : keys.waiting) {
    gint64 since = !w.done ? w.overtaken : (w.reported ? 0 : w.settled);
    if (since != 0) next = std::min(next.value_or(since), since);
  }
  if (!next) return;
  gint64 wait_ms = (*next + report_lost_after_us - g_get_monotonic_time()) / 1000;
  keys.timer = g_timeout_add(
      guint(std::max<gint64>(wait_ms, 0) + 1),
      +[](gpointer data) -> gboolean {
        auto& waiting_keys = *static_cast<BrowserKeys*>(data);
        waiting_keys.timer = 0;
        advance(waiting_keys);
        return G_SOURCE_REMOVE;
      },
      &keys);
}

// Acts on the settled presses in the order pressed, up to the first the page has yet to settle.
void advance(BrowserKeys& keys) {
  // The print dialog runs a loop of its own, where more presses and reports come: they wait
  // for the outer pass, which goes on past it.
  if (keys.advancing) return;
  keys.advancing = true;
  for (std::size_t i = 0; i < keys.waiting.size(); ++i) {
    Waiting& w = keys.waiting[i];
    if (w.done) continue;
    const gint64 now = g_get_monotonic_time();
    if (!w.acts) {
      if (w.overtaken == 0 || now - w.overtaken < report_lost_after_us) break;
      w.acts = false;  // the page never said: nothing is done for it
      w.settled = now;
    }
    if (*w.acts && waits_for_step(keys, w.press.action)) break;
    w.done = true;
    if (*w.acts) run_while_open(keys, w.press.action);
  }
  keys.advancing = false;
  const gint64 now = g_get_monotonic_time();
  // A press acted on stays until its report comes, so that report cannot settle a later press.
  while (!keys.waiting.empty()) {
    const Waiting& w = keys.waiting.front();
    bool finished = w.done && (w.reported || now - w.settled >= report_lost_after_us);
    if (!finished && keys.waiting.size() <= most_waiting) break;
    keys.waiting.pop_front();
  }
  check_later(keys);
}

void settle(BrowserKeys& keys, Waiting& press, bool acts) {
  const gint64 now = g_get_monotonic_time();
  if (!press.acts) {
    press.acts = acts;
    press.settled = now;
  }
  // The page has gone past every press before this one.
  for (Waiting& w : keys.waiting) {
    if (&w == &press) break;
    if (!w.acts && w.overtaken == 0) w.overtaken = now;
  }
  advance(keys);
}

gboolean key_pressed(GtkWidget*, GdkEventKey* event, KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  // WebKit sends a press it hands back through here again, at times after its release, and a
  // busy page's hand-backs come late: after the presses that followed it (Control+P's Control
  // comes back after its P).
  const std::pair seen{event->time, event->hardware_keycode};
  if (std::ranges::find(keys.seen_presses, seen) != keys.seen_presses.end()) return FALSE;
  keys.seen_presses.push_back(seen);
  if (keys.seen_presses.size() > most_waiting) keys.seen_presses.pop_front();
  // A key held down repeats its press without a release: one action per press.
  bool repeat = keys.held == event->hardware_keycode;
  keys.held = event->hardware_keycode;
  if (repeat) return FALSE;
  if (auto press = browser_press(*event)) {
    keys.waiting.emplace_back(std::move(*press));
    advance(keys);
  }
  return FALSE;
}

// Runs only for a press that WebKit handed back: nothing in the page took it.
gboolean key_unhandled(GtkWidget*, GdkEventKey* event, KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  auto press = std::ranges::find_if(keys.waiting, [&](const Waiting& w) {
    return !w.acts && w.press.time == event->time && w.press.keycode == event->hardware_keycode;
  });
  if (press != keys.waiting.end()) settle(keys, *press, true);
  return FALSE;
}

gboolean key_released(GtkWidget*, GdkEventKey* event, KeysLink* link) {
  if (link->keys->held == event->hardware_keycode) link->keys->held.reset();
  return FALSE;
}

// A key released in another window never comes back here.
gboolean focus_left(GtkWidget*, GdkEventFocus*, KeysLink* link) {
  link->keys->held.reset();
  return FALSE;
}

// The history's place moved to the page a step of ours went for.
void history_moved(WebKitBackForwardList* history, WebKitBackForwardListItem*, gpointer,
                   KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  if (!keys.step_target || webkit_back_forward_list_get_current_item(history) != keys.step_target) {
    return;
  }
  keys.step_target = nullptr;
  advance(keys);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, KeysLink* link) {
  if (event == WEBKIT_LOAD_COMMITTED) step_ended(*link->keys);
}

// A step within the document (a page that pushed its own history entries) loads nothing: the
// view stops loading once the history has moved, with no commit.
void loading_changed(WebKitWebView* view, GParamSpec*, KeysLink* link) {
  if (!link->keys->step_target && !webkit_web_view_is_loading(view)) step_ended(*link->keys);
}

gboolean load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, KeysLink* link) {
  step_ended(*link->keys);
  return FALSE;
}

// A report from the verdict script: the first press of its key that has had no report yet, in
// the window of the group that has such a press and the keyboard focus (a key goes to the
// focused window only), or else in the one where it was pressed first.
void page_verdict(WebKitUserContentManager*, WebKitJavascriptResult* result,
                  std::shared_ptr<PageGroup>* group) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  g_autoptr(JSCValue) key = jsc_value_object_get_property(value, "key");
  g_autoptr(JSCValue) prevented = jsc_value_object_get_property(value, "prevented");
  if (!jsc_value_is_string(key) || !jsc_value_is_boolean(prevented)) return;
  g_autofree char* name = jsc_value_to_string(key);
  std::shared_ptr<BrowserKeys> owner;
  Waiting* press = nullptr;
  bool owner_focused = false;
  for (const auto& window : (*group)->open_windows()) {
    auto keys = kept_on_view<BrowserKeys>(window->web_view(), keys_key);
    if (!keys) continue;
    auto found = std::ranges::find_if(keys->waiting, [&](const Waiting& w) {
      return !w.reported && g_ascii_strcasecmp(name, w.press.key.c_str()) == 0;
    });
    if (found == keys->waiting.end()) continue;
    bool focused = has_keyboard_focus(*window);
    bool better =
        !press || (focused != owner_focused ? focused : found->press.time < press->press.time);
    if (!better) continue;
    owner = std::move(keys);
    press = &*found;
    owner_focused = focused;
  }
  if (!press) return;
  press->reported = true;
  settle(*owner, *press, !jsc_value_to_boolean(prevented));
}

// The mouse's Back and Forward buttons (8 and 9). WebKit would hand them to the page as a press
// of the main button, so the page never sees them.
std::optional<BrowserAction> history_button(const GdkEventButton& event) {
  if (event.button == 8) return BrowserAction::back;
  if (event.button == 9) return BrowserAction::forward;
  return std::nullopt;
}

gboolean button_pressed(GtkWidget*, GdkEventButton* event, KeysLink*) {
  return history_button(*event) ? TRUE : FALSE;
}

gboolean button_released(GtkWidget*, GdkEventButton* event, KeysLink* link) {
  auto action = history_button(*event);
  if (!action) return FALSE;
  // In turn with the keys pressed before it.
  BrowserKeys& keys = *link->keys;
  Waiting& click = keys.waiting.emplace_back(Press{*action, "", event->time, 0});
  click.acts = true;
  click.reported = true;
  click.settled = g_get_monotonic_time();
  advance(keys);
  return TRUE;
}

}  // namespace

void attach_browser_keys(WebKitUserContentManager* content, WebKitWebView* view,
                         std::weak_ptr<GtkWindowBackend> window) {
  KeysLink link{std::make_shared<BrowserKeys>()};
  link.keys->window = std::move(window);
  keep_on_view(view, keys_key, link.keys);
  add_group_reporter(content, view, verdict_world, verdict_handler, verdict_script, page_verdict);

  connect(view, "key-press-event", key_pressed, link);
  connect(view, "key-press-event", key_unhandled, link, G_CONNECT_AFTER);
  connect(view, "key-release-event", key_released, link);
  connect(view, "focus-out-event", focus_left, link);
  connect(view, "button-press-event", button_pressed, link);
  connect(view, "button-release-event", button_released, link);
  connect(view, "load-changed", load_changed, link);
  connect(view, "load-failed", load_failed, link);
  connect(view, "notify::is-loading", loading_changed, link);
  connect(webkit_web_view_get_back_forward_list(view), "changed", history_moved, link);
}

}  // namespace platform::gtk
