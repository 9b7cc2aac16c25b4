// Web-view windows: building one from its settings, its operations, and its signals.

#include "window_backend.hpp"

#include <gdk/gdkx.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include "app_backend.hpp"
#include "error_page.hpp"
#include "icon.hpp"
#include "main_thread.hpp"
#include "page_bridge.hpp"
#include "page_group.hpp"
#include "page_requests.hpp"
#include "platform/process.hpp"
#include "typed_keys.hpp"
#include "web_context.hpp"

namespace platform::gtk {
namespace {

// ---- settings checks --------------------------------------------------------------------------

// Logical units are GTK's own; a size of 0 leaves that side to the toolkit.
Result<void> check_size(const std::optional<LogicalSize>& size, const char* what) {
  if (!size) return {};
  auto usable = [](double side) { return std::isfinite(side) && side >= 0 && side <= 1e6; };
  if (!usable(size->width) || !usable(size->height)) {
    return fail(ErrorKind::invalid_input, std::string(what) + " " + std::to_string(size->width) +
                                              " x " + std::to_string(size->height) +
                                              " is not a window size");
  }
  return {};
}

Result<void> check_position(const std::optional<LogicalPosition>& position) {
  auto usable = [](double at) { return std::isfinite(at) && std::abs(at) <= 1e6; };
  if (position && (!usable(position->x) || !usable(position->y))) {
    return fail(ErrorKind::invalid_input, "position " + std::to_string(position->x) + ", " +
                                              std::to_string(position->y) +
                                              " is not a window position");
  }
  return {};
}

int to_units(double value) { return static_cast<int>(std::lround(value)); }

// ---- signal trampolines: the context is a WindowLink, the window may be gone ------------------

template <class Answer, class Body>
Answer with_window(WindowLink* link, Answer otherwise, Body body) {
  auto window = link->window.lock();
  if (!window || window->closed()) return otherwise;
  return body(*window);
}

template <class Body>
void with_window(WindowLink* link, Body body) {
  if (auto window = link->window.lock(); window && !window->closed()) body(*window);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, WindowLink* link) {
  with_window(link, [&](GtkWindowBackend& w) { w.on_load_changed(event); });
}

void title_changed(WebKitWebView*, GParamSpec*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_page_title(); });
}

gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                     WindowLink* link) {
  return with_window<gboolean>(link, FALSE, [&](GtkWindowBackend& w) {
    return w.on_load_failed(failing_uri ? failing_uri : "", error) ? TRUE : FALSE;
  });
}

GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction* action, WindowLink* link) {
  return with_window<GtkWidget*>(link, nullptr,
                                 [&](GtkWindowBackend& w) { return w.on_create(action); });
}

void ready_to_show(WebKitWebView*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_ready_to_show(); });
}

void page_closed(WebKitWebView*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_page_close(); });
}

gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WindowLink* link) {
  return with_window<gboolean>(
      link, FALSE, [&](GtkWindowBackend& w) { return w.on_script_dialog(dialog) ? TRUE : FALSE; });
}

void leave_answered(GtkDialog*, gint response, WindowLink* link) {
  with_window(link,
              [&](GtkWindowBackend& w) { w.on_leave_answer(response == GTK_RESPONSE_ACCEPT); });
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, WindowLink* link) {
  return with_window<gboolean>(link, FALSE, [&](GtkWindowBackend& w) {
    return w.on_decide_policy(decision, type) ? TRUE : FALSE;
  });
}

void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                        WindowLink* link) {
  with_window(link, [&](GtkWindowBackend& w) { w.on_web_process_terminated(reason); });
}

gboolean delete_event(GtkWidget*, GdkEvent*, WindowLink* link) {
  return with_window<gboolean>(link, FALSE,
                               [](GtkWindowBackend& w) { return w.on_delete() ? TRUE : FALSE; });
}

void destroyed(GtkWidget*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_destroy(); });
}

gboolean window_state_event(GtkWidget*, GdkEventWindowState* event, WindowLink* link) {
  with_window(link, [&](GtkWindowBackend& w) { w.on_window_state(event->new_window_state); });
  return FALSE;
}

