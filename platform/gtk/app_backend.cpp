// The running application: event loop and exit, windows by label, paths, plugins.

#include "app_backend.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "download.hpp"
#include "exit_signals.hpp"
#include "icon.hpp"
#include "main_thread.hpp"
#include "page_bridge.hpp"
#include "platform/process.hpp"
#include "plugin_commands.hpp"

namespace platform::gtk {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::size_t task_threads() {
  // Tasks are plain functions that may sleep or wait on a transfer, so the pool is wider than
  // the processor count.
  return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}
constexpr std::size_t blocking_threads = 16;

struct AppLink {
  std::weak_ptr<GtkAppBackend> app;
};

std::vector<MonitorArea> monitor_areas() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    areas.push_back({geometry.x, geometry.y, geometry.width, geometry.height});
  }
  return areas;
}

}  // namespace

GtkAppBackend::GtkAppBackend(AppDefinition definition, AppContext context)
    : definition_(std::move(definition)),
      context_(std::move(context)),
      async_(task_threads(), blocking_threads) {
  for (const Plugin& plugin : definition_.plugins) {
    // The window state is kept here; the single instance is claimed by build_app, before GTK.
    if (const auto* state = std::get_if<WindowStatePlugin>(&plugin)) {
      window_state_flags_ = state->flags;
    }
  }
  if (context_.config.tray_icon) trays_.insert(context_.config.tray_icon->id);
  make_authority(context_);
}

GtkAppBackend::~GtkAppBackend() { async_.stop(); }

std::shared_ptr<GtkAppBackend> GtkAppBackend::self() {
  return std::static_pointer_cast<GtkAppBackend>(shared_from_this());
}

void GtkAppBackend::start() {
  if (context_.default_window_icon) {
    auto icon = pixbuf_from_image(*context_.default_window_icon);
    if (icon) {
      default_icon_ = std::move(*icon);
    } else {
      write_stderr_line("[Jorv] The default window icon is unusable: " + icon.error().message);
    }
  }
  if (window_state_flags_) {
    // A bad file costs the remembered geometry, never the start.
    auto folder = app_config_dir();
    auto state = folder ? load_window_state(*folder)
                        : Result<WindowStateMap>(std::unexpected(folder.error()));
    if (state) {
      window_state_ = std::move(*state);
    } else {
      write_stderr_line("[Jorv] Ignoring the saved window state: " + state.error().message);
    }
  }
  std::weak_ptr<GtkAppBackend> weak = self();
  watch_exit_signals([weak](int code) {
    if (auto app = weak.lock()) app->request_exit(code);
  });
  web_contexts_ = std::make_unique<WebContexts>(context_.assets, [weak](WebKitWebContext* context) {
    connect(
        context, "download-started",
        +[](WebKitWebContext*, WebKitDownload* download, AppLink* link) {
          if (auto app = link->app.lock()) watch_download(app, download);
        },
        AppLink{weak});
  });
}

// ---- windows ----------------------------------------------------------------------------------

std::optional<Window> GtkAppBackend::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(std::string(label));
  if (found == windows_.end()) return std::nullopt;
  return Window(found->second);
}

std::vector<Window> GtkAppBackend::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<Window> all;
  for (const auto& [label, window] : windows_) all.emplace_back(window);
  return all;
}

std::shared_ptr<GtkWindowBackend> GtkAppBackend::find_window(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

std::shared_ptr<GtkWindowBackend> GtkAppBackend::window_of(const std::shared_ptr<void>& token) {
  // The token is Window::backend() as the program got it; only a pointer we handed out counts.
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (static_cast<void*>(static_cast<detail::WindowBackend*>(window.get())) == token.get()) {
      return window;
    }
  }
  return nullptr;
}

std::shared_ptr<NewWindowRequestState> GtkAppBackend::request_of(
    const std::shared_ptr<void>& token) const {
  for (const auto& request : requests_) {
    if (request.get() == token.get()) return request;
  }
  return nullptr;
}

Result<Window> GtkAppBackend::build_window(WindowSettings settings) {
  return main_thread::call([&]() -> Result<Window> {
    auto window = build_here(std::move(settings), nullptr, false);
    if (!window) return std::unexpected(window.error());
    return Window(*window);
  });
}

