#pragma once
// The web contexts of the windows (one per data folder, shared by every window that names it),
// the browser switches that mean something to WebKitGTK, and the network settings of a window's
// website data.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gobject.hpp"
#include "platform/error.hpp"
#include "platform/url.hpp"

namespace platform::gtk {

// The Chromium-style switches a window is given that have a WebKitGTK meaning; the rest
// (--disable-features=..., --disable-blink-features=...) have none here and are passed over.
struct BrowserSwitches {
  std::optional<std::string> proxy_server;  // --proxy-server=<scheme>://<host>:<port>
  bool ignore_certificate_errors = false;   // --ignore-certificate-errors
  bool shared_array_buffer = false;         // --enable-features=...SharedArrayBuffer...
  bool unsafe_webgpu = false;               // --enable-unsafe-webgpu
};

BrowserSwitches parse_browser_switches(std::string_view command_line);

// Proxy and certificate policy on the website data of one web view. The builder's proxy setting
// wins over --proxy-server. These are settings of the whole data manager, so windows sharing a
// data folder share them; the program gives every window the same ones.
void apply_network_settings(WebKitWebsiteDataManager* data, const BrowserSwitches& switches,
                            const std::optional<Url>& proxy);

// WebKitSettings features behind the switches, where this WebKit has them.
void apply_feature_switches(WebKitSettings* settings, const BrowserSwitches& switches);

// The address a web view starts at: an absolute URL as it is, anything else as a path among the
// application's own assets, served under app_asset_origin.
inline constexpr std::string_view app_asset_origin = "jorv://localhost/";
Result<std::string> start_address(const Url* external, std::string_view app_path);

class WebContexts {
 public:
  // `assets` must outlive the contexts (the application's context owns both); `prepare` runs on
  // every new context (the application connects its download signal there).
  WebContexts(const std::map<std::string, std::string>& assets,
              std::function<void(WebKitWebContext*)> prepare);

  // The context for windows with this data folder (none: WebKit's own default folders). Made on
  // first use; the folder is created when missing.
  Result<WebKitWebContext*> for_folder(const std::optional<std::filesystem::path>& folder);

 private:
  Ref<WebKitWebContext> make(WebKitWebsiteDataManager* data);

  const std::map<std::string, std::string>& assets_;
  std::function<void(WebKitWebContext*)> prepare_;
  std::map<std::string, Ref<WebKitWebContext>> contexts_;
};

}  // namespace platform::gtk
