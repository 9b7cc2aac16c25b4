// The keys and mouse buttons a browser answers itself, which WebKitGTK leaves to its embedder: F5
// and its forms that reload from the network, Alt+Left and Alt+Right, the Back and Forward keys
// and mouse buttons, Control+P. (Control with the wheel is the page integration's: it zooms through
// the site's stored zoom.)
//
// A key goes to the page first, and what the page cancels stays the page's, as in a browser. WebKit
// hands a key press back when nothing in the page took it, but it also counts some presses as its
// own (Alt+Left scrolls), so a script in every frame reports, once the page's listeners have run,
// whether the page cancelled the press. Either report acts on the press that is waiting, once; a
// report with no press waiting does nothing, so a page cannot act for a key the user never pressed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "page_bridge.hpp"
#include "platform/webview_settings.hpp"
#include "plugin_commands.hpp"
#include "window_backend.hpp"

namespace platform::gtk {
namespace {

constexpr const char* verdict_handler = "jorvBrowserKey";

// One listener on the window's capture phase, the first to see a key; it reads the page's verdict
// once the page's own listeners have run. Nothing else is done in a frame until such a key comes.
constexpr std::string_view verdict_script = R"(addEventListener("keydown", (event) => {
  if (!event.isTrusted || event.repeat) return;
  const key = event.key, ctrl = event.ctrlKey, alt = event.altKey;
  if (!(key === "F5" || key === "BrowserBack" || key === "BrowserForward" ||
        (alt && !ctrl && (key === "ArrowLeft" || key === "ArrowRight")) ||
        (ctrl && !alt && (key === "p" || key === "P" || (event.shiftKey && (key === "r" || key === "R")))))) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.jorvBrowserKey;
  if (!channel) return;
  setTimeout(() => {
    try { channel.postMessage({ key, prevented: event.defaultPrevented }); } catch {}
  }, 0);
}, true);)";

enum class BrowserAction { reload, reload_from_network, back, forward, print };

struct Press {
  BrowserAction action;
  std::string key;  // the page's name of the key, to match its report
  guint32 time;
  guint16 keycode;
};

// What one window's keys are waiting for; shared by its signal handlers.
struct BrowserKeys {
  std::weak_ptr<GtkWindowBackend> window;
  std::optional<Press> waiting;
  std::optional<guint16> held;  // the key last pressed, while it is down
  std::pair<guint32, guint16> last_press{};  // time and key of the last press seen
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

void run(GtkWindowBackend& window, BrowserAction action) {
  WebKitWebView* view = window.web_view();
  switch (action) {
    case BrowserAction::reload:
      webkit_web_view_reload(view);
      break;
    case BrowserAction::reload_from_network:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case BrowserAction::back:
    case BrowserAction::forward:
      step_webview_history(view, action == BrowserAction::back);
      break;
    case BrowserAction::print:
      show_print_dialog(window);
      break;
  }
}

void run_while_open(const BrowserKeys& keys, BrowserAction action) {
  auto window = keys.window.lock();
  if (window && !window->closed()) run(*window, action);
}

// Acts on the waiting press, once.
void act(BrowserKeys& keys) {
  if (auto press = std::exchange(keys.waiting, std::nullopt)) run_while_open(keys, press->action);
}

gboolean key_pressed(GtkWidget*, GdkEventKey* event, KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  // WebKit sends a press it hands back through here again, at times after its release.
  if (keys.last_press == std::pair{event->time, event->hardware_keycode}) return FALSE;
  keys.last_press = {event->time, event->hardware_keycode};
  // A key held down repeats its press without a release: one action per press.
  bool repeat = keys.held == event->hardware_keycode;
  keys.held = event->hardware_keycode;
  if (repeat) return FALSE;
  if (auto press = browser_press(*event)) keys.waiting = std::move(press);
  return FALSE;
}

// Runs only for a press that WebKit handed back: nothing in the page took it.
gboolean key_unhandled(GtkWidget*, GdkEventKey* event, KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  if (keys.waiting && keys.waiting->time == event->time &&
      keys.waiting->keycode == event->hardware_keycode) {
    act(keys);
  }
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

void page_verdict(WebKitUserContentManager*, WebKitJavascriptResult* result, KeysLink* link) {
  BrowserKeys& keys = *link->keys;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!keys.waiting || !jsc_value_is_object(value)) return;
  g_autoptr(JSCValue) key = jsc_value_object_get_property(value, "key");
  g_autoptr(JSCValue) prevented = jsc_value_object_get_property(value, "prevented");
  if (!jsc_value_is_string(key) || !jsc_value_is_boolean(prevented)) return;
  g_autofree char* name = jsc_value_to_string(key);
  if (g_ascii_strcasecmp(name, keys.waiting->key.c_str()) != 0) return;
  if (jsc_value_to_boolean(prevented)) {
    keys.waiting.reset();
  } else {
    act(keys);
  }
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
  run_while_open(*link->keys, *action);
  return TRUE;
}

}  // namespace

void attach_browser_keys(WebKitUserContentManager* content, WebKitWebView* view,
                         std::weak_ptr<GtkWindowBackend> window) {
  KeysLink link{std::make_shared<BrowserKeys>()};
  link.keys->window = std::move(window);
  add_user_script(content, std::string(verdict_script), false);
  std::string signal = std::string("script-message-received::") + verdict_handler;
  connect(content, signal.c_str(), page_verdict, link);
  webkit_user_content_manager_register_script_message_handler(content, verdict_handler);

  connect(view, "key-press-event", key_pressed, link);
  connect(view, "key-press-event", key_unhandled, link, G_CONNECT_AFTER);
  connect(view, "key-release-event", key_released, link);
  connect(view, "focus-out-event", focus_left, link);
  connect(view, "button-press-event", button_pressed, link);
  connect(view, "button-release-event", button_released, link);
}

}  // namespace platform::gtk
