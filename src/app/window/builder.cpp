// The window builder: data folder, last-address restore, page configuration and start scripts,
// window settings, browser arguments and proxy, then the build.

#include "app/window/builder.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/embedded.hpp"
#include "app/invoke/download_event.hpp"
#include "app/window/new_window.hpp"
#include "platform/process.hpp"
#include "platform/webview_settings.hpp"
#include "platform/files.hpp"

namespace jorv {
namespace {

using platform::ErrorKind;

// Every window's browser arguments start with this fixed text, and browser_arguments appends each
// optional flag after it with a leading space.
constexpr std::string_view kFixedBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--disable-blink-features=AutomationControlled";

// Browsers take addresses up to 2 MiB; a longer record is no address to restore.
constexpr std::size_t kLongestAddress = 2 * 1024 * 1024;

// The main window reopens where the user left it, when the record allows it.
void restore_last_url(const platform::AppHandle& app, platform::WebviewUrl& url) {
  // The record is last-url.txt in the app config folder, the same file save_last_url writes. If
  // the folder can't be found, the restore is skipped and the configured address stays.
  auto folder = app.app_config_dir();
  if (!folder) {
    platform::write_stderr_line("[Jorv] Could not locate the last URL: " + folder.error().message);
    return;
  }
  // The read is limited to kLongestAddress bytes.
  auto text = platform::read_regular_utf8_file(*folder / "last-url.txt", kLongestAddress);
  if (!text) {
    // A missing file only means no address was saved, so it returns quietly. Other read errors are
    // reported, and in both cases url keeps its configured value.
    if (text.error().kind != ErrorKind::not_found) {
      platform::write_stderr_line("[Jorv] Could not read the last URL: " + text.error().message);
    }
    return;
  }
  // A record that does not parse, or whose scheme is not http or https (an ftp address, for
  // example), is ignored without a message.
  auto parsed = platform::Url::parse(*text);
  if (!parsed) return;
  if (parsed->scheme() == "http" || parsed->scheme() == "https") {
    // url is changed in place, so build_window passes the restored address on as settings.url
    // instead of the configured app path.
    url = platform::ExternalUrl{std::move(*parsed)};
  }
}

}  // namespace

// Checks the first window record before building. An empty list or a url_type other than web or
// local fails here; otherwise the window is built hidden at that record's url with no
// page-requested features.
platform::Result<platform::Window> build_window_from_config(
    const platform::AppHandle& app, const JorvConfig& jorv_config,
    const platform::FrameworkConfig& framework_config, const std::string& label) {
  if (jorv_config.windows.empty()) {
    return platform::fail(ErrorKind::invalid_data,
                          "jorv.json must define at least one window configuration");
  }
  const WindowConfig& window = jorv_config.windows.front();
  if (window.url_type != "web" && window.url_type != "local") {
    return platform::fail(ErrorKind::invalid_input,
                          "url_type must be 'web' or 'local', got '" + window.url_type + "'");
  }
  return build_window(app, jorv_config, framework_config,
                      WindowBuildOptions{.url = platform::AppPath{window.url},
                                         .features = std::nullopt,
                                         .label = label,
                                         .visible = false});
}

// An empty setting and one that does not parse both give nullopt, so the window has no proxy and
// browser_arguments adds no proxy flag.
std::optional<platform::Url> parse_proxy(const std::string& proxy_url) {
  if (proxy_url.empty()) return std::nullopt;
  auto parsed = platform::Url::parse(proxy_url);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string browser_arguments(const WindowConfig& window,
                              const std::optional<platform::Url>& proxy) {
  std::string arguments(kFixedBrowserArguments);
  if (window.ignore_certificate_errors) arguments += " --ignore-certificate-errors";
  if (window.enable_wasm) {
    arguments += " --enable-features=SharedArrayBuffer";
    arguments += " --enable-unsafe-webgpu";
  }
  // Only a proxy with a host becomes a flag, and a missing port falls back to the scheme's usual
  // one.
  if (proxy && proxy->has_host()) {
    std::optional<std::uint16_t> port = proxy->port_number();
    // port_number() hides a port equal to the scheme's default; http's default is 80 anyway.
    if (!port && proxy->scheme() == "http") port = 80;
    if (!port && proxy->scheme() == "socks5") port = 1080;
    // Any other scheme, https for example, adds no flag. The flag is rebuilt from scheme, host and
    // port alone, so a path or user info in the setting does not reach it.
    if (port && (proxy->scheme() == "http" || proxy->scheme() == "socks5")) {
      arguments += " --proxy-server=" + std::string(proxy->scheme()) + "://" +
                   std::string(proxy->hostname()) + ":" + std::to_string(*port);
    }
  }
  return arguments;
}

// Scripts are collected in this fixed order, and the flag says whether a script runs only in the
// main frame (true) or in every frame (false).
std::vector<platform::StartScript> start_scripts(const WindowConfig& window) {
  std::vector<platform::StartScript> scripts;
  auto add = [&](std::string_view text, bool main_frame_only) {
    scripts.push_back(platform::StartScript{std::string(text), main_frame_only});
  };
  // The window record, written out by write_window_config, is assigned to window.jorvConfig in
  // every frame.
  add("window.jorvConfig = " + write_window_config(window), false);
  add(embedded::script_link_helpers(), false);
  add(embedded::script_auth_detect(), false);
  add(embedded::script_frame_link_bridge(), false);
  add(embedded::script_style_injector(), true);
  // The find-in-page script is the only conditional one, added just when enable_find is set.
  if (window.enable_find) add(embedded::script_find_in_page(), true);
  add(embedded::script_page_toast(), true);
  add(embedded::script_page_integration(), true);
  add(embedded::script_site_styles(), true);
  add(embedded::script_theme_sync(), true);
  add("", true);  // custom-inject
  return scripts;
}

// Builds any window in this order: the data folder, then settings taken from the first window
// record and the options, then the platform build, then password autosave on the result. A failure
// before the build returns its error and creates no window.
platform::Result<platform::Window> build_window(const platform::AppHandle& app,
                                                const JorvConfig& jorv_config,
                                                const platform::FrameworkConfig& framework_config,
                                                WindowBuildOptions options) {
  // The web-view data folder, named after the product.
  std::string name = framework_config.product_name.value_or("jorv");
  auto config_dir = app.config_dir();
  if (!config_dir) {
    return platform::fail(ErrorKind::not_found,
                          "Failed to resolve config dir: " + config_dir.error().message);
  }
  // All windows share one data folder, named after the product or "jorv" when it has no name, and
  // it is created before the build. For example, a product named Notes gives config_dir/Notes.
  std::filesystem::path data_directory = *config_dir / name;
  if (auto created = platform::create_directories(data_directory); !created) {
    return platform::fail(created.error().kind, "Can't create dir " + data_directory.string() +
                                                    ": " + created.error().message);
  }

  // Every window uses the first record.
  if (jorv_config.windows.empty()) {
    return platform::fail(ErrorKind::invalid_data,
                          "jorv.json must define at least one window configuration");
  }
  const WindowConfig& window = jorv_config.windows.front();

  // The main window of a remembered web app opens where the user left it.
  if (options.label == kMainWindowLabel && window.url_type == "web" && !window.incognito) {
    restore_last_url(app, options.url);
  }

  // The record's title wins, then the product name, and an empty title when neither is set.
  std::string title = window.title ? *window.title : framework_config.product_name.value_or("");

  platform::WindowSettings settings;
  settings.label = options.label;
  settings.url = std::move(options.url);
  settings.title = std::move(title);
  settings.visible = options.visible;
  settings.user_agent = jorv_config.user_agent.current();
  settings.resizable = window.resizable;
  settings.maximized = window.maximize;
  double scale = 1.0;
  // The configured size is divided by the primary monitor's scale; a failed query or no scale
  // leaves 1.0. For example, 1200x800 at scale 1.5 becomes a logical 800x533.3.
  if (auto monitor = app.primary_monitor_scale(); monitor && *monitor) scale = **monitor;
  settings.inner_size = platform::LogicalSize{window.width / scale, window.height / scale};
  settings.always_on_top = window.always_on_top;
  settings.incognito = window.incognito;
  settings.fullscreen = window.fullscreen;
  // A minimum is set only when at least one bound is given, and the missing bound falls back to
  // the full configured size. With min_width 400 alone, the minimum is 400 by the configured
  // height.
  if (window.min_width > 0 || window.min_height > 0) {
    settings.min_inner_size =
        platform::LogicalSize{window.min_width > 0 ? window.min_width : window.width,
                              window.min_height > 0 ? window.min_height : window.height};
  }
  settings.drag_drop_handler = window.enable_drag_drop;
  // A page's requests for windows, answered with the configurations as they are now.
  settings.new_window_handler =
      [state = NewWindowHandlerState{framework_config, jorv_config, app, window.new_window}](
          const platform::Window&, const platform::NewWindowRequest& request) {
        // Each request goes to handle_new_window_request, which decides from the copied state
        // whether to build a window or deny the request.
        return handle_new_window_request(state, request.url, request.features);
      };

  settings.start_scripts = start_scripts(window);

  settings.data_directory = data_directory;
  if (window.dark_mode) settings.theme = platform::Theme::dark;
  settings.decorations = !window.hide_window_decorations;
  // The parsed proxy is used twice: browser_arguments reads it first, then it is moved into
  // settings.proxy. The move must stay after that call.
  std::optional<platform::Url> proxy = parse_proxy(jorv_config.proxy_url);
  settings.browser_args = browser_arguments(window, proxy);
  settings.proxy = std::move(proxy);

  // A page's request: its size and position win over the configured ones.
  if (options.features) {
    // Only windows opened through handle_new_window_request pass features, and those windows also
    // take focus.
    settings.features = std::move(options.features);
    settings.focused = true;
  }

  // Downloads the web view starts itself go to the download folder; every navigation is allowed.
  settings.download_handler = [](const platform::Window& webview, platform::DownloadEvent& event) {
    return handle_download_event(webview.app(), webview, event);
  };
  settings.navigation_handler = [](const platform::Url&) { return true; };

  // On a failed build the error is returned as it is, and autosave is not attempted.
  auto built = app.build_window(std::move(settings));
  if (!built) return built;

  // Password autosave is set either way; an incognito window never saves one.
  bool autosave = window.password_autosave && !window.incognito;
  // If the native web view can't be reached, this is only reported; the built window is still
  // returned.
  if (auto access = built->with_native_webview(set_password_autosave(autosave)); !access) {
    platform::write_stderr_line("[Jorv] Failed to access WebView2 for password autosave: " +
                                access.error().message);
  }
  return built;
}

// The closure keeps its own copy of the flag to apply to the native web view later, and a failed
// setting is reported and otherwise ignored.
std::function<void(void*)> set_password_autosave(bool flag) {
  return [flag](void* native_webview) {
    if (auto set = platform::set_webview_password_autosave(native_webview, flag); !set) {
      platform::write_stderr_line("[Jorv] Failed to configure WebView2 password autosave: " +
                                  set.error().message);
    }
  };
}

}  // namespace jorv
