// The running program brings its main window forward when it is started again.

#include "lib/second_instance.hpp"

#include "app/window/builder.hpp"
#include "app/window/helpers.hpp"
#include "app/window/new_window.hpp"

namespace jorv {

void handle_second_instance(const platform::AppHandle& app, const SharedFlag& main_window_shown,
                            bool multi_window) {
  if (multi_window) return open_new_window(app);
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  main_window_shown->store(true);
  (void)window->unminimize();
  (void)window->show();
  reapply_window_icon(*window);
  (void)window->set_focus();
}

}  // namespace jorv
