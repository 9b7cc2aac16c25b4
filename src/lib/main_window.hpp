#pragma once
// The main window's life: its first show, close requests, and saving its last address.

#include <atomic>
#include <memory>

#include "platform/app.hpp"

namespace jorv {

// True once the main window's visibility is settled; never set back.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::chrono::seconds kFallbackShowDelay{3};

void show_main_window_once(platform::Window window, const SharedFlag& main_window_shown);
void show_window_task(const platform::Window& window);
void fallback_show_task(const platform::Window& main_window, const SharedFlag& main_window_shown);
void minimize_then_hide_task(const platform::Window& window);

void handle_page_load(const platform::Window& webview, const platform::PageLoadPayload& payload,
                      const SharedFlag& main_window_shown, bool start_hidden_in_tray);
void handle_window_event(const platform::Window& window, platform::WindowEvent& event,
                         const SharedFlag& main_window_shown, bool remember_last_url,
                         bool hide_on_close);
void handle_run_event(const platform::AppHandle& app, const platform::RunEvent& event,
                      bool remember_last_url);

}  // namespace jorv