Result<std::shared_ptr<GtkWindowBackend>> GtkAppBackend::build_here(WindowSettings settings,
                                                                    WebKitWebView* related,
                                                                    bool show_when_ready) {
  if (settings.label.empty()) return fail(ErrorKind::invalid_input, "a window needs a label");
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(settings.label)) {
      return fail(ErrorKind::already_exists,
                  "a window labelled \"" + settings.label + "\" already exists");
    }
  }
  if (exiting_) return fail(ErrorKind::other, "the application is exiting");

  // A build for a page's request that is still being answered: the view joins the page's.
  std::shared_ptr<NewWindowRequestState> request;
  if (!related && settings.features && settings.features->opener) {
    request = request_of(settings.features->opener);
    auto opener = request ? request->opener.lock() : nullptr;
    if (opener && !opener->closed()) related = opener->web_view();
  }
  WebKitWebContext* context = nullptr;
  if (!related) {
    auto found = web_contexts_->for_folder(settings.data_directory);
    if (!found) return std::unexpected(found.error());
    context = *found;
  }
  bool visible = settings.visible, focused = settings.focused;
  auto window =
      GtkWindowBackend::create(self(), std::move(settings), context, related, show_when_ready);
  if (!window) return window;
  if (request) request->built.push_back(*window);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace((*window)->label(), *window);
  }
  bool show_and_focus = false;
  restore_window_state(**window, show_and_focus);
  if (visible || show_and_focus) gtk_widget_show_all(GTK_WIDGET((*window)->gtk_window()));
  if ((visible && focused) || show_and_focus) (*window)->present();
  return window;
}

WebKitWebView* GtkAppBackend::answer_new_window(const std::shared_ptr<GtkWindowBackend>& opener,
                                                const Url& url) {
  auto request = std::make_shared<NewWindowRequestState>();
  request->opener = opener;
  NewWindowResponse response = NewWindowAllow{};
  if (const auto& handler = opener->settings().new_window_handler) {
    // Size and position of the request are known only at ready-to-show; the runtime applies them
    // to whichever window takes the page.
    requests_.push_back(request);
    response = handler(Window(opener), NewWindowRequest{url, WindowFeatures{{}, {}, request}});
    std::erase(requests_, request);
  }

  WebKitWebView* answer = nullptr;
  std::visit(Overloaded{
                 [&](const NewWindowAllow&) {
                   WindowSettings settings = opener->settings();
                   // Not of the program's label forms, so no command grant reaches it.
                   settings.label = "popup-" + std::to_string(++popup_count_);
                   settings.url = ExternalUrl{url};
                   settings.visible = false;  // shown at ready-to-show
                   settings.maximized = settings.fullscreen = false;
                   settings.features.reset();
                   auto popup = build_here(std::move(settings), opener->web_view(), true);
                   if (popup) {
                     answer = (*popup)->web_view();
                   } else {
                     write_stderr_line("[Jorv] Could not open the page's window: " +
                                       popup.error().message);
                   }
                 },
                 [](const NewWindowDeny&) {},
                 [&](const NewWindowCreated& created) {
                   auto window = window_of(created.window);
                   bool related = false;
                   for (const auto& built : request->built) related |= built.lock() == window;
                   if (window && related) {
                     answer = window->web_view();
                   } else {
                     // WebKit takes only a view made for this request; the window shows its own
                     // address and the page gets no handle to it.
                     write_stderr_line(
                         "[Jorv] The window answering a page's request was not built with the "
                         "request's features; the page gets no handle to it");
                   }
                 },
             },
             response);

  // Windows built for the request that WebKit is not given load their own address.
  for (const auto& built : request->built) {
    auto window = built.lock();
    if (window && window->web_view() != answer) window->load_start_address();
  }
  return answer;
}

Result<std::optional<double>> GtkAppBackend::primary_monitor_scale() {
  return main_thread::call([]() -> Result<std::optional<double>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::optional<double>();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return std::optional<double>();
    return std::optional<double>(gdk_monitor_get_scale_factor(monitor));
  });
}

std::optional<Image> GtkAppBackend::default_window_icon() { return context_.default_window_icon; }

// ---- window state -----------------------------------------------------------------------------

void GtkAppBackend::restore_window_state(GtkWindowBackend& window, bool& show_and_focus) {
  if (!window_state_flags_) return;
  auto found = window_state_.find(window.label());
  if (found == window_state_.end()) return;
  auto monitors = monitor_areas();
  WindowRestore plan = plan_window_restore(found->second, *window_state_flags_, monitors);
  window.restore(plan);
  show_and_focus = plan.show_and_focus;
}

void GtkAppBackend::record_window_state(GtkWindowBackend& window, std::uint32_t flags) {
  WindowStateRecord current = window.measure();
  std::optional<WindowStateRecord> stored;
  if (auto found = window_state_.find(window.label()); found != window_state_.end()) {
    stored = found->second;
  }
  window_state_.insert_or_assign(window.label(), merge_window_state(stored, current, flags));
}

