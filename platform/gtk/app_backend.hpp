#pragma once
// The running application of the GTK runtime: the event loop, the windows by label, the async
// runtime, paths, plugins and the web contexts the windows share.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "async_runtime.hpp"
#include "global_shortcut.hpp"
#include "gobject.hpp"
#include "platform/app.hpp"
#include "platform/window_state.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "web_context.hpp"
#include "window_backend.hpp"
#include "platform/zoom_memory.hpp"

namespace platform::gtk {

// A page's request for a window while the program answers it; the program gets it as the opener
// token of the request's WindowFeatures and hands it back to build_window.
struct NewWindowRequestState {
  std::weak_ptr<GtkWindowBackend> opener;
  std::vector<std::weak_ptr<GtkWindowBackend>> built;  // windows built with this token
};

class GtkAppBackend final : public detail::AppBackend {
 public:
  GtkAppBackend(AppDefinition definition, AppContext context);
  ~GtkAppBackend() override;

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
  Result<std::optional<NativeIcon>> extract_large_icon(const std::filesystem::path& program) override;
  void send_large_icon(std::uintptr_t native_handle, const NativeIcon& icon) override;
  Result<LoadedImage> load_image(const std::filesystem::path& path) override;
  Result<void> build_tray(TrayIconSettings settings) override;
  Result<void> add_global_shortcut_plugin(GlobalShortcutPlugin plugin) override;
  Result<void> register_global_shortcut(const Shortcut& shortcut) override;

  // The single-instance socket this program listens on; served once set-up has run.
  void adopt_single_instance(std::unique_ptr<SingleInstance> single_instance);

  // ---- event-loop thread only ----
  // Reads the window-state file and prepares the default icon; after GTK is initialised.
  void start();
  const AppDefinition& definition() const { return definition_; }
  const AppContext& context() const { return context_; }
  GdkPixbuf* default_icon() const { return default_icon_.get(); }
  std::shared_ptr<GtkWindowBackend> find_window(WebKitWebView* view);

  // A page asked for a window: asks the window's new-window handler and answers WebKit with the
  // view to load the page into, or none.
  WebKitWebView* answer_new_window(const std::shared_ptr<GtkWindowBackend>& opener, const Url& url);

  // A close request went ahead: the window's state is recorded while it can still be measured.
  void window_closing(GtkWindowBackend& window);
  void window_destroyed(const std::shared_ptr<GtkWindowBackend>& window);
  // Every window is on its way out, unless a page or the user answering its question keeps it:
  // the program may end once they have gone.
  bool may_close_every_window();
  // Raises each window whose leave question is up, with its question.
  void present_questions();
  // Runs `end_page`, which ends `view`'s page, while another page holds that page's process, and
  // lets the process go once the page has handled its end: a process left with no page is shut
  // down at once, at times before the ending page's pagehide and unload handlers have run.
  void end_page_in_held_process(WebKitWebView* view, const std::function<void()>& end_page);
  void request_exit(int code);
  bool exiting() const { return exiting_; }
  // The zoom each site last asked for; none without an app config folder. Event-loop thread only.
  ZoomMemory* zoom_memory();

 private:
  std::vector<std::shared_ptr<GtkWindowBackend>> open_windows();
  std::shared_ptr<GtkAppBackend> self();
  Result<std::shared_ptr<GtkWindowBackend>> build_here(WindowSettings settings,
                                                       WebKitWebView* related,
                                                       bool show_when_ready);
  std::shared_ptr<NewWindowRequestState> request_of(const std::shared_ptr<void>& token) const;
  std::shared_ptr<GtkWindowBackend> window_of(const std::shared_ptr<void>& token);
  void record_window_state(GtkWindowBackend& window, std::uint32_t flags);
  Result<void> save_all_window_state(std::uint32_t flags);
  void restore_window_state(GtkWindowBackend& window, bool& show_and_focus);
  void emit(RunEventKind kind);
  void begin_loop();
  void serve_single_instance();
  // At the end of the loop: the tray leaves the panel and the key grabs go.
  void end_desktop_services();
  void end_pages();

  AppDefinition definition_;
  AppContext context_;
  std::optional<std::uint32_t> window_state_flags_;  // the window-state plugin, when registered
  AsyncRuntime async_;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowBackend>> windows_;
  std::mutex trays_mutex_;
  std::set<std::string, std::less<>> trays_;

  // Event-loop thread only.
  WindowStateMap window_state_;
  std::optional<ZoomMemory> zoom_memory_;
  std::unique_ptr<WebContexts> web_contexts_;
  // Pages that hold the processes of pages ending (end_page_in_held_process).
  std::vector<Ref<WebKitWebView>> process_holders_;
  Ref<GdkPixbuf> default_icon_;
  std::vector<std::shared_ptr<NewWindowRequestState>> requests_;
  std::vector<std::unique_ptr<Tray>> built_trays_;
  std::unique_ptr<GlobalShortcuts> global_shortcuts_;
  std::unique_ptr<SingleInstance> single_instance_;
  unsigned popup_count_ = 0;
  RunEventHook run_hook_;
  bool ran_ = false;
  bool looping_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform::gtk
