// The activation shortcut toggles the windows. The shortcut service reports the keys going down
// and, later, being let go; both reach the handler, and the 300 ms debounce turns a quick tap into
// one toggle while a long hold toggles on the press and again on the release.

#include "lib/activation_shortcut.hpp"

#include "app/window/helpers.hpp"
#include "platform/process.hpp"

namespace jorv {

void handle_activation_shortcut(const platform::AppHandle& app, const platform::Shortcut& shortcut,
                                std::chrono::steady_clock::time_point at,
                                LastAccepted& last_accepted, const SharedFlag& main_window_shown,
                                const platform::Shortcut& configured) {
  // The lock makes the time check, its update and the toggle one step against another call.
  std::lock_guard hold(last_accepted.lock);
  if (at - last_accepted.at < kShortcutDebounce) return;
  last_accepted.at = at;
  if (shortcut != configured) return;
  main_window_shown->store(true);
  toggle_windows(app);
}

void register_activation_shortcut(const platform::AppHandle& app, const std::string& text,
                                  const SharedFlag& main_window_shown) {
  auto configured = platform::parse_accelerator(text);
  if (!configured) {
    platform::write_stderr_line("[Jorv] Invalid activation shortcut '" + text +
                                "': " + configured.error().message);
    return;
  }
  auto last_accepted = std::make_shared<LastAccepted>();
  last_accepted->at = app.now();
  platform::GlobalShortcutPlugin plugin{
      [last_accepted, main_window_shown, configured = *configured](
          const platform::AppHandle& handle, const platform::Shortcut& shortcut,
          platform::ShortcutState, std::chrono::steady_clock::time_point at) {
        handle_activation_shortcut(handle, shortcut, at, *last_accepted, main_window_shown,
                                   configured);
      }};
  if (auto added = app.add_global_shortcut_plugin(std::move(plugin)); !added) {
    platform::write_stderr_line("[Jorv] Failed to register global shortcut plugin '" + text +
                                "': " + added.error().message + "; continuing without it.");
    return;
  }
  if (auto bound = app.register_global_shortcut(*configured); !bound) {
    platform::write_stderr_line("[Jorv] Failed to bind global shortcut '" + text +
                                "': " + bound.error().message);
  }
}

}  // namespace jorv
