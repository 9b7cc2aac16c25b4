// Zoom, navigation and theme commands.

#include "app/invoke/webview.hpp"

#include "platform/webview_settings.hpp"
#include "util/log.hpp"

namespace jorv {

std::expected<void, std::string> set_zoom(const platform::Window& window, double percent) {
  // Percent to factor, then clamped: 150 gives 1.5, 20 is raised to 0.3, 250 is lowered to 2.0.
  double factor = percent / 100;
  if (factor < 0.3) factor = 0.3;
  if (factor > 2.0) factor = 2.0;
  if (auto zoomed = window.set_zoom(factor); !zoomed) {
    return std::unexpected("Failed to set zoom: " + zoomed.error().message);
  }
  return {};
}

std::expected<void, std::string> webview_navigate(const platform::Window& window,
                                                  const std::string& action) {
  if (action == "reload") {
    // A failed reload is only logged; the command still answers success.
    if (auto reloaded = window.reload(); !reloaded) {
      log_line("Failed to reload webview: " + reloaded.error().message);
    }
  } else if (action == "back") {
    step_history(window, true);
  } else if (action == "forward") {
    step_history(window, false);
  } else {
    // Action names must match exactly, case included.
    return std::unexpected("Unknown webview_navigate action '" + action +
                           "' (expected reload|back|forward)");
  }
  return {};
}

void step_history(const platform::Window& window, bool back) {
  auto native = window.with_native_webview(
      [back](void* native_webview) { step_history_native(back, native_webview); });
  // Once the native web view was reached, the step is done there and the page script is not run as
  // well.
  if (native) return;
  // The web view could not be reached natively: let the page step its own history.
  auto evaluated =
      window.eval(back ? "window.history.back()" : "window.history.forward()");
  if (!evaluated) log_line("Failed to step webview history: " + evaluated.error().message);
}

// Runs inside the with_native_webview callback, with the pointer that callback receives.
void step_history_native(bool back, void* native_webview) {
  platform::step_webview_history(native_webview, back);
}

std::expected<void, std::string> update_theme_mode(const platform::AppHandle& app,
                                                   const std::string& mode) {
  // Any mode other than exactly "dark" means light, and a window whose set_theme fails is passed
  // over, so the command always succeeds.
  platform::Theme theme = mode == "dark" ? platform::Theme::dark : platform::Theme::light;
  for (const platform::Window& window : app.windows()) (void)window.set_theme(theme);
  return {};
}

}  // namespace jorv
