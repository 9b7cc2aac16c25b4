#pragma once
// A web-view window of the GTK runtime: one GtkWindow holding one WebKitWebView.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gobject.hpp"
#include "main_thread.hpp"
#include "platform/app.hpp"
#include "platform/window_state.hpp"
#include "platform/zoom_memory.hpp"

namespace platform::gtk {

class GtkAppBackend;
class PageRequests;
class TypedKeys;
class GtkWindowBackend;

// The context of every window signal: the window, if it is still there.
struct WindowLink {
  std::weak_ptr<GtkWindowBackend> window;
};

class GtkWindowBackend final : public detail::WindowBackend,
                               public std::enable_shared_from_this<GtkWindowBackend> {
  struct Private {};

 public:
  // Builds the window on the event-loop thread, not yet shown. With `related` (the web view of a
  // page that asked for a window) the new view shares that page's process and session, and waits
  // for WebKit to load the page into it rather than loading its own address.
  static Result<std::shared_ptr<GtkWindowBackend>> create(std::shared_ptr<GtkAppBackend> app,
                                                          WindowSettings settings,
                                                          WebKitWebContext* context,
                                                          WebKitWebView* related,
                                                          bool show_when_ready);
  GtkWindowBackend(Private, std::shared_ptr<GtkAppBackend> app, WindowSettings settings,
                   std::string start_address);

  const std::string& label() const override { return settings_.label; }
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
  Result<std::vector<Cookie>> cookies(const Url& url) override;  // cookies.cpp
  Result<void> with_native_webview(std::function<void(void*)> work) override;

  // ---- event-loop thread only ----
  WebKitWebView* web_view() const { return view_.get(); }
  GtkWindow* gtk_window() const { return window_.get(); }
  const WindowSettings& settings() const { return settings_; }
  const std::shared_ptr<GtkAppBackend>& gtk_app() const { return app_; }
  // Which of the page's requests for windows and downloads may go on.
  PageRequests& requests() const { return *requests_; }
  bool closed() const { return closing_ == Closing::closed; }
  // The window is on its way out unless its page, or the user answering its question, keeps it.
  bool may_close() const { return closing_ != Closing::open && closing_ != Closing::closed; }
  // Raises the window and its leave question, when that is up.
  void present_question();
  // The window's state as the window system last reported it.
  GdkWindowState window_state() const { return state_; }

  // Shows and raises the window.
  void present();
  // For a related view that WebKit was not given after all: load the window's own address.
  void load_start_address();
  // What the window looks like now, for the window-state file; no position for a window that
  // was never placed on the screen.
  WindowStateRecord measure() const;
  void restore(const WindowRestore& plan);

  // Signal bodies (window_backend.cpp wires them).
  void on_load_changed(WebKitLoadEvent event);
  void on_page_title();
  // A main-frame load failed: true when the window shows its own page for it.
  bool on_load_failed(const std::string& address, const GError* error);
  GtkWidget* on_create(WebKitNavigationAction* action);
  void on_ready_to_show();
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  bool on_delete();
  void on_page_close();
  bool on_script_dialog(WebKitScriptDialog* dialog);
  // The user's answer to the window's own "leave this page?" question.
  void on_leave_answer(bool leave);
  void on_destroy();
  // The page has seen the keys typed before the close (or the wait for them ran out).
  void on_keys_seen();
  // The page has handled the close: it asked, or it lets the window go.
  void on_page_answered();
  // The page gave no answer to the close for `seconds`.
  void on_page_silent(unsigned seconds);
  // Whether the document that load number `load` ended with was new, or one brought back.
  void on_document_checked(unsigned load, bool fresh);

  // Runs the page's beforeunload handler once the page has seen the keys typed before; the window
  // closes when the page lets it ("close").
  void ask_page_to_close();
  // Closes without asking the page (its pagehide and unload handlers still run).
  void close_now();
  void on_window_state(GdkWindowState state);
  void on_configure();
  void on_focus(bool focused);

 private:
  void build(WebKitWebContext* context, WebKitWebView* related);
  void load_start_address_now();
  // Gives the view the zoom that the site of `address` asked for last; true when there was one.
  bool recall_zoom(const std::string& address);
  // Every zoom the view shows goes through here, with the address of the page it is for.
  void show_zoom(double factor, const std::string& address);
  // The zoom of the site of `address`, when the view shows another site's.
  void show_site_zoom(const std::string& address);
  // The per-site zoom store, or none in incognito (nothing of the session may stay behind).
  ZoomMemory* site_zooms() const;
  void check_document_fresh();
  void connect_signals();
  Result<void> gone() const;
  // Runs `work` on the event loop while the window is open; the "closed" error otherwise.
  template <class Work>
  Result<void> while_open(Work&& work) {
    return main_thread::call([&]() -> Result<void> {
      if (closed()) return gone();
      work();
      return {};
    });
  }
  void emit(WindowEventKind kind);
  // Asks, without holding the page still, whether to leave a page that wants to be asked.
  void ask_user_to_leave(const char* message);
  void end_leave_question();
  void end_answer_wait();
  void release_page();

  std::shared_ptr<GtkAppBackend> app_;
  WindowSettings settings_;
  std::string start_address_;
  std::string loading_address_;  // the page address the load events report
  Ref<WebKitWebView> view_;
  Ref<GtkWindow> window_;
  // Where a close has got to. Only asking_page and leaving wait for the page's "close"; staying on
  // the page goes back to open.
  enum class Closing {
    open,           // no close under way
    awaiting_keys,  // closing, once the page has seen the keys typed before the request
    asking_page,    // the page's beforeunload decides
    asking_user,    // the page wants the user asked: the window's own question is up
    leaving,        // the user chose to leave: the page is not asked again
    released,       // the page let the window go; it is being destroyed
    closed,         // destroyed: every operation answers "closed"
  };
  Closing closing_ = Closing::open;
  GtkWidget* leave_question_ = nullptr;  // while asking_user
  guint answer_timer_ = 0;               // while asking_page: closes a page that never answers
  std::shared_ptr<TypedKeys> typed_keys_;
  std::shared_ptr<PageRequests> requests_;
  bool awaiting_webkit_ = false;  // a related view: WebKit loads the page that asked for it
  bool show_when_ready_ = false;  // a window the runtime opened for a page on its own
  bool reloaded_after_crash_ = false;
  bool title_follows_page_ = false;
  bool zoom_recalled_ = false;  // this load started at a remembered zoom
  bool zoom_asked_ = false;     // the page asked for a zoom since its load started
  unsigned zoom_load_ = 0;      // counts the loads started, for answers that come late
  // An address of the site whose zoom the view shows.
  std::string zoom_site_;
  bool error_page_loading_ = false;  // the failed-load page is on its way in
  bool error_page_shown_ = false;    // the page in view is the failed-load page
  GdkWindowState state_ = GdkWindowState(0);
  std::optional<std::pair<int, int>> normal_size_;
  std::optional<std::pair<int, int>> normal_position_;
  std::optional<std::pair<int, int>> last_size_;  // as the last configure event left them
  std::optional<std::pair<int, int>> last_position_;
};

// Process-wide in GTK 3: the dark preference is a property of the one GtkSettings, so a theme set
// on one window applies to all of them (and to their pages' prefers-color-scheme). None goes back
// to what the desktop had.
void set_process_theme(std::optional<Theme> theme);

}  // namespace platform::gtk
