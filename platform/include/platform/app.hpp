#pragma once
// The application runtime as the program sees it: the app builder with its plugins and hooks, the
// running application (windows, managed state, paths, the async runtime, exit) and web-view
// windows. Two runtimes implement it: the GTK one (platform/gtk) and the mock one for tests
// (platform/mock); the program links one of them.
//
// Threads: hooks, handlers and commands run on the event-loop thread. Every operation of AppHandle
// and Window may be called from any thread; the runtime carries window work to the event loop and,
// where there is an answer, waits for it.

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/acl.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/url.hpp"

namespace platform {

class AppHandle;
class Window;

// ---- window building ------------------------------------------------------------------------

// The first address of a web view: a parsed absolute URL, or an application path. An application
// path that is itself an absolute address is loaded as that address.
struct ExternalUrl {
  Url url;
};
struct AppPath {
  std::string path;
};
using WebviewUrl = std::variant<ExternalUrl, AppPath>;

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class Theme { light, dark };

struct StartScript {
  std::string text;
  bool main_frame_only = false;
  bool operator==(const StartScript&) const = default;
};

// What a page asked for with window.open or a link target. `opener` ties the new web view to the
// one that asked (window.opener keeps working); it is the runtime's own token.
struct WindowFeatures {
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> size;
  std::shared_ptr<void> opener;
};

// A page's request for a new window, and the handler's answer.
struct NewWindowRequest {
  Url url;
  WindowFeatures features;
};
struct NewWindowAllow {};                 // the runtime opens the window itself
struct NewWindowDeny {};                  // nothing opens
struct NewWindowCreated {                 // the handler built the window for the page
  std::shared_ptr<void> window;           // Window's backend, as the runtime gave it
};
using NewWindowResponse = std::variant<NewWindowAllow, NewWindowDeny, NewWindowCreated>;
using NewWindowHandler = std::function<NewWindowResponse(const Window&, const NewWindowRequest&)>;

// A cookie the web view holds, as it stores it.
struct Cookie {
  std::string name;
  std::string value;
  bool operator==(const Cookie&) const = default;
};

// Downloads the web view starts on its own (a link with `download`, a blob, a refused command).
enum class DownloadEventKind { requested, finished };
struct DownloadEvent {
  DownloadEventKind kind = DownloadEventKind::requested;
  std::string url;
  std::filesystem::path destination;  // requested: suggested; may be changed by the handler
  bool success = false;               // finished only
};
// Returns false to cancel a requested download.
using DownloadHandler = std::function<bool(const Window&, DownloadEvent&)>;
using NavigationHandler = std::function<bool(const Url&)>;

// Every setting the program gives a window before it is built.
struct WindowSettings {
  std::string label;
  WebviewUrl url = AppPath{""};
  std::string title;
  bool visible = true;
  std::optional<std::string> user_agent;
  bool resizable = true;
  bool maximized = false;
  std::optional<LogicalSize> inner_size;
  bool always_on_top = false;
  bool incognito = false;
  bool fullscreen = false;  // borderless, on the window's current monitor
  std::optional<LogicalSize> min_inner_size;
  bool drag_drop_handler = true;  // the web view's own drag and drop of files
  NewWindowHandler new_window_handler;
  std::vector<StartScript> start_scripts;  // in order, after the runtime's page-API scripts
  std::optional<std::filesystem::path> data_directory;
  std::optional<Theme> theme;
  bool decorations = true;
  std::optional<std::string> browser_args;  // a command line of browser switches
  std::optional<Url> proxy;
  std::optional<WindowFeatures> features;  // a page's request: wins over the configured size
  bool focused = false;
  DownloadHandler download_handler;
  NavigationHandler navigation_handler;
};

// ---- events and hooks -----------------------------------------------------------------------

enum class PageLoadEvent { started, finished };
struct PageLoadPayload {
  std::string url;
  PageLoadEvent event = PageLoadEvent::started;
};

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, resized, moved };
class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Close requests only: the window stays.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

enum class RunEventKind { ready, exit_requested, exit };
struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  int code = 0;  // exit_requested and exit
};