gboolean configure_event(GtkWidget*, GdkEventConfigure*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_configure(); });
  return FALSE;
}

gboolean focus_in(GtkWidget*, GdkEventFocus*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_focus(true); });
  return FALSE;
}

gboolean focus_out(GtkWidget*, GdkEventFocus*, WindowLink* link) {
  with_window(link, [](GtkWindowBackend& w) { w.on_focus(false); });
  return FALSE;
}

bool same_site(const std::string& one, const std::string& other) {
  auto site = ZoomMemory::site_of(one);
  return site && site == ZoomMemory::site_of(other);
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------

Result<std::shared_ptr<GtkWindowBackend>> GtkWindowBackend::create(
    std::shared_ptr<GtkAppBackend> app, WindowSettings settings, WebKitWebContext* context,
    WebKitWebView* related, bool show_when_ready) {
  if (auto checked = check_size(settings.inner_size, "inner size"); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_size(settings.min_inner_size, "minimum inner size"); !checked) {
    return std::unexpected(checked.error());
  }
  if (settings.features) {
    if (auto checked = check_size(settings.features->size, "requested size"); !checked) {
      return std::unexpected(checked.error());
    }
    if (auto checked = check_position(settings.features->position); !checked) {
      return std::unexpected(checked.error());
    }
  }
  const auto* external = std::get_if<ExternalUrl>(&settings.url);
  const auto* app_path = std::get_if<AppPath>(&settings.url);
  auto address = start_address(external ? &external->url : nullptr, app_path ? app_path->path : "");
  if (!address) return std::unexpected(address.error());

  auto window = std::make_shared<GtkWindowBackend>(Private{}, std::move(app), std::move(settings),
                                                   std::move(*address));
  window->awaiting_webkit_ = related != nullptr;
  window->show_when_ready_ = show_when_ready;
  window->build(context, related);
  return window;
}

GtkWindowBackend::GtkWindowBackend(Private, std::shared_ptr<GtkAppBackend> app,
                                   WindowSettings settings, std::string start_address)
    : app_(std::move(app)),
      settings_(std::move(settings)),
      start_address_(std::move(start_address)) {}

void GtkWindowBackend::build(WebKitWebContext* context, WebKitWebView* related) {
  const WindowSettings& s = settings_;
  BrowserSwitches switches = parse_browser_switches(s.browser_args.value_or(""));

  // The runtime's page-API scripts first, in the top frame only (they carry the invoke key),
  // then the window's own in their order.
  auto content = adopt(webkit_user_content_manager_new());
  for (const std::string& script : app_->context().page_api_scripts) {
    add_user_script(content.get(), with_invoke_key(script), true);
  }
  for (const StartScript& script : s.start_scripts) {
    add_user_script(content.get(),
                    script.main_frame_only ? with_download_frame(script.text) : script.text,
                    script.main_frame_only);
  }

  auto web_settings = adopt(webkit_settings_new());
  // An empty agent would be sent as an empty header; it means "WebKit's own" here.
  if (s.user_agent && !s.user_agent->empty()) {
    webkit_settings_set_user_agent(web_settings.get(), s.user_agent->c_str());
  }
  // window.open without a click reaches the new-window handler, which decides; WebKit would
  // otherwise drop it silently.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), TRUE);
  apply_feature_switches(web_settings.get(), switches);

  GtkWidget* view;
  if (related) {
    // The page's own session and process come with the related view.
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                   "user-content-manager", content.get(), "settings",
                                   web_settings.get(), nullptr));
  } else {
    view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
        "settings", web_settings.get(), "is-ephemeral", s.incognito ? TRUE : FALSE, nullptr));
  }
  view_ = retain(WEBKIT_WEB_VIEW(view));
  PageGroup::join(view_.get(), related, weak_from_this());
  attach_page_bridge(content.get(), view_.get());
  apply_network_settings(webkit_web_view_get_website_data_manager(view_.get()), switches, s.proxy);
  if (!s.drag_drop_handler) gtk_drag_dest_unset(view);

  window_ = retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_resizable(window, s.resizable ? TRUE : FALSE);
  std::optional<LogicalSize> size = s.inner_size;
  if (s.features && s.features->size) size = s.features->size;
  if (size && size->width > 0 && size->height > 0) {
    gtk_window_set_default_size(window, to_units(size->width), to_units(size->height));
  }
  if (s.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = to_units(s.min_inner_size->width);
    hints.min_height = to_units(s.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (s.features && s.features->position) {
    gtk_window_move(window, to_units(s.features->position->x), to_units(s.features->position->y));
    normal_position_ =
        std::pair{to_units(s.features->position->x), to_units(s.features->position->y)};
  }
  gtk_window_set_keep_above(window, s.always_on_top ? TRUE : FALSE);
  gtk_window_set_decorated(window, s.decorations ? TRUE : FALSE);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  if (GdkPixbuf* icon = app_->default_icon()) gtk_window_set_icon(window, icon);
  if (s.theme) set_process_theme(s.theme);

  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  connect_signals();
  // Realized from the start, so the native handle exists while the window is still hidden.
  gtk_widget_realize(GTK_WIDGET(window));

  if (!awaiting_webkit_) load_start_address_now();
}

void GtkWindowBackend::load_start_address_now() {
  recall_zoom(start_address_);
  webkit_web_view_load_uri(view_.get(), start_address_.c_str());
}

bool GtkWindowBackend::recall_zoom(const std::string& address) {
  ZoomMemory* memory = site_zooms();
  auto factor = memory ? memory->recall(address) : std::nullopt;
  if (!factor) return false;
  show_zoom(*factor, address);
  return true;
}

void GtkWindowBackend::show_zoom(double factor, const std::string& address) {
  webkit_web_view_set_zoom_level(view_.get(), factor);
  zoom_site_ = address;
}

// Zoom is the site's, as in a browser: a page of another site than the one whose zoom the view
// shows opens at its own stored zoom, or at 100 % when its site has none.
void GtkWindowBackend::show_site_zoom(const std::string& address) {
  if (same_site(zoom_site_, address)) return;
  zoom_recalled_ = recall_zoom(address);
  if (!zoom_recalled_) show_zoom(1.0, address);
}

ZoomMemory* GtkWindowBackend::site_zooms() const {
  return settings_.incognito ? nullptr : app_->zoom_memory();
}

namespace {

// A page that Back or Forward brings back from WebKit's page cache runs no script of its own
// again, so it does not ask for its zoom: only a document seen for the first time may be taken for
// one that no longer asks. The window keeps the document it saw last in a script world of the
// program's, out of the page's reach; a page brought back is that document again.
constexpr std::string_view fresh_document_script =
    "(() => { const fresh = globalThis.jorvLastDocument !== document; "
    "globalThis.jorvLastDocument = document; return fresh; })()";
constexpr const char* zoom_world = "jorv-zoom";

}  // namespace

void GtkWindowBackend::check_document_fresh() {
  ask_page(view_.get(), fresh_document_script, zoom_world,
           [window = weak_from_this(), load = zoom_load_](std::optional<bool> fresh) {
             auto self = window.lock();
             if (self && !self->closed() && fresh) self->on_document_checked(load, *fresh);
           });
}

void GtkWindowBackend::on_document_checked(unsigned load, bool fresh) {
  if (load != zoom_load_ || !fresh || !zoom_recalled_ || zoom_asked_ || error_page_shown_) return;
  // A page that may not ask for a zoom says nothing about the zoom its site wants.
  if (!AppHandle(app_).check_command("set_zoom", settings_.label, loading_address_)) return;
  zoom_recalled_ = false;
  show_zoom(1.0, loading_address_);
  if (ZoomMemory* memory = site_zooms()) memory->forget(loading_address_);
}

void GtkWindowBackend::connect_signals() {
  WindowLink link{weak_from_this()};
  gpointer view = view_.get();
  connect(view, "load-changed", load_changed, link);
  connect(view, "load-failed", load_failed, link);
  connect(view, "notify::title", title_changed, link);
  connect(view, "create", create_view, link);
  connect(view, "ready-to-show", ready_to_show, link);
  connect(view, "close", page_closed, link);
  connect(view, "script-dialog", script_dialog, link);
  connect(view, "decide-policy", decide_policy, link);
  connect(view, "web-process-terminated", process_terminated, link);
  attach_clipboard_access(view_.get(), weak_from_this());
  attach_browser_keys(webkit_web_view_get_user_content_manager(view_.get()), view_.get(),
                      weak_from_this());
  typed_keys_ =
      TypedKeys::attach(webkit_web_view_get_user_content_manager(view_.get()), view_.get());
  requests_ = PageRequests::attach(view_.get());
  gpointer window = window_.get();
  connect(window, "delete-event", delete_event, link);
  connect(window, "destroy", destroyed, link);
  connect(window, "window-state-event", window_state_event, link);
  connect(window, "configure-event", configure_event, link);
  connect(window, "focus-in-event", focus_in, link);
  connect(window, "focus-out-event", focus_out, link);
}

void GtkWindowBackend::load_start_address() {
  if (!awaiting_webkit_ || closed()) return;
  awaiting_webkit_ = false;
  load_start_address_now();
}

void GtkWindowBackend::present() {
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
  gtk_window_present(window_.get());
}

// ---- window state -----------------------------------------------------------------------------

WindowStateRecord GtkWindowBackend::measure() const {
  // A maximized or fullscreen window keeps the size it had before, so that is what returns.
  WindowStateRecord record;
  std::pair<int, int> size{0, 0};
  if (normal_size_) {
    size = *normal_size_;
  } else {
    gtk_window_get_size(window_.get(), &size.first, &size.second);
  }
  record.width = static_cast<std::uint32_t>(std::max(size.first, 0));
  record.height = static_cast<std::uint32_t>(std::max(size.second, 0));
  if (normal_position_) {
    record.x = normal_position_->first;
    record.y = normal_position_->second;
  }
  record.maximized = (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  record.fullscreen = (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  record.visible = gtk_widget_get_visible(GTK_WIDGET(window_.get())) != FALSE;
  record.decorated = gtk_window_get_decorated(window_.get()) != FALSE;
  return record;
}

void GtkWindowBackend::restore(const WindowRestore& plan) {
  GtkWindow* window = window_.get();
  if (plan.size) {
    int width = static_cast<int>(std::min<std::uint32_t>(plan.size->first, 32767));
    int height = static_cast<int>(std::min<std::uint32_t>(plan.size->second, 32767));
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
    normal_size_ = std::pair{width, height};
  }
  if (plan.position) {
    gtk_window_move(window, plan.position->first, plan.position->second);
    normal_position_ = plan.position;
  }
  if (plan.maximize) gtk_window_maximize(window);
  if (plan.decorated) gtk_window_set_decorated(window, *plan.decorated ? TRUE : FALSE);
  if (plan.fullscreen) {
    if (*plan.fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      gtk_window_unfullscreen(window);
    }
  }
}

// ---- signals ----------------------------------------------------------------------------------

void GtkWindowBackend::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    error_page_shown_ = std::exchange(error_page_loading_, false);
    requests_->on_new_document();
    // A load the page started shows the page's address until it commits, so only now is the
    // site known for sure (a redirect may also have changed it).
    const char* committed = webkit_web_view_get_uri(view_.get());
    if (committed && *committed) show_site_zoom(committed);
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  // A first load that fails leaves the view without an address; the page is still the one
  // that started.
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (uri && *uri) loading_address_ = uri;
  // The page asks for its site's zoom only once WebKit has parsed it, and lays out before that:
  // the zoom the site asked for last goes to the view as the load starts. A page that does not ask
  // again (its stored zoom is gone) goes back to 100 % when it has loaded.
  if (event == WEBKIT_LOAD_STARTED) {
    ++zoom_load_;
    zoom_asked_ = false;
    zoom_recalled_ = recall_zoom(loading_address_);
  } else {
    check_document_fresh();
  }
  const auto& hook = app_->definition().on_page_load;
  if (!hook) return;
  PageLoadPayload payload{loading_address_, event == WEBKIT_LOAD_STARTED ? PageLoadEvent::started
                                                                         : PageLoadEvent::finished};
  hook(Window(shared_from_this()), payload);
}

void GtkWindowBackend::on_page_title() {
  if (!title_follows_page_) return;
  // A page without a title (yet) leaves the window's as it is.
  const char* title = webkit_web_view_get_title(view_.get());
  if (title && *title) gtk_window_set_title(window_.get(), title);
}

bool GtkWindowBackend::on_load_failed(const std::string& address, const GError* error) {
  if (!shows_error_page_for(error)) return false;
  error_page_loading_ = true;
  std::string page = error_page_html(address, error);
  webkit_web_view_load_alternate_html(view_.get(), page.c_str(), address.c_str(), address.c_str());
  return true;
}

GtkWidget* GtkWindowBackend::on_create(WebKitNavigationAction* action) {
  const char* uri = requested_address(action);
  if (auto why = requests_->refuse_window(action, uri ? uri : "")) {
    write_stderr_line("[Jorv] Refused a window for " +
                      shown_address(uri && *uri ? uri : "about:blank") + ": " + *why);
    return nullptr;
  }
  // window.open() without an address asks for a blank page, as the page's own standard has it.
  auto url = Url::parse(uri && *uri ? uri : "about:blank");
  if (!url) {
    write_stderr_line("[Jorv] A page asked for a window at an unusable address: " +
                      url.error().message);
    return nullptr;
  }
  WebKitWebView* answer = app_->answer_new_window(shared_from_this(), *url);
  return answer ? GTK_WIDGET(answer) : nullptr;
}

void GtkWindowBackend::on_ready_to_show() {
  // The page's requested geometry is known only now, after WebKit took the view.
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view_.get());
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_resize(window_.get(), geometry.width, geometry.height);
  }
  // 0, 0 is also what an unplaced request reports; such a window is left where GTK puts it.
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(window_.get(), geometry.x, geometry.y);
  if (show_when_ready_) present();
}

