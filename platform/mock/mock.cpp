// The mock runtime: everything a window or the application is asked is written to `calls`.

#include "platform/mock.hpp"

#include <thread>
#include <typeinfo>

namespace platform::mock {
namespace {

// Turns a plugin into the line the mock records for it; a window-state plugin with flags 5, for
// example, gives "plugin window-state 5". std::visit needs an overload for every alternative, so a
// new kind of plugin does not compile until Name gets one.
std::string plugin_call(const Plugin& plugin) {
  struct Name {
    std::string operator()(const WindowStatePlugin& p) const {
      return "plugin window-state " + std::to_string(p.flags);
    }
    std::string operator()(const SignInRedirectPlugin&) const { return "plugin sign-in-redirect"; }
    std::string operator()(const HttpPlugin&) const { return "plugin http"; }
    std::string operator()(const ShellPlugin&) const { return "plugin shell"; }
    std::string operator()(const NotificationPlugin&) const { return "plugin notification"; }
    std::string operator()(const OpenerPlugin&) const { return "plugin opener"; }
    std::string operator()(const SingleInstancePlugin&) const { return "plugin single-instance"; }
  };
  return std::visit(Name{}, plugin);
}

}  // namespace

// One Control for the whole process, made on first use. What a test sets here stays for every
// later build_app until the test changes it.
Control& control() {
  static Control instance;
  return instance;
}

// dynamic_cast to a reference throws std::bad_cast when the handle's backend is not a MockApp, so
// this works only in programs linked with the mock.
MockApp& of(const AppHandle& app) { return dynamic_cast<MockApp&>(*app.backend()); }

// ---- MockWindow ---------------------------------------------------------------------------------

MockWindow::MockWindow(std::shared_ptr<MockApp> app, WindowSettings window_settings)
    : settings(std::move(window_settings)), app_(app) {
  // Starts as the settings ask: visibility and theme are copied, and the address url() answers
  // comes from the settings' url, the full href for an external address or the bare path for an
  // app path.
  visible = settings.visible;
  if (const auto* external = std::get_if<ExternalUrl>(&settings.url)) {
    current_url = std::string(external->url.href());
  } else {
    current_url = std::get<AppPath>(settings.url).path;
  }
  theme = settings.theme;
}

// The window holds its application weakly because the application owns its windows through
// windows_by_label. Once the application is gone this gives an empty pointer.
std::shared_ptr<detail::AppBackend> MockWindow::app() const { return app_.lock(); }

// on_call runs first, so a test that throws from it leaves no record of that call. Records read as
// the call then the label, e.g. "show jorv", and are made under the application's mutex; with no
// application left nothing is recorded.
void MockWindow::record(const std::string& call) {
  if (on_call) on_call(call);
  if (auto app = app_.lock()) {
    std::lock_guard lock(app->mutex);
    app->calls.push_back(call + " " + label());
  }
}

Result<void> MockWindow::show() {
  record("show");
  visible = true;
  return {};
}
Result<void> MockWindow::hide() {
  record("hide");
  visible = false;
  return {};
}
Result<void> MockWindow::minimize() {
  record("minimize");
  minimized = true;
  return {};
}
Result<void> MockWindow::unminimize() {
  record("unminimize");
  minimized = false;
  return {};
}
Result<void> MockWindow::set_focus() {
  record("focus");
  return {};
}
Result<void> MockWindow::set_title(const std::string& text) {
  record("title");
  title = text;
  return {};
}
Result<void> MockWindow::follow_page_title() {
  record("follow-title");
  follows_page_title = true;
  return {};
}
Result<void> MockWindow::set_theme(std::optional<Theme> value) {
  // An empty optional equals neither Theme::dark nor Theme::light, so clearing the theme records
  // "theme-none".
  record(value == Theme::dark ? "theme-dark" : value == Theme::light ? "theme-light" : "theme-none");
  theme = value;
  return {};
}
// Recorded before the failure check, as reload, set_zoom, eval and with_native_webview also do, so
// a refused call still shows in calls.
Result<void> MockWindow::set_icon(const Image&) {
  record("icon");
  if (fail_set_icon) return fail(ErrorKind::other, "icon refused");
  return {};
}
// The queries record nothing; a test sees them only through their answers and the fail_ flags.
Result<bool> MockWindow::is_visible() {
  if (fail_visibility_query) return fail(ErrorKind::other, "visibility unknown");
  return visible;
}
Result<bool> MockWindow::is_minimized() {
  if (fail_minimized_query) return fail(ErrorKind::other, "minimized state unknown");
  return minimized;
}
Result<std::uintptr_t> MockWindow::native_handle() {
  if (fail_native_handle) return fail(ErrorKind::other, "no native window");
  return std::uintptr_t{0x4200};
}
// An empty current_url is how a test stands for a web view with no address; otherwise the answer
// is whatever Url::parse makes of the text.
Result<Url> MockWindow::url() {
  if (current_url.empty()) return fail(ErrorKind::other, "the web view has no address");
  return Url::parse(current_url);
}
Result<bool> MockWindow::shows_error_page() { return error_page; }
Result<void> MockWindow::reload() {
  record("reload");
  if (fail_reload) return fail(ErrorKind::other, "the page cannot reload");
  return {};
}
// std::to_string prints six decimals, so a factor of 1.25 on window jorv is recorded as "zoom
// 1.250000 jorv". On failure, zoom keeps the last factor that was accepted.
Result<void> MockWindow::set_zoom(double factor) {
  record("zoom " + std::to_string(factor));
  if (fail_zoom) return fail(ErrorKind::other, "the web view refused the zoom");
  zoom = factor;
  return {};
}
// The script is kept only while the application lives, under its mutex because threaded tasks may
// call eval from other threads; the call still succeeds when it is not kept.
Result<void> MockWindow::eval(const std::string& script) {
  record("eval");
  if (fail_eval) return fail(ErrorKind::other, "the page is gone");
  if (auto app = app_.lock()) {
    std::lock_guard lock(app->mutex);
    evaluated.push_back(script);
  }
  return {};
}
// Looks up by url.host(). No map at all fails the query, while a host with no entry answers an
// empty list.
Result<std::vector<Cookie>> MockWindow::cookies(const Url& url) {
  record("cookies");
  if (!cookies_by_host) return fail(ErrorKind::other, "the cookie store is unavailable");
  auto found = cookies_by_host->find(url.host());
  if (found == cookies_by_host->end()) return std::vector<Cookie>();
  return found->second;
}
// Runs the work at once with a null pointer; the mock's web-view setting functions at the end of
// this file ignore that pointer and record into control() instead.
Result<void> MockWindow::with_native_webview(std::function<void(void*)> work) {
  record("native-webview");
  if (fail_native_webview) return fail(ErrorKind::other, "the web view is gone");
  work(nullptr);
  return {};
}

// ---- MockApp ------------------------------------------------------------------------------------

MockApp::MockApp(AppDefinition app_definition, AppContext app_context)
    : definition(std::move(app_definition)), context(std::move(app_context)) {
  // Each plugin is recorded in definition order when the application is built, so calls begins
  // with the plugin lines before "setup". The access authority is made here so that check_command
  // works in tests.
  for (const auto& plugin : definition.plugins) calls.push_back(plugin_call(plugin));
  make_authority(context);
}

// shared_from_this needs the application to be owned by a shared_ptr, as build_app makes it.
// Without a setup hook, setup counts as successful.
Result<void> MockApp::run_setup() {
  calls.push_back("setup");
  if (!definition.setup) return {};
  return definition.setup(AppHandle(shared_from_this()));
}

// Each task is taken off the queue before it runs, so tasks it spawns land at the back and run in
// the same loop, and one that throws is not run again.
void MockApp::run_tasks() {
  while (!tasks.empty()) {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
}

MockWindow& MockApp::window(const std::string& label) { return *windows_by_label.at(label); }

// The address is set before the hook runs, so a hook that asks the window for url() sees the page
// being loaded. An unknown label throws std::out_of_range from at().
void MockApp::page_load(const std::string& label, PageLoadEvent event, const std::string& url) {
  auto& target = window(label);
  target.current_url = url;
  if (definition.on_page_load) {
    definition.on_page_load(Window(windows_by_label.at(label)), PageLoadPayload{url, event});
  }
}

// A hook that prevents the close leaves the window and calls untouched. Otherwise the window
// leaves the map before the destroyed event, so get_window no longer finds it then, while target
// keeps it alive for the hook. Closing the last window ends the run with code 0 unless exit
// already chose one.
bool MockApp::request_close(const std::string& label) {
  auto target = windows_by_label.at(label);
  WindowEvent event(WindowEventKind::close_requested);
  if (definition.on_window_event) definition.on_window_event(Window(target), event);
  if (event.close_prevented()) return false;
  calls.push_back("close " + label);
  windows_by_label.erase(label);
  WindowEvent destroyed(WindowEventKind::destroyed);
  if (definition.on_window_event) definition.on_window_event(Window(target), destroyed);
  if (windows_by_label.empty() && !exit_code) exit_code = 0;
  return true;
}

// Only the first single-instance plugin is called; without one the second launch does nothing.
void MockApp::second_instance(std::vector<std::string> args, std::string cwd) {
  for (const auto& plugin : definition.plugins) {
    if (const auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
      single->callback(AppHandle(shared_from_this()), std::move(args), std::move(cwd));
      return;
    }
  }
}

void MockApp::tray_menu(const std::string& id) {
  if (tray && tray->on_menu_event) tray->on_menu_event(AppHandle(shared_from_this()), {id});
}

void MockApp::tray_icon(TrayIconEvent event) {
  if (tray && tray->on_icon_event) tray->on_icon_event(AppHandle(shared_from_this()), event);
}

// The event time is at when given, otherwise the mock clock, which only the test moves.
void MockApp::shortcut(const Shortcut& pressed, ShortcutState state,
                       std::optional<std::chrono::steady_clock::time_point> at) {
  if (shortcut_plugin) {
    shortcut_plugin->handler(AppHandle(shared_from_this()), pressed, state, at.value_or(clock));
  }
}

// Matches on the start of whole records: "build " finds "build jorv" but not "build-tray quit".
std::vector<std::string> MockApp::calls_matching(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& call : calls) {
    if (call.starts_with(prefix)) found.push_back(call);
  }
  return found;
}

// The map's transparent comparator lets a string_view be looked up without making a string.
std::optional<Window> MockApp::get_window(std::string_view label) {
  auto found = windows_by_label.find(label);
  if (found == windows_by_label.end()) return std::nullopt;
  return Window(found->second);
}

// Windows come out in label order, the map's order, not the order they were built in.
std::vector<Window> MockApp::windows() {
  std::vector<Window> list;
  for (const auto& [label, window] : windows_by_label) list.emplace_back(window);
  return list;
}

// The attempt is recorded and its settings kept in built even when build_error makes it fail. A
// new window with a label already present replaces the old one in the map. native_webview_refused
// is copied now, so changing it later affects only windows built afterwards.
Result<Window> MockApp::build_window(WindowSettings settings) {
  calls.push_back("build " + settings.label);
  built.push_back(settings);
  if (build_error) return std::unexpected(*build_error);
  auto created = std::make_shared<MockWindow>(
      std::static_pointer_cast<MockApp>(shared_from_this()), std::move(settings));
  created->fail_native_webview = native_webview_refused;
  windows_by_label.insert_or_assign(created->label(), created);
  return Window(created);
}

// Setting monitor_scale to nullopt gives a successful answer of no scale, unlike scale_error.
Result<std::optional<double>> MockApp::primary_monitor_scale() {
  if (scale_error) return std::unexpected(*scale_error);
  return monitor_scale;
}

std::optional<Image> MockApp::default_window_icon() { return context.default_window_icon; }

// Paths under root: with root /tmp/t, config_dir is /tmp/t/config and app_config_dir adds the
// context's identifier below it. Nothing is created on disk.
Result<std::filesystem::path> MockApp::config_dir() {
  if (config_dir_error) return std::unexpected(*config_dir_error);
  return root / "config";
}
Result<std::filesystem::path> MockApp::app_config_dir() {
  if (app_config_dir_error) return std::unexpected(*app_config_dir_error);
  return root / "config" / context.config.identifier;
}
Result<std::filesystem::path> MockApp::download_dir() { return root / "Downloads"; }
Result<std::filesystem::path> MockApp::home_dir() { return root; }
Result<std::filesystem::path> MockApp::executable_path() {
  if (executable_error) return std::unexpected(*executable_error);
  return root / "jorv-tesmora";
}

// The mutex is taken because threaded tasks may spawn from their own threads. With threaded_tasks
// the task starts at once on a detached thread; otherwise it waits in tasks until run_tasks.
void MockApp::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex);
  calls.push_back("spawn");
  if (threaded_tasks) {
    std::thread(std::move(task)).detach();
  } else {
    tasks.push_back(std::move(task));
  }
}
void MockApp::spawn_blocking(std::function<void()> work) {
  std::lock_guard lock(mutex);
  calls.push_back("spawn-blocking");
  if (threaded_tasks) {
    std::thread(std::move(work)).detach();
  } else {
    tasks.push_back(std::move(work));
  }
}
// Records the duration and returns at once; the clock does not move.
void MockApp::sleep(std::chrono::milliseconds duration) {
  calls.push_back("sleep " + std::to_string(duration.count()));
}