// A page command that passed the permission check. `args_json` is the call's argument object as
// JSON text; `reply` answers once, from any thread: a JSON text, or an error text.
struct CommandCall {
  std::string command;
  std::string args_json;
  std::string window_label;  // the calling web view's, which is its window's
  std::function<void(Result<std::string>)> reply;
};

using PageLoadHook = std::function<void(const Window&, const PageLoadPayload&)>;
using WindowEventHook = std::function<void(const Window&, WindowEvent&)>;
using RunEventHook = std::function<void(const AppHandle&, const RunEvent&)>;
using SetupHook = std::function<Result<void>(const AppHandle&)>;
// Answers whether it handles the command. A handler that returns false leaves the call alone and
// the runtime answers it; one that keeps the call moves it out.
using CommandHandler = std::function<bool(const AppHandle&, CommandCall&)>;

// ---- plugins ----------------------------------------------------------------------------------

// Window-state flags: which aspects are restored when a window is created and recorded on save.
namespace window_state {
inline constexpr std::uint32_t size = 1;
inline constexpr std::uint32_t position = 2;
inline constexpr std::uint32_t maximized = 4;
inline constexpr std::uint32_t visible = 8;
inline constexpr std::uint32_t decorations = 16;
inline constexpr std::uint32_t fullscreen = 32;
}  // namespace window_state

struct WindowStatePlugin {
  std::uint32_t flags = 0;
};
struct SignInRedirectPlugin {};
struct HttpPlugin {};
// The shell and opener plugins bring their page commands only: no runtime installs a link-click
// page script for them, since the program routes link clicks itself.
struct ShellPlugin {};
struct NotificationPlugin {};
struct OpenerPlugin {};
struct SingleInstancePlugin {
  // Runs in the first instance when a later start hands over its arguments and working folder.
  std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)> callback;
};
using Plugin = std::variant<WindowStatePlugin, SignInRedirectPlugin, HttpPlugin, ShellPlugin,
                            NotificationPlugin, OpenerPlugin, SingleInstancePlugin>;

// ---- tray and global shortcut -----------------------------------------------------------------

// An image the program loaded from a file; `image()` views it while this lives.
struct LoadedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  Image image() const { return Image{width, height, rgba}; }
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct TrayMenuEvent {
  std::string id;  // the chosen item's
};
enum class TrayIconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::click;
  MouseButton button = MouseButton::left;        // clicks only
  MouseButtonState button_state = MouseButtonState::up;
};
using TrayMenuHandler = std::function<void(const AppHandle&, const TrayMenuEvent&)>;
using TrayIconHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;

// A tray icon with its menu; it stays until the process ends. A left click opens the menu as a
// right click does.
struct TrayIconSettings {
  std::vector<MenuItem> menu;
  TrayMenuHandler on_menu_event;
  TrayIconHandler on_icon_event;
  std::optional<LoadedImage> icon;
};

// A global key combination: modifier bits and one key, named by its W3C UI Events code
// ("KeyK", "Digit1", "F5", "ArrowUp").
namespace modifier {
inline constexpr std::uint32_t alt = 1;
inline constexpr std::uint32_t control = 2;
inline constexpr std::uint32_t shift = 4;
inline constexpr std::uint32_t super = 8;
}  // namespace modifier
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};
enum class ShortcutState { pressed, released };
// `at` is when the keys went down or up, on the application's clock (AppHandle::now): the event
// may reach the handler later, when the event loop was busy.
using ShortcutHandler = std::function<void(const AppHandle&, const Shortcut&, ShortcutState,
                                           std::chrono::steady_clock::time_point at)>;

// Reads "Ctrl+Shift+K": pieces split at "+", blanks around them and letter case ignored.
Result<Shortcut> parse_accelerator(std::string_view text);

// The global-shortcut plugin, registered with the running application: every registered shortcut
// reaches `handler`, once when its keys go down and once when they are let go.
struct GlobalShortcutPlugin {
  ShortcutHandler handler;
};

// ---- the application --------------------------------------------------------------------------

namespace detail {
class AppBackend;
class WindowBackend;
}  // namespace detail

