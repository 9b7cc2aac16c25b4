// Set-up: shared window state, the main window (hidden), the tray, the activation shortcut, and
// the fallback that shows the main window when its page is slow.

#include "lib/setup.hpp"

#include "app/context.hpp"
#include "app/window/builder.hpp"
#include "app/window/multi_window_state.hpp"
#include "lib/activation_shortcut.hpp"
#include "lib/tray.hpp"

namespace jorv {

platform::Result<void> setup_app(const platform::AppHandle& app, SetupValues values) {
  // Shared window state, for the windows opened later.
  app.manage(MultiWindowState{values.framework_config, values.jorv_config});

  // The main window, hidden until its page has loaded.
  auto main_window = build_window_from_config(app, values.jorv_config, values.framework_config,
                                              std::string(kMainWindowLabel));
  if (!main_window) return std::unexpected(main_window.error());

  // The tray entry the platform makes from the context is never the program's tray.
  if (values.tray_enabled) {
    auto tray = build_tray(app, values.jorv_config, values.main_window_shown, values.multi_window,
                           values.start_fullscreen);
    if (!tray) return std::unexpected(tray.error());
  } else {
    (void)app.remove_tray_by_id(kTrayEntryId);
  }

  // The activation shortcut is optional: its failures are lines, never the end of set-up.
  if (!values.activation_shortcut.empty()) {
    register_activation_shortcut(app, values.activation_shortcut, values.main_window_shown);
  }

  if (!values.start_hidden_in_tray) {
    app.spawn([window = std::move(*main_window), shown = values.main_window_shown] {
      fallback_show_task(window, shown);
    });
  }

  return {};
}

}  // namespace jorv