// Records the flags only; no file is written.
Result<void> MockApp::save_window_state(std::uint32_t flags) {
  calls.push_back("save-window-state " + std::to_string(flags));
  return {};
}

// Answers from the id of the tray icon in the context's config, not from a tray built through
// build_tray.
bool MockApp::remove_tray_by_id(std::string_view id) {
  calls.push_back("remove-tray " + std::string(id));
  return context.config.tray_icon && context.config.tray_icon->id == id;
}

// The first code wins: later exits are recorded but do not change exit_code.
void MockApp::exit(int code) {
  calls.push_back("exit " + std::to_string(code));
  if (!exit_code) exit_code = code;
}

// A failed setup is recorded with its message and returns 134 at once, with no scenario and no run
// events. Otherwise the test's scenario runs, then the hook sees exit_requested and exit with the
// same code, taken from exit_code or 0.
int MockApp::run(RunEventHook on_run_event) {
  run_hook_ = std::move(on_run_event);
  AppHandle handle(shared_from_this());
  if (auto setup = run_setup(); !setup) {
    calls.push_back("setup-failed " + setup.error().message);
    return 134;
  }
  if (control().scenario) control().scenario(*this);
  int code = exit_code.value_or(0);
  if (run_hook_) {
    run_hook_(handle, RunEvent{RunEventKind::exit_requested, code});
    run_hook_(handle, RunEvent{RunEventKind::exit, code});
  }
  calls.push_back("ended " + std::to_string(code));
  return code;
}

