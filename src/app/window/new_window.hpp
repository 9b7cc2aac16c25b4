#pragma once
// Additional windows "jorv-N": the ones the user asks for (tray, second start) and the ones a
// page asks for (window.open, a link with a target).

#include <string>

#include "app/config.hpp"
#include "app/window/multi_window_state.hpp"
#include "platform/app.hpp"

namespace jorv {

// What a window's new-window handler captured when the window was built.
struct NewWindowHandlerState {
  platform::FrameworkConfig framework_config;
  JorvConfig jorv_config;
  platform::AppHandle app;
  bool new_window = false;
};

// "jorv-" and the next number of the run; safe from any thread, never the same label twice.
std::string next_window_label(const MultiWindowState& state);

// Opens one more window from the first window record, built on a thread of its own.
void open_new_window(const platform::AppHandle& app);
void new_window_thread(platform::AppHandle app);
// Shows a user-requested window whose page has not finished loading after three seconds.
void new_window_fallback_task(const platform::Window& window);

// A page's request for a window: built here and handed to the web view, or denied.
platform::NewWindowResponse handle_new_window_request(const NewWindowHandlerState& state,
                                                      const platform::Url& url,
                                                      const platform::WindowFeatures& features);

}  // namespace jorv