// An icon the system made; kept for the life of the process once made.
struct NativeIcon {
  std::shared_ptr<const void> handle;
};

// A web-view window: one native window with one web view, known by its label.
class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowBackend> backend);

  const std::string& label() const;
  AppHandle app() const;

  // Window operations.
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> minimize() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<void> set_title(const std::string& title) const;
  // From now on the window is titled as its page is, whenever the page has a title.
  Result<void> follow_page_title() const;
  Result<void> set_theme(std::optional<Theme> theme) const;
  Result<void> set_icon(const Image& icon) const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  // The system's handle of the native window (an X11 window id here).
  Result<std::uintptr_t> native_handle() const;

  // Web-view operations.
  Result<Url> url() const;
  // The web view shows the page for a load that failed (its url() is the failed address).
  Result<bool> shows_error_page() const;
  Result<void> reload() const;
  Result<void> set_zoom(double factor) const;
  // Runs a text in the page's top frame without waiting for it.
  Result<void> eval(const std::string& script) const;
  // Every cookie the web view would send to `url`. Waits for the event loop: not for a hook.
  Result<std::vector<Cookie>> cookies(const Url& url) const;
  // Runs `work` on the event-loop thread with the runtime's native web view (WebKitWebView* in
  // the GTK runtime). Fails when the request cannot be made (the window is gone).
  Result<void> with_native_webview(std::function<void(void*)> work) const;

  const std::shared_ptr<detail::WindowBackend>& backend() const { return backend_; }

 private:
  std::shared_ptr<detail::WindowBackend> backend_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppBackend> backend);

  // Windows.
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;  // the runtime's map order
  Result<Window> build_window(WindowSettings settings) const;
  // The primary monitor's scale factor; none when there is no monitor.
  Result<std::optional<double>> primary_monitor_scale() const;
  std::optional<Image> default_window_icon() const;

  // Managed state: one value per type, for the life of the application.
  template <class T>
  void manage(T value) const {
    put_state(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }

  // Paths (XDG here).
  Result<std::filesystem::path> config_dir() const;      // the user config folder
  Result<std::filesystem::path> app_config_dir() const;  // that joined with the identifier
  Result<std::filesystem::path> download_dir() const;
  Result<std::filesystem::path> home_dir() const;
  Result<std::filesystem::path> executable_path() const;

  // The async runtime: a task runs on a worker thread; sleep is for tasks.
  void spawn(std::function<void()> task) const;
  void spawn_blocking(std::function<void()> work) const;
  void sleep(std::chrono::milliseconds duration) const;

  // Window-state plugin: records the given aspects of every window now.
  Result<void> save_window_state(std::uint32_t flags) const;
  // The platform's tray icons: removes the one with this id (false when there was none).
  bool remove_tray_by_id(std::string_view id) const;

  // Ends the event loop with `code`.
  void exit(int code) const;

  // The monotonic clock.
  std::chrono::steady_clock::time_point now() const;

  // Tray and global shortcuts.
  Result<LoadedImage> load_image(const std::filesystem::path& path) const;
  Result<void> build_tray(TrayIconSettings settings) const;
  Result<void> add_global_shortcut_plugin(GlobalShortcutPlugin plugin) const;
  Result<void> register_global_shortcut(const Shortcut& shortcut) const;

  // Command permissions: adds a capability to the running application, and the check a page
  // command passes before it runs (the calling web view's label and its current address).
  Result<void> add_capability(const acl::Capability& capability) const;
  Result<void> check_command(std::string_view command, std::string_view webview_label,
                             std::string_view page_url) const;

  // The first large icon of a program file (none when it holds no icon), and handing such an
  // icon to a native window as its large (taskbar) icon.
  Result<std::optional<NativeIcon>> extract_large_icon(const std::filesystem::path& program) const;
  void send_large_icon(std::uintptr_t native_handle, const NativeIcon& icon) const;

  const std::shared_ptr<detail::AppBackend>& backend() const { return backend_; }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;

  std::shared_ptr<detail::AppBackend> backend_;
};