bool GtkWindowBackend::on_decide_policy(WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the top frame is taken to, the page's own doing or the user's, it may download.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      requests_->vouch(uri);
    }
    return false;
  }
  requests_->on_navigation(webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The top page's download fallback aims a link at this frame name when the web view is to
    // download a file of another origin (WebKit ignores `download` there and would take the page
    // to the file). Downloaded from here it goes through the download handler; no window opens,
    // the page stays. The name is secret to the top frame's scripts of the program: any other
    // target is a pop-up like any other, for the new-window handler to decide.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* frame = webkit_navigation_action_get_frame_name(action);
    if (!frame || frame != download_frame_name()) return false;
    if (const char* uri = requested_address(action)) requests_->vouch(uri);
    webkit_policy_decision_download(decision);
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !settings_.navigation_handler) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = requested_address(action);
  auto url = Url::parse(uri ? uri : "");
  if (!url || settings_.navigation_handler(*url)) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

void GtkWindowBackend::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  // One reload brings a blank window back; a page that keeps crashing is left as it is.
  bool reload = !reloaded_after_crash_;
  write_stderr_line("[Jorv] The page of window \"" + settings_.label + "\" " + why +
                    (reload ? "; reloading" : ""));
  if (reload) {
    reloaded_after_crash_ = true;
    webkit_web_view_reload(view_.get());
  }
}

