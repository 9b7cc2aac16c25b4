// Window helpers: the last address, the icons after a show, and showing, hiding and toggling.

#include "app/window/helpers.hpp"

#include <mutex>

#include "app/window/builder.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace jorv {
namespace {

// Every message from these helpers goes to standard error with the [Jorv] prefix.
void report(const std::string& line) { platform::write_stderr_line("[Jorv] " + line); }

// The icons go on after a show, on another thread: a window closed in the meantime, or one that
// no longer answers because the program is ending, has no icons to get, and its refusal is no
// failure to report.
bool still_open(const platform::Window& window) {
  // A window counts as open only if the app still has a window under its label, that window has
  // the same backend, and its visibility can still be queried. A new window that reuses the label
  // fails the check.
  auto current = window.app().get_window(window.label());
  return current && current->backend() == window.backend() && window.is_visible().has_value();
}

}  // namespace

TaskbarIconCell TASKBAR_ICON;

// std::call_once runs load_taskbar_icon a single time even when several threads ask at once. A
// failed load stores nullopt, and it is not retried.
const std::optional<platform::NativeIcon>& TaskbarIconCell::get(const platform::AppHandle& app) {
  std::call_once(once_, [&] { icon_ = load_taskbar_icon(app); });
  return icon_;
}

// Only the main window's address is saved, and only for an http or https page. Any failure along
// the way is reported, and the file is left as it was.
void save_last_url(const platform::AppHandle& app) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  auto folder = app.app_config_dir();
  if (!folder) return report("Could not save the last URL: " + folder.error().message);
  std::filesystem::path file = *folder / "last-url.txt";
  auto url = window->url();
  if (!url) return report("Could not save the last URL: " + url.error().message);
  if (url->scheme() != "http" && url->scheme() != "https") return;
  // The address of a page that failed to load is no place to reopen at.
  if (auto failed = window->shows_error_page(); !failed || *failed) return;
  // The folder is created before writing, so the save also works when it does not exist yet.
  if (auto created = platform::create_directories(file.parent_path()); !created) {
    return report("Could not save the last URL: " + created.error().message);
  }
  if (auto written = platform::write_file(file, url->href()); !written) {
    return report("Could not save the last URL: " + written.error().message);
  }
}

std::optional<platform::NativeIcon> load_taskbar_icon(const platform::AppHandle& app) {
  auto program = app.executable_path();
  if (!program) {
    report("Failed to resolve the app executable for its taskbar icon: " +
           program.error().message);
    return std::nullopt;
  }
  // A failed extraction and an empty result are both reported and give nullopt, which the cell
  // then keeps.
  auto icon = app.extract_large_icon(*program);
  if (!icon || !*icon) {
    report("Failed to extract the taskbar icon from " + program->string() + ".");
    return std::nullopt;
  }
  return std::move(*icon);
}

void reapply_window_icon(const platform::Window& window) { reapply_window_icon(window, TASKBAR_ICON); }

// The window icon and the large taskbar icon are set separately. Errors from a window that is no
// longer open are dropped without a message, and any other error is reported.
void reapply_window_icon(const platform::Window& window, TaskbarIconCell& cell) {
  platform::AppHandle app = window.app();
  if (auto icon = app.default_window_icon()) {
    if (auto set = window.set_icon(*icon); !set) {
      if (!still_open(window)) return;
      report("Failed to re-apply the window icon: " + set.error().message);
    }
  }
  const auto& large = cell.get(app);
  if (!large) return;
  auto handle = window.native_handle();
  if (!handle) {
    if (!still_open(window)) return;
    return report("Failed to resolve the window handle for its taskbar icon: " +
                  handle.error().message);
  }
  app.send_large_icon(*handle, *large);
}

void show_window_if_hidden(const platform::Window& window) {
  auto visible = window.is_visible();
  if (!visible || *visible) return;  // a failed query counts as visible
  (void)window.show();
  reapply_window_icon(window);
  (void)window.set_focus();
}

void hide_all_windows(const platform::AppHandle& app) {
  for (const auto& window : app.windows()) (void)window.hide();
}

void show_all_windows(const platform::AppHandle& app) {
  auto windows = app.windows();
  for (const auto& window : windows) {
    (void)window.unminimize();
    (void)window.show();
    reapply_window_icon(window);
  }
  // Once every window is shown, focus goes to the main window when it exists, otherwise to the
  // first window listed. With no windows, nothing is focused.
  if (windows.empty()) return;
  for (const auto& window : windows) {
    if (window.label() == kMainWindowLabel) {
      (void)window.set_focus();
      return;
    }
  }
  (void)windows.front().set_focus();
}

// A window is in view when it is visible and not minimized. A failed visibility query counts as
// not visible, while a failed minimized query counts as not minimized. If any window is in view,
// all are hidden; otherwise all are shown.
void toggle_windows(const platform::AppHandle& app) {
  bool any_in_view = false;
  for (const auto& window : app.windows()) {
    auto visible = window.is_visible();
    if (!visible || !*visible) continue;
    auto minimized = window.is_minimized();
    if (minimized && *minimized) continue;
    any_in_view = true;
    break;
  }
  if (any_in_view) {
    hide_all_windows(app);
  } else {
    show_all_windows(app);
  }
}

}  // namespace jorv