// Found by exact path in images; a missing one fails as not_found.
Result<LoadedImage> MockApp::load_image(const std::filesystem::path& path) {
  calls.push_back("load-image " + path.string());
  auto found = images.find(path);
  if (found == images.end()) return fail(ErrorKind::not_found, "no such image");
  return found->second;
}

// The record lists the menu item ids, e.g. "build-tray show quit". A refused tray keeps whichever
// tray was built before.
Result<void> MockApp::build_tray(TrayIconSettings settings) {
  std::string call = "build-tray";
  for (const auto& item : settings.menu) call += " " + item.id;
  calls.push_back(call);
  if (tray_error) return std::unexpected(*tray_error);
  tray = std::move(settings);
  return {};
}

Result<void> MockApp::add_global_shortcut_plugin(GlobalShortcutPlugin plugin) {
  calls.push_back("plugin global-shortcut");
  if (shortcut_plugin_error) return std::unexpected(*shortcut_plugin_error);
  shortcut_plugin = std::move(plugin);
  return {};
}

// Recorded as the modifiers number then the key, e.g. "register-shortcut 3 K"; a refused binding
// is not added to shortcuts.
Result<void> MockApp::register_global_shortcut(const Shortcut& shortcut) {
  calls.push_back("register-shortcut " + std::to_string(shortcut.modifiers) + " " + shortcut.key);
  if (shortcut_bind_error) return std::unexpected(*shortcut_bind_error);
  shortcuts.push_back(shortcut);
  return {};
}

