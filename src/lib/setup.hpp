#pragma once
// The setup hook: runs once when the event loop starts, before any window exists.

#include <string>
#include <vector>

#include "app/config.hpp"
#include "lib/main_window.hpp"
#include "platform/app.hpp"

namespace jorv {

struct SetupValues {
  platform::FrameworkConfig framework_config;
  JorvConfig jorv_config;
  std::string activation_shortcut;
  SharedFlag main_window_shown;
  bool tray_enabled = false;
  bool start_fullscreen = false;
  bool multi_window = false;
  bool start_hidden_in_tray = false;
};

// The URL patterns of the configured web origins ("scheme://host[:port]/*", no repeats), and the
// capability that grants them the program's commands (none without a web record).
platform::Result<std::vector<std::string>> remote_origin_patterns(const JorvConfig& config);
platform::Result<void> add_remote_origin_capability(const platform::AppHandle& app,
                                                    const JorvConfig& config);

platform::Result<void> setup_app(const platform::AppHandle& app, SetupValues values);

}  // namespace jorv
