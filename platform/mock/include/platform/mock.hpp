#pragma once
// The mock runtime for tests: a stand-in for the GTK runtime that records every call in order,
// keeps windows as plain values, runs async tasks only when the test says so, and lets the test
// raise events and choose failures.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::mock {

class MockApp;

class MockWindow : public detail::WindowBackend {
 public:
  MockWindow(std::shared_ptr<MockApp> app, WindowSettings settings);

  // State a test reads or sets.
  WindowSettings settings;
  bool visible = false;
  bool minimized = false;
  std::string current_url;  // what url() answers; "" fails the query
  bool error_page = false;  // what shows_error_page() answers
  std::optional<Theme> theme;
  std::optional<std::string> title;
  bool follows_page_title = false;
  std::vector<std::string> evaluated;
  bool fail_visibility_query = false;
  bool fail_minimized_query = false;
  bool fail_native_handle = false;
  bool fail_set_icon = false;
  bool fail_native_webview = false;
  bool fail_reload = false;
  bool fail_zoom = false;
  bool fail_eval = false;
  std::optional<double> zoom;  // the last factor set
  // Runs before each call this window records ("eval", "cookies", ...): a test throws from it to
  // stand for a failure no result reports, such as running out of memory.
  std::function<void(const std::string& call)> on_call;
  // What cookies() answers, by the address's host (with its port); none fails the query.
  std::optional<std::map<std::string, std::vector<Cookie>>> cookies_by_host =
      std::map<std::string, std::vector<Cookie>>{};

  const std::string& label() const override { return settings.label; }
  std::shared_ptr<detail::AppBackend> app() const override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> set_title(const std::string& title) override;
  Result<void> follow_page_title() override;
  Result<void> set_theme(std::optional<Theme> theme) override;
  Result<void> set_icon(const Image& icon) override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<std::uintptr_t> native_handle() override;
  Result<Url> url() override;
  Result<bool> shows_error_page() override;
  Result<void> reload() override;
  Result<void> set_zoom(double factor) override;
  Result<void> eval(const std::string& script) override;
  Result<std::vector<Cookie>> cookies(const Url& url) override;
  Result<void> with_native_webview(std::function<void(void*)> work) override;

 private:
  void record(const std::string& call);
  std::weak_ptr<MockApp> app_;
};

class MockApp : public detail::AppBackend {
 public:
  MockApp(AppDefinition definition, AppContext context);

  AppDefinition definition;
  AppContext context;

  // Every call, in order: "show jorv", "hide jorv-1", "spawn", "sleep 3000", "exit 0", ...
  std::vector<std::string> calls;
  // Windows in build order; the map order of the window list is the label order.
  std::map<std::string, std::shared_ptr<MockWindow>, std::less<>> windows_by_label;
  std::vector<WindowSettings> built;
  std::deque<std::function<void()>> tasks;

  // Failures and answers a test chooses.
  std::optional<Error> build_error;
  std::optional<Error> config_dir_error;
  std::optional<Error> app_config_dir_error;
  std::optional<Error> executable_error;
  std::optional<Error> scale_error;
  std::optional<double> monitor_scale = 1.0;
  std::filesystem::path root;  // config_dir() is root/config; app_config_dir() adds the identifier
  std::optional<NativeIcon> program_icon;  // what extract_large_icon answers
  std::optional<int> exit_code;
  bool native_webview_refused = false;  // for windows built from now on
  // Tasks and blocking work run at once, each on a thread of its own, for tests of work that
  // waits on real I/O. Records are then made under `mutex`.
  bool threaded_tasks = false;
  std::mutex mutex;
  // Notifications and the badge: shown ones are recorded as "notify {title}|{body}|{icon}",
  // badge counts as "badge {label} {count or none}".
  std::optional<Error> notification_error;
  std::optional<Error> badge_error;

  // Tray and global shortcuts.
  std::map<std::filesystem::path, LoadedImage> images;  // what load_image finds
  std::optional<TrayIconSettings> tray;                 // the tray built last
  std::optional<Error> tray_error;
  std::optional<GlobalShortcutPlugin> shortcut_plugin;
  std::vector<Shortcut> shortcuts;  // registered, in order
  std::optional<Error> shortcut_plugin_error;
  std::optional<Error> shortcut_bind_error;
  std::chrono::steady_clock::time_point clock{};  // what now() answers; tests move it

  // Drives the application.
  Result<void> run_setup();
  void run_tasks();  // until no task is left (tasks may spawn tasks)
  void page_load(const std::string& label, PageLoadEvent event, const std::string& url);
  bool request_close(const std::string& label);  // true when the window closed
  void second_instance(std::vector<std::string> args = {}, std::string cwd = "");
  void tray_menu(const std::string& id);
  void tray_icon(TrayIconEvent event);
  // `at`: when the keys moved, when not now (`clock`).
  void shortcut(const Shortcut& shortcut, ShortcutState state,
                std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
  MockWindow& window(const std::string& label);
  std::vector<std::string> calls_matching(const std::string& prefix) const;

  std::optional<Window> get_window(std::string_view label) override;
  std::vector<Window> windows() override;
  Result<Window> build_window(WindowSettings settings) override;
  Result<std::optional<double>> primary_monitor_scale() override;
  std::optional<Image> default_window_icon() override;
  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> app_config_dir() override;
  Result<std::filesystem::path> download_dir() override;
  Result<std::filesystem::path> home_dir() override;
  Result<std::filesystem::path> executable_path() override;
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> work) override;
  void sleep(std::chrono::milliseconds duration) override;
  Result<void> save_window_state(std::uint32_t flags) override;
  bool remove_tray_by_id(std::string_view id) override;
  void exit(int code) override;
  int run(RunEventHook on_run_event) override;
  Result<std::optional<NativeIcon>> extract_large_icon(const std::filesystem::path&) override;
  void send_large_icon(std::uintptr_t native_handle, const NativeIcon& icon) override;
  std::chrono::steady_clock::time_point now() override { return clock; }
  Result<LoadedImage> load_image(const std::filesystem::path& path) override;
  Result<void> build_tray(TrayIconSettings settings) override;
  Result<void> add_global_shortcut_plugin(GlobalShortcutPlugin plugin) override;
  Result<void> register_global_shortcut(const Shortcut& shortcut) override;

 private:
  RunEventHook run_hook_;
};

// Test control for the next build_app: prepare the mock before the program builds it, and what
// App::run does after the setup hook (then it ends with the exit event).
struct Control {
  std::optional<Error> build_app_error;
  std::function<void(MockApp&)> on_build;
  std::function<void(MockApp&)> scenario;
  std::shared_ptr<MockApp> last;  // the application most recently built
  std::vector<bool> password_autosave;  // every flag set through native web-view access
  std::vector<std::string> history_steps;  // "back" / "forward" through native web-view access
};
Control& control();

MockApp& of(const AppHandle& app);

}  // namespace platform::mock
