#pragma once
// Zoom, navigation and theme: the commands that act on web views and their windows.

#include <expected>
#include <string>

#include "platform/app.hpp"

namespace jorv {

// Zoom factor percent / 100, kept within 0.3 and 2.0.
std::expected<void, std::string> set_zoom(const platform::Window& window, double percent);

// "reload", "back" or "forward"; any other action is refused.
std::expected<void, std::string> webview_navigate(const platform::Window& window,
                                                  const std::string& action);

// The web view's own history step, or the page's when the web view cannot be reached.
void step_history(const platform::Window& window, bool back);
void step_history_native(bool back, void* native_webview);

// Every window dark exactly for "dark", light otherwise. Runs as a task.
std::expected<void, std::string> update_theme_mode(const platform::AppHandle& app,
                                                   const std::string& mode);

}  // namespace jorv
