#pragma once
// The window builder: every window of the program is made here.

#include <string>

#include "app/config.hpp"
#include "platform/app.hpp"

namespace jorv {

inline constexpr std::string_view kMainWindowLabel = "jorv";

struct WindowBuildOptions {
  platform::WebviewUrl url;
  std::optional<platform::WindowFeatures> features;
  std::string label;
  bool visible = false;
};

// The main window or an additional one, from the first window record, built hidden.
platform::Result<platform::Window> build_window_from_config(const platform::AppHandle& app,
                                                            const JorvConfig& jorv_config,
                                                            const platform::FrameworkConfig& framework_config,
                                                            const std::string& label);

platform::Result<platform::Window> build_window(const platform::AppHandle& app,
                                                const JorvConfig& jorv_config,
                                                const platform::FrameworkConfig& framework_config,
                                                WindowBuildOptions options);

// A closure for native web-view access that switches password autosave on or off.
std::function<void(void*)> set_password_autosave(bool flag);

// Pieces of the build, exposed for their tests.
std::string browser_arguments(const WindowConfig& window, const std::optional<platform::Url>& proxy);
std::optional<platform::Url> parse_proxy(const std::string& proxy_url);
std::vector<platform::StartScript> start_scripts(const WindowConfig& window);

}  // namespace jorv
