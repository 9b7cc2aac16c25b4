// Global shortcuts as passive key grabs on the X11 root window: the X server sends us the key
// going down and, because the grab holds the keyboard until then, the key being let go, whichever
// window has the focus. Caps Lock, Num Lock and Scroll Lock must not change what counts as the
// shortcut, so each combination is grabbed once with every mix of them.
//
// A Wayland session offers no such grab: the program still talks X11 there (through XWayland), but
// a grab would see keys only while one of its own windows has the focus, so the bind fails with a
// plain reason instead.

#include "global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/XF86keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "app_backend.hpp"

namespace platform::gtk {

struct Grab {
  Shortcut shortcut;
  KeyCode keycode;
  unsigned modifiers;
  std::vector<unsigned> lock_mixes;
  bool down = false;
};

// An X server time stamp and the moment of the steady clock it stands for.
struct ClockAnchor {
  Time stamp;
  std::chrono::steady_clock::time_point at;
};

struct GlobalShortcuts::State {
  std::weak_ptr<GtkAppBackend> app;
  ShortcutHandler handler;
  std::vector<Grab> grabs;
  bool filtering = false;
  std::optional<ClockAnchor> anchor;
};

namespace {

constexpr unsigned kShortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keysym_of(std::string_view code) {
  // The number after a prefix, or -1.
  auto numbered = [&](std::string_view prefix) -> int {
    if (!code.starts_with(prefix)) return -1;
    std::string_view digits = code.substr(prefix.size());
    int number = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : -1;
  };
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (int digit = numbered("Digit"); digit >= 0 && digit <= 9) return XK_0 + digit;
  if (int pad = numbered("Numpad"); pad >= 0 && pad <= 9) return XK_KP_0 + pad;
  if (int function = numbered("F"); function >= 1 && function <= 24) return XK_F1 + function - 1;
  static const std::map<std::string_view, KeySym> named = {
      {"Backquote", XK_grave},
      {"Backslash", XK_backslash},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Comma", XK_comma},
      {"Equal", XK_equal},
      {"Minus", XK_minus},
      {"Period", XK_period},
      {"Quote", XK_apostrophe},
      {"Semicolon", XK_semicolon},
      {"Slash", XK_slash},
      {"Backspace", XK_BackSpace},
      {"CapsLock", XK_Caps_Lock},
      {"Enter", XK_Return},
      {"Space", XK_space},
      {"Tab", XK_Tab},
      {"Delete", XK_Delete},
      {"End", XK_End},
      {"Home", XK_Home},
      {"Insert", XK_Insert},
      {"PageDown", XK_Page_Down},
      {"PageUp", XK_Page_Up},
      {"PrintScreen", XK_Print},
      {"ScrollLock", XK_Scroll_Lock},
      {"Pause", XK_Pause},
      {"Escape", XK_Escape},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"ArrowUp", XK_Up},
      {"NumLock", XK_Num_Lock},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadDecimal", XK_KP_Decimal},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadEnter", XK_KP_Enter},
      {"NumpadEqual", XK_KP_Equal},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadSubtract", XK_KP_Subtract},
      {"AudioVolumeDown", XF86XK_AudioLowerVolume},
      {"AudioVolumeMute", XF86XK_AudioMute},
      {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
      {"MediaPlayPause", XF86XK_AudioPlay},
      {"MediaStop", XF86XK_AudioStop},
      {"MediaTrackNext", XF86XK_AudioNext},
      {"MediaTrackPrevious", XF86XK_AudioPrev},
  };
  auto found = named.find(code);
  return found == named.end() ? NoSymbol : found->second;
}

unsigned x11_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & modifier::alt) mask |= Mod1Mask;
  if (modifiers & modifier::control) mask |= ControlMask;
  if (modifiers & modifier::shift) mask |= ShiftMask;
  if (modifiers & modifier::super) mask |= Mod4Mask;
  return mask;
}

// Every mix of the lock modifiers this keyboard has.
std::vector<unsigned> lock_mixes(Display* display) {
  std::vector<unsigned> locks = {LockMask};
  for (KeySym lock : {XK_Num_Lock, XK_Scroll_Lock}) {
    unsigned mask = XkbKeysymToModifiers(display, lock);
    if (mask && (mask & kShortcutModifiers) == 0) locks.push_back(mask);
  }
  std::vector<unsigned> mixes;
  for (unsigned pick = 0; pick < (1u << locks.size()); ++pick) {
    unsigned mix = 0;
    for (std::size_t i = 0; i < locks.size(); ++i) {
      if (pick & (1u << i)) mix |= locks[i];
    }
    mixes.push_back(mix);
  }
  return mixes;
}

