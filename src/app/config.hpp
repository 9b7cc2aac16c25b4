#pragma once
// The configuration records that jorv.json holds, their strict reader and the window record's
// JSON form for the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace jorv {

// One value per desktop system; only the member of the system the program runs on has an effect.
template <class T>
struct PlatformSpecific {
  T macos{};
  T linux{};
  T windows{};

  // The one place that picks this build's member.
  const T& current() const {
#if defined(_WIN32)
    return windows;
#else
    return linux;
#endif
  }

  bool operator==(const PlatformSpecific&) const = default;
};

struct WindowConfig {
  std::string url;
  bool hide_title_bar = false;
  bool hide_window_decorations = false;
  bool fullscreen = false;
  bool maximize = false;
  double width = 0;
  double height = 0;
  bool resizable = false;
  std::string url_type;
  bool always_on_top = false;
  bool dark_mode = false;
  bool disabled_web_shortcuts = false;
  std::string activation_shortcut;
  bool hide_on_close = false;
  bool incognito = false;
  bool password_autosave = false;
  std::optional<std::string> title;
  bool enable_wasm = false;
  bool enable_drag_drop = false;
  bool new_window = false;
  bool start_to_tray = false;
  bool force_internal_navigation = false;
  std::string internal_url_regex;
  bool enable_find = false;
  std::uint32_t zoom = 100;
  double min_width = 0;
  double min_height = 0;
  bool ignore_certificate_errors = false;

  bool operator==(const WindowConfig&) const = default;
};

struct JorvConfig {
  std::vector<WindowConfig> windows;
  PlatformSpecific<std::string> user_agent;
  PlatformSpecific<bool> system_tray;
  std::string system_tray_path;
  std::string proxy_url;
  std::string download_dir;
  bool basic_auth = false;
  bool multi_instance = false;
  bool multi_window = false;

  bool operator==(const JorvConfig&) const = default;
};

// The whole document, in object or array form. The first error ends reading; its message says
// what is wrong, the key or position, and the line and column.
platform::Result<JorvConfig> read_jorv_config(std::string_view text);

// One window record on its own, with the same rules.
platform::Result<WindowConfig> read_window_config(std::string_view text);

// Appends the record as one JSON object: all 28 keys in declaration order, no white space.
void write_window_config(const WindowConfig& config, std::string& out);
std::string write_window_config(const WindowConfig& config);

}  // namespace jorv