// ---- the way out: open -> awaiting keys -> asking the page [-> asking the user -> leaving]
// -> released -> closed. Staying on the page goes back to open.

bool GtkWindowBackend::on_delete() {
  if (closing_ == Closing::released) return false;
  if (closing_ == Closing::asking_user) {
    gtk_window_present(GTK_WINDOW(leave_question_));
    return true;
  }
  WindowEvent event(WindowEventKind::close_requested);
  if (const auto& hook = app_->definition().on_window_event)
    hook(Window(shared_from_this()), event);
  if (closed()) return true;  // the hook's work closed it already
  if (event.close_prevented()) return true;
  app_->window_closing(*this);
  // The window goes only once the page has let it: WebKit answers with "close".
  ask_page_to_close();
  return true;
}

void GtkWindowBackend::ask_page_to_close() {
  if (closing_ == Closing::awaiting_keys || closing_ == Closing::asking_page ||
      closing_ == Closing::released || closed()) {
    return;
  }
  // The user chose to leave already: the page lets the window go without asking again.
  if (closing_ == Closing::leaving) {
    webkit_web_view_try_close(view_.get());
    return;
  }
  // Only the program's end comes here with the question up, and nobody will answer it.
  end_leave_question();
  closing_ = Closing::awaiting_keys;
  // A page that shows no sign of life for this long is asked as if it had seen every key: a hung
  // page must not hold the close.
  constexpr std::chrono::seconds patience{5};
  typed_keys_->when_seen(
      [link = WindowLink{weak_from_this()}]() mutable {
        with_window(&link, [](GtkWindowBackend& w) { w.on_keys_seen(); });
      },
      patience);
}

