#pragma once
// The tray: its menu (New Window, Hide, Show, Quit) and what its items and icon clicks do.

#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "lib/main_window.hpp"
#include "platform/app.hpp"

namespace jorv {

inline constexpr std::string_view kTrayNewWindowId = "tray_new_window";
inline constexpr std::string_view kHideAppId = "hide_app";
inline constexpr std::string_view kShowAppId = "show_app";
inline constexpr std::string_view kQuitId = "quit";

// The menu in its order; "New Window" only when additional windows are allowed.
std::vector<platform::MenuItem> tray_menu_items(bool multi_window);

// Builds the tray in place of the platform's own "jorv-tray" entry; only a failure of the menu
// or the tray itself is returned.
platform::Result<void> build_tray(const platform::AppHandle& app, const JorvConfig& config,
                                  const SharedFlag& main_window_shown, bool multi_window,
                                  bool start_fullscreen);

void handle_tray_menu_event(const platform::AppHandle& app, const platform::TrayMenuEvent& event,
                            const SharedFlag& main_window_shown, bool start_fullscreen);
void handle_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event,
                            const SharedFlag& main_window_shown);

}  // namespace jorv