Result<void> GtkAppBackend::save_all_window_state(std::uint32_t flags) {
  for (const Window& window : windows()) {
    auto& backend = static_cast<GtkWindowBackend&>(*window.backend());
    if (!backend.closed()) record_window_state(backend, flags);
  }
  auto folder = app_config_dir();
  if (!folder) return std::unexpected(folder.error());
  return store_window_state(*folder, window_state_);
}

Result<void> GtkAppBackend::save_window_state(std::uint32_t flags) {
  return main_thread::call([&]() -> Result<void> {
    if (!window_state_flags_) {
      return fail(ErrorKind::other, "the window-state plugin is not registered");
    }
    return save_all_window_state(flags);
  });
}

ZoomMemory* GtkAppBackend::zoom_memory() {
  if (!zoom_memory_) {
    auto folder = app_config_dir();
    if (!folder) return nullptr;
    zoom_memory_.emplace(*folder / ".zoom-levels.json");
  }
  return &*zoom_memory_;
}

void GtkAppBackend::window_closing(GtkWindowBackend& window) {
  if (window_state_flags_) record_window_state(window, *window_state_flags_);
}

bool GtkAppBackend::may_close_every_window() {
  std::lock_guard lock(windows_mutex_);
  return !windows_.empty() &&
         std::ranges::all_of(windows_, [](const auto& entry) { return entry.second->may_close(); });
}

std::vector<std::shared_ptr<GtkWindowBackend>> GtkAppBackend::open_windows() {
  std::vector<std::shared_ptr<GtkWindowBackend>> open;
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->closed()) open.push_back(window);
  }
  return open;
}

void GtkAppBackend::end_page_in_held_process(WebKitWebView* view,
                                             const std::function<void()>& end_page) {
  GtkWidget* related = webkit_web_view_new_with_related_view(view);
  Ref<WebKitWebView> holder = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(related)));
  end_page();
  WebKitWebView* held = holder.get();
  process_holders_.push_back(std::move(holder));
  when_page_caught_up(held, [weak = std::weak_ptr(self()), held] {
    auto app = weak.lock();
    if (!app) return;
    std::erase_if(app->process_holders_, [&](const auto& kept) { return kept.get() == held; });
  });
}

void GtkAppBackend::present_questions() {
  for (const auto& window : open_windows()) window->present_question();
}

void GtkAppBackend::window_destroyed(const std::shared_ptr<GtkWindowBackend>& window) {
  bool last;
  {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(window->label());
    if (found != windows_.end() && found->second == window) windows_.erase(found);
    last = windows_.empty();
  }
  WindowEvent event(WindowEventKind::destroyed);
  if (definition_.on_window_event) definition_.on_window_event(Window(window), event);
  if (last) request_exit(0);
}

// ---- paths ------------------------------------------------------------------------------------

Result<std::filesystem::path> GtkAppBackend::home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    return fail(ErrorKind::not_found, "the home folder is unknown: HOME is not set");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> GtkAppBackend::config_dir() {
  // XDG: a relative XDG_CONFIG_HOME is to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::filesystem::path(config);
  auto home = home_dir();
  if (!home) {
    return fail(ErrorKind::not_found, "the user config folder is unknown: " + home.error().message);
  }
  return *home / ".config";
}

Result<std::filesystem::path> GtkAppBackend::app_config_dir() {
  if (context_.config.identifier.empty()) {
    return fail(ErrorKind::not_found, "the application has no identifier");
  }
  auto config = config_dir();
  if (!config) return config;
  return *config / context_.config.identifier;
}

Result<std::filesystem::path> GtkAppBackend::download_dir() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir();
  if (!home) {
    return fail(ErrorKind::not_found, "the download folder is unknown: " + home.error().message);
  }
  return *home / "Downloads";
}

Result<std::filesystem::path> GtkAppBackend::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(ErrorKind::not_found, "the program file is unknown: " + error.message());
  }
  return path;
}

// ---- async runtime, plugins, tray -------------------------------------------------------------

void GtkAppBackend::spawn(std::function<void()> task) { async_.spawn(std::move(task)); }
void GtkAppBackend::spawn_blocking(std::function<void()> work) {
  async_.spawn_blocking(std::move(work));
}
void GtkAppBackend::sleep(std::chrono::milliseconds duration) { async_.sleep(duration); }

bool GtkAppBackend::remove_tray_by_id(std::string_view id) {
  std::lock_guard lock(trays_mutex_);
  auto found = trays_.find(id);
  if (found == trays_.end()) return false;
  trays_.erase(found);
  return true;
}