void GtkWindowBackend::on_keys_seen() {
  if (closing_ != Closing::awaiting_keys) return;
  closing_ = Closing::asking_page;
  end_answer_wait();
  // A page that neither asks nor lets the window go (its beforeunload never ends, its process
  // hangs) is closed without its answer after this long.
  constexpr guint page_patience_s = 5;
  answer_timer_ = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, page_patience_s,
      +[](gpointer data) -> gboolean {
        with_window(static_cast<WindowLink*>(data), [](GtkWindowBackend& w) {
          w.answer_timer_ = 0;
          w.on_page_silent(page_patience_s);
        });
        return G_SOURCE_REMOVE;
      },
      new WindowLink{weak_from_this()},
      [](gpointer data) { delete static_cast<WindowLink*>(data); });
  webkit_web_view_try_close(view_.get());
}

void GtkWindowBackend::on_page_close() {
  if (closing_ == Closing::asking_page) {
    // WebKit also says "close" when the page has not answered within the few dozen milliseconds
    // it waits, while the page's beforeunload may still be working towards its question. Every
    // message to the page is handled in turn, so once the page answers a later one it has asked
    // (the question is up by then) or let the window go.
    when_page_caught_up(view_.get(), [link = WindowLink{weak_from_this()}]() mutable {
      with_window(&link, [](GtkWindowBackend& w) { w.on_page_answered(); });
    });
    return;
  }
  if (closing_ != Closing::leaving && !app_->exiting()) {
    // window.close() in the page: the same road as the user's close, hooks included.
    gtk_window_close(window_.get());
    return;
  }
  release_page();
}