// When the X server stamped the event, on the steady clock. A busy loop reads a tap's release
// long after its press; the stamps still tell a tap from a hold. The first event read anchors
// the two clocks; one that would land after now was read sooner than the anchor, and anchors
// them better. The stamps are milliseconds that wrap, so only their difference is used.
std::chrono::steady_clock::time_point stamped(GlobalShortcuts::State& state, Time stamp) {
  auto now = std::chrono::steady_clock::now();
  if (state.anchor) {
    auto since = static_cast<std::uint32_t>(stamp - state.anchor->stamp);
    auto at = state.anchor->at + std::chrono::milliseconds(since);
    if (at <= now) return at;
  }
  state.anchor = ClockAnchor{stamp, now};
  return now;
}

void deliver(GlobalShortcuts::State& state, const Grab& grab, ShortcutState how, Time stamp) {
  auto at = stamped(state, stamp);
  if (auto owner = state.app.lock(); owner && state.handler) {
    state.handler(AppHandle(owner), grab.shortcut, how, at);
  }
}

// Without detectable auto-repeat a held key arrives as release and press pairs with one time
// stamp; such a release is no release.
bool repeats(Display* x, const XEvent& release) {
  if (XEventsQueued(x, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(x, &next);
  return next.type == KeyPress && next.xkey.keycode == release.xkey.keycode &&
         next.xkey.time == release.xkey.time;
}

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto& state = *static_cast<GlobalShortcuts::State*>(data);
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  for (Grab& grab : state.grabs) {
    if (event->xkey.keycode != grab.keycode) continue;
    if (event->type == KeyPress) {
      if ((event->xkey.state & kShortcutModifiers) != grab.modifiers) continue;
      // A held key repeats its press; only the first counts.
      if (grab.down) return GDK_FILTER_REMOVE;
      grab.down = true;
      deliver(state, grab, ShortcutState::pressed, event->xkey.time);
    } else {
      // The modifiers may be let go first, so the release counts by its key alone.
      if (!grab.down) continue;
      if (repeats(event->xkey.display, *event)) return GDK_FILTER_REMOVE;
      grab.down = false;
      deliver(state, grab, ShortcutState::released, event->xkey.time);
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(std::weak_ptr<GtkAppBackend> app, ShortcutHandler handler)
    : state_(std::make_unique<State>(
          State{std::move(app), std::move(handler), {}, false, std::nullopt})) {}

GlobalShortcuts::~GlobalShortcuts() {
  if (state_->filtering) gdk_window_remove_filter(nullptr, filter, state_.get());
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  for (const Grab& grab : state_->grabs) {
    for (unsigned mix : grab.lock_mixes) {
      XUngrabKey(x, grab.keycode, grab.modifiers | mix, DefaultRootWindow(x));
    }
  }
}

Result<void> GlobalShortcuts::bind(const Shortcut& shortcut) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (session && std::string_view(session) == "wayland")) {
    return fail(ErrorKind::other,
                "a Wayland session lets no program grab keys for the whole desktop");
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return fail(ErrorKind::other,
                "global shortcuts need an X11 display, and this session has none (Wayland?)");
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  KeySym keysym = keysym_of(shortcut.key);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(x, keysym);
  if (keycode == 0) {
    return fail(ErrorKind::not_found, "the key " + shortcut.key + " is not on this keyboard");
  }
  Grab grab{shortcut, keycode, x11_modifiers(shortcut.modifiers), lock_mixes(x)};

  ::Window root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(display);
  for (unsigned mix : grab.lock_mixes) {
    XGrabKey(x, keycode, grab.modifiers | mix, root, False, GrabModeAsync, GrabModeAsync);
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned mix : grab.lock_mixes) XUngrabKey(x, keycode, grab.modifiers | mix, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return fail(ErrorKind::already_exists, "another program holds this key combination");
  }
  state_->grabs.push_back(std::move(grab));
  if (!state_->filtering) {
    state_->filtering = true;
    gdk_window_add_filter(nullptr, filter, state_.get());
  }
  return {};
}

}  // namespace platform::gtk
