// The main window is built hidden; it shows at its page's first finished load or three seconds
// after set-up, whichever comes first, and never again by itself once its visibility is settled.

#include "lib/main_window.hpp"

#include "app/window/builder.hpp"
#include "app/window/helpers.hpp"

namespace jorv {

void show_window_task(const platform::Window& window) {
  (void)window.show();
  reapply_window_icon(window);
}

void show_main_window_once(platform::Window window, const SharedFlag& main_window_shown) {
  if (main_window_shown->exchange(true)) return;
  platform::AppHandle app = window.app();
  app.spawn([window = std::move(window)] { show_window_task(window); });
}

void fallback_show_task(const platform::Window& main_window, const SharedFlag& main_window_shown) {
  main_window.app().sleep(kFallbackShowDelay);
  show_main_window_once(main_window, main_window_shown);
}

void minimize_then_hide_task(const platform::Window& window) {
  (void)window.minimize();
  (void)window.hide();
}

void handle_page_load(const platform::Window& webview, const platform::PageLoadPayload& payload,
                      const SharedFlag& main_window_shown, bool start_hidden_in_tray) {
  if (payload.event != platform::PageLoadEvent::finished) return;
  // An about: page (about:blank first of all) is not the application's page.
  // (The parser lowers the scheme's letters.)
  if (auto url = platform::Url::parse(payload.url); url && url->scheme() == "about") return;
  platform::AppHandle app = webview.app();
  const std::string& label = webview.label();
  if (label == kMainWindowLabel) {
    if (start_hidden_in_tray) return;
    if (auto window = app.get_window(kMainWindowLabel)) {
      show_main_window_once(*window, main_window_shown);
    }
  } else if (label.starts_with("jorv-")) {
    if (auto window = app.get_window(label)) show_window_if_hidden(*window);
  }
}

void handle_window_event(const platform::Window& window, platform::WindowEvent& event,
                         const SharedFlag& main_window_shown, bool remember_last_url,
                         bool hide_on_close) {
  if (event.kind() != platform::WindowEventKind::close_requested) return;
  bool main = window.label() == kMainWindowLabel;
  if (remember_last_url && main) save_last_url(window.app());
  if (hide_on_close && main) {
    main_window_shown->store(true);
    window.app().spawn([window] { minimize_then_hide_task(window); });
    event.prevent_close();
  }
}

void handle_run_event(const platform::AppHandle& app, const platform::RunEvent& event,
                      bool remember_last_url) {
  if (event.kind == platform::RunEventKind::exit && remember_last_url) save_last_url(app);
}

}  // namespace jorv