void GtkWindowBackend::on_page_answered() {
  if (closing_ == Closing::asking_page) release_page();
}

void GtkWindowBackend::on_page_silent(unsigned seconds) {
  if (closing_ != Closing::asking_page) return;
  write_stderr_line("[Jorv] The page of window \"" + settings_.label +
                    "\" did not answer the close within " + std::to_string(seconds) +
                    " s; closing it");
  release_page();
}

void GtkWindowBackend::end_answer_wait() {
  if (guint timer = std::exchange(answer_timer_, 0)) g_source_remove(timer);
}

// Destroying the view ends the page, which runs its pagehide and unload handlers.
void GtkWindowBackend::release_page() {
  end_answer_wait();
  closing_ = Closing::released;
  GtkWidget* window = GTK_WIDGET(window_.get());
  app_->end_page_in_held_process(view_.get(), [window] { gtk_widget_destroy(window); });
}

bool GtkWindowBackend::on_script_dialog(WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return false;
  }
  // Nobody is there to answer when the program ends (a signal, Quit): the page is left. Nor is
  // a page asked twice: the user chose to leave it already.
  if (app_->exiting() || closing_ == Closing::leaving) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return true;
  }
  // Leaving by a link or a reload: WebKit's own question.
  if (closing_ != Closing::asking_page) return false;
  // WebKit's question holds the page still until it is answered, and an editor saves what was
  // typed last on a timer: it would never run. So WebKit hears "stay" at once, the page goes on,
  // and the user answers a question of the window's own; leaving closes again.
  webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  end_answer_wait();
  ask_user_to_leave(webkit_script_dialog_get_message(dialog));
  return true;
}

