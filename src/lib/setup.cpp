// Set-up: shared window state, the main window (hidden), the platform's own tray entry removed,
// and the fallback that shows the main window when its page is slow.

#include "lib/setup.hpp"

#include "app/context.hpp"
#include "app/window/builder.hpp"
#include "app/window/multi_window_state.hpp"

namespace jorv {

platform::Result<void> setup_app(const platform::AppHandle& app, SetupValues values) {
  // B. Shared window state.
  app.manage(MultiWindowState{values.framework_config, values.jorv_config});

  // C. The main window, hidden until its page has loaded.
  auto main_window = build_window_from_config(app, values.jorv_config, values.framework_config,
                                              std::string(kMainWindowLabel));
  if (!main_window) return std::unexpected(main_window.error());

  // D. The tray entry the platform makes from the context is never the program's tray.
  (void)app.remove_tray_by_id(kTrayEntryId);

  // F. Fallback show.
  if (!values.start_hidden_in_tray) {
    app.spawn([window = std::move(*main_window), shown = values.main_window_shown] {
      fallback_show_task(window, shown);
    });
  }

  // G.
  return {};
}

}  // namespace jorv
