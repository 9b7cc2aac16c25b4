// Set-up: shared window state, the main window (hidden), the tray, the activation shortcut, and
// the fallback that shows the main window when its page is slow.

#include "lib/setup.hpp"

#include <algorithm>

#include "app/context.hpp"
#include "app/embedded.hpp"
#include "platform/url_pattern.hpp"
#include "app/window/builder.hpp"
#include "app/window/multi_window_state.hpp"
#include "lib/activation_shortcut.hpp"
#include "lib/tray.hpp"

namespace jorv {

platform::Result<std::vector<std::string>> remote_origin_patterns(const JorvConfig& config) {
  std::vector<std::string> patterns;
  for (const WindowConfig& window : config.windows) {
    if (window.url_type != "web") continue;
    auto url = platform::Url::parse(window.url);
    if (!url) return std::unexpected(url.error());
    if (!url->has_host() || url->hostname().empty()) {
      return platform::fail(platform::ErrorKind::invalid_input, "Remote IPC requires a hostname");
    }
    std::string host(url->hostname());
    if ((url->scheme() != "http" && url->scheme() != "https") ||
        host.find_first_of("*?(){}\\") != std::string::npos) {
      return platform::fail(platform::ErrorKind::invalid_input,
                            "Remote IPC requires a literal HTTP or HTTPS origin");
    }
    // A colon would start a port in the pattern syntax (IPv6 hosts have several).
    std::string escaped;
    for (char c : host) {
      if (c == ':') escaped += '\\';
      escaped += c;
    }
    std::string port =
        url->port_number() ? std::string(":").append(std::to_string(*url->port_number())) : "";
    std::string pattern = std::string(url->scheme()) + "://" + escaped + port + "/*";
    if (auto compiled = platform::UrlPattern::compile(pattern); !compiled) {
      return std::unexpected(compiled.error());
    }
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
      patterns.push_back(std::move(pattern));
    }
  }
  return patterns;
}

platform::Result<void> add_remote_origin_capability(const platform::AppHandle& app,
                                                    const JorvConfig& config) {
  auto patterns = remote_origin_patterns(config);
  if (!patterns) return std::unexpected(patterns.error());
  if (patterns->empty()) return {};
  auto capability = platform::acl::read_capability(embedded::capability_template_text());
  if (!capability) return std::unexpected(capability.error());
  capability->identifier = "jorv-configured-origins";
  capability->local = false;
  capability->remote_urls = std::move(*patterns);
  return app.add_capability(*capability);
}

platform::Result<void> setup_app(const platform::AppHandle& app, SetupValues values) {
  // Let the configured web origins call the program's commands.
  if (auto added = add_remote_origin_capability(app, values.jorv_config); !added) {
    return std::unexpected(added.error());
  }

  // Shared window state, for the windows opened later.
  app.manage(MultiWindowState{values.framework_config, values.jorv_config});

  // The main window, hidden until its page has loaded.
  auto main_window = build_window_from_config(app, values.jorv_config, values.framework_config,
                                              std::string(kMainWindowLabel));
  if (!main_window) return std::unexpected(main_window.error());

  // The tray entry the platform makes from the context is never the program's tray.
  if (values.tray_enabled) {
    auto tray = build_tray(app, values.jorv_config, values.main_window_shown, values.multi_window,
                           values.start_fullscreen);
    if (!tray) return std::unexpected(tray.error());
  } else {
    (void)app.remove_tray_by_id(kTrayEntryId);
  }

  // The activation shortcut is optional: its failures are lines, never the end of set-up.
  if (!values.activation_shortcut.empty()) {
    register_activation_shortcut(app, values.activation_shortcut, values.main_window_shown);
  }

  // The fallback show, for a page that never finishes loading.
  if (!values.start_hidden_in_tray) {
    app.spawn([window = std::move(*main_window), shown = values.main_window_shown] {
      fallback_show_task(window, shown);
    });
  }

  return {};
}

}  // namespace jorv