void GtkWindowBackend::ask_user_to_leave(const char* message) {
  GtkWidget* question =
      gtk_message_dialog_new(window_.get(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Are you sure you want to leave this page?");
  if (message && *message) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", message);
  }
  gtk_window_set_title(GTK_WINDOW(question), gtk_window_get_title(window_.get()));
  gtk_dialog_add_buttons(GTK_DIALOG(question), "Stay on Page", GTK_RESPONSE_CANCEL, "Leave Page",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  gtk_window_set_position(GTK_WINDOW(question), GTK_WIN_POS_CENTER_ON_PARENT);
  connect(question, "response", leave_answered, WindowLink{weak_from_this()});
  closing_ = Closing::asking_user;
  leave_question_ = question;
  gtk_window_present(GTK_WINDOW(question));
}

void GtkWindowBackend::on_leave_answer(bool leave) {
  if (closing_ != Closing::asking_user) return;
  end_leave_question();
  closing_ = leave ? Closing::leaving : Closing::open;
  if (leave) webkit_web_view_try_close(view_.get());
}

void GtkWindowBackend::present_question() {
  if (closing_ != Closing::asking_user) return;
  present();
  gtk_window_present(GTK_WINDOW(leave_question_));
}

void GtkWindowBackend::end_leave_question() {
  if (GtkWidget* question = std::exchange(leave_question_, nullptr)) gtk_widget_destroy(question);
}

void GtkWindowBackend::close_now() {
  if (closing_ == Closing::released || closing_ == Closing::closed) return;
  release_page();
}

void GtkWindowBackend::on_destroy() {
  end_answer_wait();
  closing_ = Closing::closed;
  typed_keys_->cancel();
  end_leave_question();
  app_->window_destroyed(shared_from_this());
  // The view holds the web context; the program ends that context's processes in order only once
  // every view is gone, whoever still holds this window.
  view_.reset();
}

void GtkWindowBackend::on_window_state(GdkWindowState state) { state_ = state; }

void GtkWindowBackend::on_configure() {
  constexpr auto special =
      GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED;
  std::pair<int, int> size, position;
  gtk_window_get_size(window_.get(), &size.first, &size.second);
  gtk_window_get_position(window_.get(), &position.first, &position.second);
  if (!(state_ & special)) {
    normal_size_ = size;
    normal_position_ = position;
  }
  bool resized = last_size_ != size, moved = last_position_ != position;
  last_size_ = size;
  last_position_ = position;
  if (resized) emit(WindowEventKind::resized);
  if (moved) emit(WindowEventKind::moved);
}

void GtkWindowBackend::on_focus(bool focused) {
  emit(focused ? WindowEventKind::focused : WindowEventKind::unfocused);
}

void GtkWindowBackend::emit(WindowEventKind kind) {
  WindowEvent event(kind);
  if (const auto& hook = app_->definition().on_window_event)
    hook(Window(shared_from_this()), event);
}

// ---- operations: every one runs on the event-loop thread --------------------------------------

std::shared_ptr<detail::AppBackend> GtkWindowBackend::app() const { return app_; }

Result<void> GtkWindowBackend::gone() const {
  return fail(ErrorKind::not_found, "the window \"" + settings_.label + "\" is closed");
}

Result<void> GtkWindowBackend::show() {
  return while_open([&] { present(); });
}

Result<void> GtkWindowBackend::hide() {
  return while_open([&] { gtk_widget_hide(GTK_WIDGET(window_.get())); });
}

Result<void> GtkWindowBackend::minimize() {
  return while_open([&] { gtk_window_iconify(window_.get()); });
}

Result<void> GtkWindowBackend::unminimize() {
  return while_open([&] { gtk_window_deiconify(window_.get()); });
}

Result<void> GtkWindowBackend::set_focus() {
  return while_open([&] { gtk_window_present(window_.get()); });
}

Result<void> GtkWindowBackend::set_title(const std::string& title) {
  return while_open([&] { gtk_window_set_title(window_.get(), title.c_str()); });
}

Result<void> GtkWindowBackend::follow_page_title() {
  return while_open([&] {
    title_follows_page_ = true;
    on_page_title();
  });
}

Result<void> GtkWindowBackend::set_theme(std::optional<Theme> theme) {
  return while_open([&] { set_process_theme(theme); });
}

Result<void> GtkWindowBackend::set_icon(const Image& icon) {
  return main_thread::call([&]() -> Result<void> {
    if (closed()) return gone();
    auto pixbuf = pixbuf_from_image(icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    gtk_window_set_icon(window_.get(), pixbuf->get());
    return {};
  });
}

Result<bool> GtkWindowBackend::is_visible() {
  return main_thread::call([&]() -> Result<bool> {
    if (closed()) return std::unexpected(gone().error());
    return gtk_widget_get_visible(GTK_WIDGET(window_.get())) != FALSE;
  });
}

Result<bool> GtkWindowBackend::is_minimized() {
  return main_thread::call([&]() -> Result<bool> {
    if (closed()) return std::unexpected(gone().error());
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    GdkWindowState state = native ? gdk_window_get_state(native) : state_;
    return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<std::uintptr_t> GtkWindowBackend::native_handle() {
  return main_thread::call([&]() -> Result<std::uintptr_t> {
    if (closed()) return std::unexpected(gone().error());
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (!native) {
      return fail(ErrorKind::not_found,
                  "the window \"" + settings_.label + "\" has no native window yet");
    }
    if (!GDK_IS_X11_WINDOW(native)) {
      return fail(ErrorKind::other, "the window \"" + settings_.label + "\" is not an X11 window");
    }
    return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(native));
  });
}

Result<Url> GtkWindowBackend::url() {
  return main_thread::call([&]() -> Result<Url> {
    if (closed()) return std::unexpected(gone().error());
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (!uri || !*uri) {
      return fail(ErrorKind::not_found,
                  "the web view of \"" + settings_.label + "\" has no address yet");
    }
    auto parsed = Url::parse(uri);
    if (!parsed) {
      return fail(ErrorKind::invalid_data, "the web view's address " + std::string(uri) +
                                               " does not parse: " + parsed.error().message);
    }
    return *parsed;
  });
}

Result<bool> GtkWindowBackend::shows_error_page() {
  return main_thread::call([&]() -> Result<bool> {
    if (closed()) return std::unexpected(gone().error());
    return error_page_shown_;
  });
}

Result<void> GtkWindowBackend::reload() {
  return while_open([&] { webkit_web_view_reload(view_.get()); });
}

Result<void> GtkWindowBackend::set_zoom(double factor) {
  if (!std::isfinite(factor) || factor <= 0) {
    return fail(ErrorKind::invalid_input,
                "zoom factor " + std::to_string(factor) + " is not a positive number");
  }
  return while_open([&] {
    zoom_asked_ = true;
    const char* uri = webkit_web_view_get_uri(view_.get());
    show_zoom(factor, uri ? uri : "");
    ZoomMemory* memory = site_zooms();
    if (memory && uri) memory->remember(uri, factor);
  });
}

Result<void> GtkWindowBackend::eval(const std::string& script) {
  return while_open([&] { ask_page(view_.get(), script, nullptr, [](std::optional<bool>) {}); });
}

Result<void> GtkWindowBackend::with_native_webview(std::function<void(void*)> work) {
  return while_open([&] { work(view_.get()); });
}

void set_process_theme(std::optional<Theme> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  static std::optional<gboolean> desktop;
  if (!desktop) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    desktop = dark;
  }
  gboolean dark = theme ? (*theme == Theme::dark ? TRUE : FALSE) : *desktop;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace platform::gtk
