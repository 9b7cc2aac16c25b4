// The tray icon and its menu: Hide and Show settle the main window's visibility for good, Quit
// records every window's state before the program ends.

#include "lib/tray.hpp"

#include "app/context.hpp"
#include "app/window/helpers.hpp"
#include "app/window/new_window.hpp"
#include "platform/process.hpp"

namespace jorv {

std::vector<platform::MenuItem> tray_menu_items(bool multi_window) {
  std::vector<platform::MenuItem> items;
  if (multi_window) items.push_back({std::string(kTrayNewWindowId), "New Window"});
  items.push_back({std::string(kHideAppId), "Hide"});
  items.push_back({std::string(kShowAppId), "Show"});
  items.push_back({std::string(kQuitId), "Quit"});
  return items;
}

platform::Result<void> build_tray(const platform::AppHandle& app, const JorvConfig& config,
                                  const SharedFlag& main_window_shown, bool multi_window,
                                  bool start_fullscreen) {
  (void)app.remove_tray_by_id(kTrayEntryId);

  platform::TrayIconSettings tray;
  tray.menu = tray_menu_items(multi_window);
  tray.on_menu_event = [main_window_shown, start_fullscreen](const platform::AppHandle& handle,
                                                             const platform::TrayMenuEvent& event) {
    handle_tray_menu_event(handle, event, main_window_shown, start_fullscreen);
  };
  tray.on_icon_event = [main_window_shown](const platform::AppHandle& handle,
                                           const platform::TrayIconEvent& event) {
    handle_tray_icon_event(handle, event, main_window_shown);
  };

  // A configured icon that cannot be read falls back to the window icon without a word.
  if (!config.system_tray_path.empty()) {
    if (auto loaded = app.load_image(config.system_tray_path)) tray.icon = std::move(*loaded);
  }
  if (!tray.icon) {
    if (auto fallback = app.default_window_icon()) {
      tray.icon = platform::LoadedImage{
          fallback->width, fallback->height, {fallback->rgba.begin(), fallback->rgba.end()}};
    }
  }
  if (!tray.icon) {
    platform::write_stderr_line("[Jorv] No tray icon available; tray will build without an icon.");
  }
  return app.build_tray(std::move(tray));
}

void handle_tray_menu_event(const platform::AppHandle& app, const platform::TrayMenuEvent& event,
                            const SharedFlag& main_window_shown, bool start_fullscreen) {
  if (event.id == kTrayNewWindowId) {
    open_new_window(app);
  } else if (event.id == kHideAppId) {
    main_window_shown->store(true);
    hide_all_windows(app);
  } else if (event.id == kShowAppId) {
    main_window_shown->store(true);
    show_all_windows(app);
  } else if (event.id == kQuitId) {
    // Quit records visibility too (and fullscreen when the program started so), unlike a restore.
    namespace aspect = platform::window_state;
    std::uint32_t flags = aspect::size | aspect::position | aspect::maximized | aspect::visible |
                          aspect::decorations | (start_fullscreen ? aspect::fullscreen : 0);
    (void)app.save_window_state(flags);
    app.exit(0);
  }
}

void handle_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event,
                            const SharedFlag& main_window_shown) {
  // A left click acts once, when its button comes up; right and middle clicks, double clicks
  // and pointer moves are the menu's or nobody's.
  if (event.kind != platform::TrayIconEventKind::click ||
      event.button != platform::MouseButton::left ||
      event.button_state != platform::MouseButtonState::up) {
    return;
  }
  main_window_shown->store(true);
  toggle_windows(app);
}

}  // namespace jorv