// Records only the file name. A program_icon of nullopt is a successful answer of no icon.
Result<std::optional<NativeIcon>> MockApp::extract_large_icon(const std::filesystem::path& path) {
  calls.push_back("extract-icon " + path.filename().string());
  return program_icon;
}

void MockApp::send_large_icon(std::uintptr_t, const NativeIcon&) {
  calls.push_back("send-large-icon");
}

}  // namespace platform::mock

namespace platform {

// build_app_error fails before any application exists, so last keeps the previous one. on_build
// runs after last is set and before the program gets its App, so a test can prepare the mock
// before setup runs.
Result<App> build_app(AppDefinition definition, AppContext context) {
  auto& control = mock::control();
  if (control.build_app_error) return std::unexpected(*control.build_app_error);
  auto app = std::make_shared<mock::MockApp>(std::move(definition), std::move(context));
  control.last = app;
  if (control.on_build) control.on_build(*app);
  return App(app);
}

}  // namespace platform

namespace platform {

// The mock's native web view is null; the flag is what a test reads back.
Result<void> set_webview_password_autosave(void* /*native_webview*/, bool enabled) {
  // Flags are appended in call order across all windows, so a test reads back each one the program
  // set.
  mock::control().password_autosave.push_back(enabled);
  return {};
}

// Records only the direction; the mock keeps no history, so a step is recorded even when there is
// no page to go to.
void step_webview_history(void* /*native_webview*/, bool back) {
  mock::control().history_steps.push_back(back ? "back" : "forward");
}

}  // namespace platform