// Everything the program hands the runtime before the build.
struct AppDefinition {
  std::vector<Plugin> plugins;
  PageLoadHook on_page_load;
  CommandHandler command_handler;
  SetupHook setup;
  WindowEventHook on_window_event;
};

class App {
 public:
  explicit App(std::shared_ptr<detail::AppBackend> backend);
  AppHandle handle() const;
  // Runs the event loop: the setup hook once at its start, then the hooks, until the last window
  // has closed or exit was asked for. `on_run_event` sees the exit event last. Returns the code.
  int run(RunEventHook on_run_event);

 private:
  std::shared_ptr<detail::AppBackend> backend_;
};

class AppBuilder {
 public:
  AppBuilder() = default;
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& on_page_load(PageLoadHook hook);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  const AppDefinition& definition() const { return definition_; }

  // Builds the application with the runtime the program is linked with.
  Result<App> build(AppContext context) &&;  // inline below: resolved where the program links

 private:
  AppDefinition definition_;
};

// Implemented by each runtime (platform/gtk, platform/mock).
Result<App> build_app(AppDefinition definition, AppContext context);

inline Result<App> AppBuilder::build(AppContext context) && {
  return build_app(std::move(definition_), std::move(context));
}

// ---- backends ---------------------------------------------------------------------------------

namespace detail {

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const std::string& label() const = 0;
  virtual std::shared_ptr<AppBackend> app() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> follow_page_title() = 0;
  virtual Result<void> set_theme(std::optional<Theme> theme) = 0;
  virtual Result<void> set_icon(const Image& icon) = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<std::uintptr_t> native_handle() = 0;
  virtual Result<Url> url() = 0;
  virtual Result<bool> shows_error_page() = 0;
  virtual Result<void> reload() = 0;
  virtual Result<void> set_zoom(double factor) = 0;
  virtual Result<void> eval(const std::string& script) = 0;
  virtual Result<std::vector<Cookie>> cookies(const Url& url) = 0;
  virtual Result<void> with_native_webview(std::function<void(void*)> work) = 0;
};

class AppBackend : public std::enable_shared_from_this<AppBackend> {
 public:
  virtual ~AppBackend() = default;
  virtual std::optional<Window> get_window(std::string_view label) = 0;
  virtual std::vector<Window> windows() = 0;
  virtual Result<Window> build_window(WindowSettings settings) = 0;
  virtual Result<std::optional<double>> primary_monitor_scale() = 0;
  virtual std::optional<Image> default_window_icon() = 0;
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> app_config_dir() = 0;
  virtual Result<std::filesystem::path> download_dir() = 0;
  virtual Result<std::filesystem::path> home_dir() = 0;
  virtual Result<std::filesystem::path> executable_path() = 0;
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> work) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual Result<void> save_window_state(std::uint32_t flags) = 0;
  virtual bool remove_tray_by_id(std::string_view id) = 0;
  virtual void exit(int code) = 0;
  virtual int run(RunEventHook on_run_event) = 0;
  virtual Result<std::optional<NativeIcon>> extract_large_icon(const std::filesystem::path&) {
    return std::optional<NativeIcon>();
  }
  virtual void send_large_icon(std::uintptr_t /*native_handle*/, const NativeIcon& /*icon*/) {}
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  virtual Result<LoadedImage> load_image(const std::filesystem::path& path) = 0;
  virtual Result<void> build_tray(TrayIconSettings settings) = 0;
  virtual Result<void> add_global_shortcut_plugin(GlobalShortcutPlugin plugin) = 0;
  virtual Result<void> register_global_shortcut(const Shortcut& shortcut) = 0;

  // Managed state is the same for every runtime.
  void put_state(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> get_state(std::type_index type);

  // The permission authority, made from the context's manifests and grants at build time.
  void make_authority(const AppContext& context);
  acl::Authority& authority();
  // Where the program's own content is served (scheme and host), which counts as local.
  virtual std::string_view local_content_origin() const { return "jorv://localhost/"; }

 private:
  std::unique_ptr<acl::Authority> authority_ = std::make_unique<acl::Authority>();
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace detail
}  // namespace platform