// ---- the event loop ---------------------------------------------------------------------------

void GtkAppBackend::emit(RunEventKind kind) {
  if (run_hook_) run_hook_(AppHandle(self()), RunEvent{kind, exit_code_});
}

void GtkAppBackend::exit(int code) {
  std::weak_ptr<GtkAppBackend> weak = self();
  main_thread::post([weak, code] {
    if (auto app = weak.lock()) app->request_exit(code);
  });
}

void GtkAppBackend::request_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  note_exit_started();
  // A start from now on waits for this program to finish instead of handing over to it.
  if (single_instance_) single_instance_->leave();
  exit_code_ = code;
  emit(RunEventKind::exit_requested);
  if (looping_) gtk_main_quit();
  close_print_dialogs();
}

void GtkAppBackend::begin_loop() {
  if (definition_.setup) {
    auto ready = definition_.setup(AppHandle(self()));
    if (!ready) abort_with("Failed to setup app: " + ready.error().message);
  }
  serve_single_instance();
  if (!exiting_) emit(RunEventKind::ready);
}

int GtkAppBackend::run(RunEventHook on_run_event) {
  if (!main_thread::is_current()) {
    abort_with("[Jorv] The event loop must run on the thread that built the application");
  }
  if (ran_) {
    write_stderr_line("[Jorv] The application has run already");
    return 1;
  }
  ran_ = true;
  run_hook_ = std::move(on_run_event);

  // The setup hook runs inside the loop, so work it hands to other threads can already be served.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        if (auto app = static_cast<AppLink*>(data)->app.lock()) app->begin_loop();
        return G_SOURCE_REMOVE;
      },
      new AppLink{self()}, [](gpointer data) { delete static_cast<AppLink*>(data); });
  if (!exiting_) {
    looping_ = true;
    gtk_main();
    looping_ = false;
  }

  // From here on, work from other threads is refused rather than waited for.
  main_thread::close();
  if (window_state_flags_) {
    if (auto saved = save_all_window_state(*window_state_flags_); !saved) {
      write_stderr_line("[Jorv] Could not save the window state: " + saved.error().message);
    }
  }
  emit(RunEventKind::exit);
  end_pages();
  // Everything a next start reads is written: it may go ahead, whatever is left to tear down.
  single_instance_.reset();
  async_.stop();
  end_desktop_services();
  return exit_code_;
}

void GtkAppBackend::end_pages() {
  using Clock = std::chrono::steady_clock;
  // Lets WebKit talk to its processes for a moment.
  auto serve = [](std::chrono::milliseconds slice) {
    auto end = Clock::now() + slice;
    while (Clock::now() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
  };
  // Lets WebKit talk to its processes until `done`, or for `limit` at most.
  auto serve_until = [&](auto done, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) serve(std::chrono::milliseconds(10));
  };
  // Until WebKit's processes named `prefix` have ended, or for `limit` at most. One that lives on
  // with nothing left to do (a page's process that also runs the site's service worker, and the
  // network process serving it, end only with the program) is not waited for once it has been
  // idle for a while: no work of the pages is left in it.
  auto serve_until_ended = [&](const char* prefix, std::chrono::milliseconds limit) {
    constexpr auto kIdle = std::chrono::milliseconds(300);
    auto deadline = Clock::now() + limit;
    auto active_at = Clock::now();
    std::optional<unsigned long long> ticks;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      ChildProcesses children = child_processes(prefix);
      if (children.running == 0) return;
      if (children.working || children.cpu_ticks != ticks) {
        active_at = now;
        ticks = children.cpu_ticks;
      } else if (now - active_at >= kIdle) {
        return;
      }
      serve(std::chrono::milliseconds(10));
    }
  };
  // Each page runs its beforeunload, pagehide and unload handlers as at a close by the user; a
  // page that does not answer in time is closed without its beforeunload.
  for (const auto& window : open_windows()) window->ask_page_to_close();
  serve_until([&] { return open_windows().empty() && process_holders_.empty(); },
              std::chrono::seconds(3));
  for (const auto& window : open_windows()) window->close_now();
  process_holders_.clear();

  // What the pages wrote last travels from their processes to the network process, which
  // writes storage and cookies out when the program lets go of it; killed with the program, it
  // would lose them.
  serve_until_ended("WebKitWebProces", std::chrono::seconds(3));
  web_contexts_.reset();
  serve_until_ended("WebKit", std::chrono::seconds(3));
}

}  // namespace platform::gtk
